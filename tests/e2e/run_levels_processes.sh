# Local time stepping on several message-passing processes gives the bits of
# one process: every value of every output file and the volume balance. The
# bundled tidal example (flooding and drying of a flat, first order) and a
# flood from a discharge boundary onto a dry slope (second order, two
# stages, eddy viscosity; also with the velocity filter), on 2 and 3
# processes and on 2 processes of 2
# threads, each partitioned by the elements' estimated levels. Skipped
# without mpirun.
. ./driver_common.inc
export TANO_PROGRESS=NONE
export OMPI_MCA_mpi_yield_when_idle=1
PY=/usr/bin/python3

if ! command -v mpirun > /dev/null 2>&1; then
  echo "mpirun not found: skipped"
  exit 0
fi
EXAMPLE=$(cd ../../examples/default && pwd)

. ./processes_common.inc

# agree DIR LAYOUT...: DIR on one process and on each "PROCESSES THREADS"
# layout, with the results of one process.
agree() {
  base=$1
  shift
  run_case "$base" 1 1
  for layout in "$@"; do
    run_case "$base" "${layout% *}" "${layout#* }"
    same_results "${base}_n1_t1" "${base}_n${layout% *}_t${layout#* }"
  done
}

d=$(case_dir tide)
cp "$EXAMPLE/setup.toml" "$EXAMPLE/flat.mesh" "$EXAMPLE/tide.zrn0" "$d/"
sed -i 's/^number_of_time_steps = .*/number_of_time_steps = 30/' "$d/setup.toml"
sed -i 's/^\[VantorHD.HYDRODYNAMIC_MODULE.SOLUTION_TECHNIQUE\]$/&\ntype_of_local_time_stepping = 1/' "$d/setup.toml"
agree "$d" "2 1" "3 1"
contains "${d}_n3_t1/setup.log" "HD Local Time Stepping"
contains "${d}_n3_t1/setup.log" "every sub-domain takes its share of each level's elements"

d=$(case_dir slope)
write_slope "$d" open inflow
sed -i 's/^scheme_of_time_integration = 2$/&\ntype_of_local_time_stepping = 1/' "$d/setup.toml"
cat >> "$d/setup.toml" <<'SETUP'

[VantorHD.HYDRODYNAMIC_MODULE.EDDY_VISCOSITY]
[VantorHD.HYDRODYNAMIC_MODULE.EDDY_VISCOSITY.HORIZONTAL_EDDY_VISCOSITY]
type = 1
[VantorHD.HYDRODYNAMIC_MODULE.EDDY_VISCOSITY.HORIZONTAL_EDDY_VISCOSITY.CONSTANT_EDDY_FORMULATION]
format = 0
constant_value = 1.0

[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS]
number_of_outputs = 1

[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_1]
file_name = "area.zrnu"
format = 2
time_step_frequency = 10
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_1.PARAMETERS_2D]
SURFACE_ELEVATION = true
U_VELOCITY = true
V_VELOCITY = true
WET_DRY_CODE = true
SETUP
agree "$d" "2 1" "3 1" "2 2"
contains "${d}_n2_t1/setup.log" "HD Local Time Stepping"

# The same with the velocity filter after each stage of an element's step.
f=$(case_dir slope_filter)
cp "$d"/* "$f/"
sed -i 's/^type_of_local_time_stepping = 1$/&\ntype_of_filtering = 1\nfiltering_coefficient = 0.1/' "$f/setup.toml"
agree "$f" "2 1" "2 2"
contains "${f}_n2_t1/setup.log" "type_of_filtering : 1"

finish
