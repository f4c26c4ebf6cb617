# Several processes read a mesh by blocks (.mesh streamed by process 0,
# .zrnu by slices). A faulty mesh is refused
# on 3 processes with the message one process gives (the same node or
# element named, the detail lines of the log alike); a curve partition built
# from the blocks gives the results of one process on mixed elements, on a
# geographic mesh, from either format. Skipped without mpirun.
. ./driver_common.inc
export TANO_PROGRESS=NONE
export OMPI_MCA_mpi_yield_when_idle=1
PY=/usr/bin/python3

if ! command -v mpirun > /dev/null 2>&1; then
  echo "mpirun not found: skipped"
  exit 0
fi
. ./processes_common.inc

# ---- faults --------------------------------------------------------------------

# grid_mesh FILE FAULT: 6 x 4 squares of 10 m cut into triangles, with FAULT.
grid_mesh() {
  "$PY" - "$1" "$2" <<'PY'
import sys
name, fault = sys.argv[1:3]
nx, ny = 6, 4
nodes = [[n + 1, 500000.0 + 10 * (n % (nx + 1)), 6000000.0 + 10 * (n // (nx + 1)), -2.0, 0]
         for n in range((nx + 1) * (ny + 1))]
for nd in nodes:
    i, j = (nd[0] - 1) % (nx + 1), (nd[0] - 1) // (nx + 1)
    nd[4] = 1 if i in (0, nx) or j in (0, ny) else 0
elements = []
for j in range(ny):
    for i in range(nx):
        a = j * (nx + 1) + i + 1
        elements += [[a, a + 1, a + nx + 2], [a, a + nx + 2, a + nx + 1]]
if fault == "same":
    elements.append(list(elements[30]))
elif fault == "place":
    nodes.append([len(nodes) + 1] + nodes[7][1:3] + [-2.0, 0])
elif fault == "area":
    elements[40] = [29, 30, 31]
elif fault == "unused":
    nodes += [[len(nodes) + 1, 0.0, 0.0, -2.0, 0], [len(nodes) + 2, 1.0, 0.0, -2.0, 0]]
elif fault == "id":
    nodes[22][0] = 500
elif fault == "code":
    nodes[33][4] = 100000
elif fault == "twice":
    elements[35] = [20, 20, 21]
with open(name, "w") as f:
    f.write(f"100079 1000 {len(nodes)} UTM-32\n")
    for n in nodes:
        f.write("{} {} {} {} {}\n".format(*n) if fault != "line" or n[0] != 17 else "17 500000\n")
    f.write(f"{len(elements)} 3 21\n")
    for k, e in enumerate(elements):
        f.write(f"{k + 1} {e[0]} {e[1]} {e[2]}\n")
PY
}

for fault in same place area unused id code twice line; do
  d=$(case_dir "fault_$fault")
  grid_mesh "$d/grid.mesh" "$fault"
  hd_head grid.mesh 2 10.0 > "$d/setup.toml"
  sed -i 's/^file_name = "grid.mesh"$/file_name = "grid.mesh"\ntype_of_partitioning = 3/' "$d/setup.toml"
  # One process, then 3 in the same folder (the message names the file).
  for np in 1 3; do
    if [ $np -eq 1 ]; then
      timeout 120 "$VANTORHD" "$d/setup.toml" > "$d/out" 2>&1
    else
      timeout 120 mpirun --allow-run-as-root --oversubscribe -np $np "$VANTORHD" "$d/setup.toml" > "$d/out" 2>&1
    fi
    [ $? -ne 0 ] || fail "$fault on $np processes: exit status 0"
    # From the first line the fault writes to the end of the log.
    sed -n '/Node not included\|has the id\|Mesh file\|Fatal error/,$p' "$d/setup.log" > "$d/fault$np"
    [ -s "$d/fault$np" ] || fail "$fault on $np processes: no fault in the log"
  done
  cmp -s "$d/fault1" "$d/fault3" || {
    fail "$fault: the message on 3 processes differs from one process's"
    diff "$d/fault1" "$d/fault3"
  }
done
contains_joined "$(case_dir fault_same)/fault3" "Elements 31 and 49 have the same nodes"
contains_joined "$(case_dir fault_place)/fault3" "Nodes 8 and 36 lie at one position"
contains_joined "$(case_dir fault_area)/fault3" "Element 41 has zero area"
contains "$(case_dir fault_unused)/fault3" "Node not included in mesh: 37"
contains "$(case_dir fault_id)/fault3" "  Node 23 has the id 500"
contains_joined "$(case_dir fault_code)/fault3" "Node 34 has the boundary code 100000"
contains_joined "$(case_dir fault_twice)/fault3" "Element 36 holds the node 20 twice"
contains "$(case_dir fault_line)/fault3" "line 18"

# ---- sub-domains from the blocks ---------------------------------------------

# The flood onto a dry slope (triangles and quadrilaterals, second order) on
# 2 and 3 processes.
d=$(case_dir slope)
write_slope "$d" open inflow
sed -i 's/^file_name = "slope.mesh"$/file_name = "slope.mesh"\ntype_of_partitioning = 3/' "$d/setup.toml"
cat >> "$d/setup.toml" <<'SETUP'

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
SETUP
run_case "$d" 1 1
for np in 2 3; do
  run_case "$d" $np 1
  same_results "${d}_n1_t1" "${d}_n${np}_t1"
done
contains "${d}_n3_t1/setup.log" "Mesh read, ordered and partitioned by blocks"
# The whole mesh's summary from the sub-domains is one process's.
sed -n '/^Mesh information$/,/^$/p' "${d}_n1_t1/setup.log" > "$d/summary1"
sed -n '/^Mesh information$/,/^$/p' "${d}_n3_t1/setup.log" > "$d/summary3"
cmp -s "$d/summary1" "$d/summary3" || fail "the mesh summary on 3 processes differs from one process's"

# A geographic channel of quadrilaterals and triangles.
g=$(case_dir geographic)
write_channel "$g/channel.mesh" LONG/LAT 9.0 0.005 55.0 0.0045
{
  hd_head channel.mesh 20 10.0
  hd_manning_level 32.0 0.0
  cat <<'SETUP'

[VantorHD.HYDRODYNAMIC_MODULE.FLOOD_AND_DRY]
type = 2

[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_2]
type = 6
constant_value = 0.3

[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS]
number_of_outputs = 1
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_1]
file_name = "area.zrnu"
format = 2
time_step_frequency = 5
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_1.PARAMETERS_2D]
SURFACE_ELEVATION = true
U_VELOCITY = true
SETUP
} > "$g/setup.toml"
sed -i 's/^file_name = "channel.mesh"$/file_name = "channel.mesh"\ntype_of_partitioning = 3/' "$g/setup.toml"
run_case "$g" 1 1
run_case "$g" 3 1
same_results "${g}_n1_t1" "${g}_n3_t1"

# The same channel from a netCDF mesh, each process reading its own slice.
z=$(case_dir geographic_zrnu)
cp "$g"/* "$z"/
"$(dirname "$VANTORHD")/meshconvert" "$g/channel.mesh" "$z/channel.zrnu" > /dev/null || fail "meshconvert"
sed -i 's/^file_name = "channel.mesh"$/file_name = "channel.zrnu"/' "$z/setup.toml"
run_case "$z" 3 1
same_results "${g}_n1_t1" "${z}_n3_t1"
contains "${z}_n3_t1/setup.log" "Mesh read, ordered and partitioned by blocks"

finish
