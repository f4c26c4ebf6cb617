# Runs on 1, 2 and 4 message-passing processes (and 2 processes of 2
# threads) give the same results: every value of every output file, the
# volume balance and the mass budget over a polygon that crosses the
# sub-domains, lines, points and a grid whose points lie on element edges and
# nodes, some on the borders between sub-domains. Two cases: the bundled tidal example (flooding and drying of a
# flat) and a flood from a discharge boundary onto a dry slope of triangles
# and quadrilaterals, second order, which must also take in the prescribed
# volume in full; then the slope under wind, pressure and Coriolis, and
# under ice over a time-varying depth correction. Skipped without mpirun.
. ./driver_common.inc
export TANO_PROGRESS=NONE
# Idle processes yield the core, so that 4 processes on 2 busy cores do not
# spin against each other.
export OMPI_MCA_mpi_yield_when_idle=1
PY=/usr/bin/python3

if ! command -v mpirun > /dev/null 2>&1; then
  echo "mpirun not found: skipped"
  exit 0
fi
EXAMPLE=$(cd ../../examples/default && pwd)

. ./processes_common.inc

# ---- the bundled example -----------------------------------------------------

d=$(case_dir tide)
cp "$EXAMPLE/setup.toml" "$EXAMPLE/flat.mesh" "$EXAMPLE/tide.zrn0" "$d/"
sed -i 's/^number_of_time_steps = .*/number_of_time_steps = 30/' "$d/setup.toml"
run_case "$d" 1 2
for layout in "2 1" "4 1" "2 2"; do
  set -- $layout
  run_case "$d" "$1" "$2"
  same_results "${d}_n1_t2" "${d}_n$1_t$2"
done
contains "${d}_n2_t1/setup.log" "Number of partitions: 2"
contains "${d}_n4_t1/setup.log" " External layer"

# ---- a flood onto a dry slope ------------------------------------------------

d=$(case_dir slope)
write_slope "$d" open inflow
cat >> "$d/setup.toml" <<'SETUP'

[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS]
number_of_outputs = 7

[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_1]
file_name = "area.zrnu"
format = 2
time_step_frequency = 10
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_1.PARAMETERS_2D]
SURFACE_ELEVATION = true
TOTAL_WATER_DEPTH = true
U_VELOCITY = true
V_VELOCITY = true
WET_DRY_CODE = true
MAXIMUM_CURRENT_SPEED = true

[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_2]
file_name = "budget.zrn0"
type = 3
format = 0
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_3]
file_name = "section.zrn0"
type = 4
format = 1
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_3.LINE]
x_first = 500420.0
y_first = 5999990.0
x_last = 500420.0
y_last = 6000310.0
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_3.DISCHARGE]
DISCHARGE = true
ACCUMULATED_DISCHARGE = true
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_4]
file_name = "line.zrn1"
format = 1
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_4.LINE]
x_first = 500000.0
y_first = 6000150.0
x_last = 501200.0
y_last = 6000150.0
npoints = 49
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_4.PARAMETERS_2D]
SURFACE_ELEVATION = true
CURRENT_DIRECTION = true
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_5]
file_name = "points.zrn0"
format = 0
interpolation_type = 2
number_of_points = 3
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_5.POINT_1]
x = 500150.0
y = 6000150.0
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_5.POINT_2]
x = 500300.0
y = 6000125.0
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_5.POINT_3]
x = 501500.0
y = 6000150.0
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_5.PARAMETERS_2D]
TOTAL_WATER_DEPTH = true
U_VELOCITY = true
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_6]
file_name = "grid.zrn2"
format = 2
time_step_frequency = 20
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_6.AREA]
x_origo = 499975.0
x_ds = 25.0
x_npoints = 50
y_origo = 6000000.0
y_ds = 25.0
y_npoints = 13
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_6.PARAMETERS_2D]
TOTAL_WATER_DEPTH = true
WET_DRY_CODE = true
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_7]
file_name = "box.zrnu"
format = 2
compress = 0
time_step_frequency = 10
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_7.AREA]
x_min = 500300.0
x_max = 500800.0
y_min = 6000050.0
y_max = 6000250.0
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_7.PARAMETERS_2D]
TOTAL_WATER_DEPTH = true
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_2.MASSBUDGET]
SETUP
budget_box VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_2.MASSBUDGET 500320.0 5999900.0 500910.0 5999900.0 \
  500910.0 6000180.0 500320.0 6000180.0 >> "$d/setup.toml"
run_case "$d" 1 1
# On 3 processes the area files' records are gathered and written in parts
# of 97 values, with and without compression.
for layout in "2 1" "3 1" "4 1"; do
  set -- $layout
  [ "$1" -eq 3 ] && export VHD_OUTPUT_PART=97
  run_case "$d" "$1" "$2"
  unset VHD_OUTPUT_PART
  same_results "${d}_n1_t1" "${d}_n$1_t$2"
done
"$PY" - "${d}_n1_t1/box.zrnu" <<'PY' || fail "box.zrnu: not every element, or no delete value outside the box"
import sys
import numpy as np
from netCDF4 import Dataset
with Dataset(sys.argv[1]) as ds:
    h = np.ma.getdata(ds.variables["total_water_depth"][:])
    x = ds.variables["mesh2d_face_x"][:]
    inside = (x >= 500300.0) & (x <= 500800.0)
    sys.exit(0 if h.shape[1] == x.size and np.isnan(h[:, ~inside]).all() and np.isfinite(h[:, inside]).any() else 1)
PY
# The line, the points and the grid sample nodes and edges, several of them
# on the borders between sub-domains; each point has one owner.
contains "${d}_n1_t1/setup.log" "Points inside       : 49"
contains "${d}_n4_t1/setup.log" "Points inside       : 49"
# The discharge boundary takes in 25 m3/s x 1200 s in full on every layout.
for r in "${d}_n1_t1" "${d}_n4_t1"; do
  inflow=$(sed -n 's/^ *Total volume from boundaries (m\*\*3) *: *//p' "$r/setup.log")
  "$PY" -c "import sys; v = float('$inflow'); sys.exit(0 if abs(v - 30000.0) <= 300.0 else 1)" ||
    fail "$r: boundary volume $inflow, expected 30000 m3 within 1 %"
done

# ---- wind, air pressure and Coriolis over the slope ------------------------------

# The map of wind and air pressure comes from a first run of the slope case
# on one process: its surface elevation (+ 1013), total depth and v
# velocity at every step, read as pressure (hPa), x and y wind (m/s).
m=$(case_dir storm_map)
cp "$d/slope.mesh" "$m/"
sed -e 's/^number_of_outputs = [0-9]*/number_of_outputs = 1/' -e 's/^time_step_frequency = 10/time_step_frequency = 1/' \
  -e '/^MAXIMUM_CURRENT_SPEED/d' -e '/^U_VELOCITY/d' -e '/^WET_DRY_CODE/d' "$d/setup.toml" > "$m/setup.toml"
OMP_NUM_THREADS=1 timeout 600 "$VANTORHD" "$m/setup.toml" > "$m/out" 2>&1
status_is 0 $? "$m"
s=$(case_dir storm)
cp "$d/slope.mesh" "$s/"
cp "$m/area.zrnu" "$s/map.zrnu"
# Its items declare a level, a depth (m) and a velocity: they lose their
# type and unit and are read in the units of the quantities they stand for
# (pressure about the mean sea-level pressure).
/usr/bin/python3 - "$s/map.zrnu" <<'PY'
import sys
from netCDF4 import Dataset
with Dataset(sys.argv[1], "a") as ds:
    items = [v for v in ds.variables.values() if "time" in v.dimensions and v.name != "time"]
    for v in items:
        for a in ("units", "standard_name", "zrn_item_type", "zrn_unit"):
            if a in v.ncattrs():
                v.delncattr(a)
    items[0][:] = items[0][:] + 1013.0
PY
sed -n '1,/^\[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_1\]/p' "$d/setup.toml" | sed '$d' > "$s/setup.toml"
cat >> "$s/setup.toml" <<'SETUP'
[VantorHD.HYDRODYNAMIC_MODULE.CORIOLIS]
type = 2

[VantorHD.HYDRODYNAMIC_MODULE.WIND_FORCING]
type = 1
format = 3
file_name = "map.zrnu"
item_number_for_pressure = 1
item_number_for_x_velocity = 2
item_number_for_y_velocity = 3
soft_time_interval = 300.0

SETUP
sed -n '/^\[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_1\]/,$p' "$d/setup.toml" >> "$s/setup.toml"
run_case "$s" 1 1
run_case "$s" 2 1
same_results "${s}_n1_t1" "${s}_n2_t1"
contains "${s}_n1_t1/setup.log" "Section: WIND_FORCING"

# The storm under ice over a moving bed: the depth correction, the ice
# thickness and the ice concentration (sheltering the wind in part, between
# 0 and 2) all from the map's total depth, with an ice roughness.
i=$(case_dir storm_ice)
cp "$s/slope.mesh" "$s/map.zrnu" "$i/"
sed -n '1,/^\[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_1\]/p' "$s/setup.toml" | sed '$d' > "$i/setup.toml"
cat >> "$i/setup.toml" <<'SETUP'
[VantorHD.HYDRODYNAMIC_MODULE.DEPTH]
type = 1
format = 3
file_name = "map.zrnu"
item_number = 2

[VantorHD.HYDRODYNAMIC_MODULE.ICE]
type = 3
c_cut_off_lower = 0.0
c_cut_off = 2.0
format = 3
file_name = "map.zrnu"
item_number_concentration = 2
item_number_thickness = 2

[VantorHD.HYDRODYNAMIC_MODULE.ICE.ROUGHNESS]
constant_value = 0.05

SETUP
sed -n '/^\[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_1\]/,$p' "$s/setup.toml" >> "$i/setup.toml"
run_case "$i" 1 1
run_case "$i" 2 1
same_results "${i}_n1_t1" "${i}_n2_t1"
contains "${i}_n1_t1/setup.log" "Section: ICE"
contains "${i}_n1_t1/setup.log" "Section: DEPTH"

finish
