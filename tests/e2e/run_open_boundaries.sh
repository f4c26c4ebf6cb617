# Open boundaries of every kind that sums or integrates along its line, each
# crossing the borders of the sub-domains, give the same bits on 1, 2, 3 and
# 4 message-passing processes (the volume balance and the log's summary of
# the open boundaries). A basin of quadrilaterals and triangles with an
# island, under wind, Coriolis and a radiation force:
#   open   a level from a line series, tilted by wind and Coriolis and
#          corrected for the radiation force (west), a discharge shared by
#          the depths (east), Flather with its discharge constraint (south)
#          and a weakly reflecting level around the island (a closed loop);
#   lines  one code on the west and the east side (two stretches) and a code
#          around the island, both levels from the same line series, so that
#          the order of the stretches and the start of the loop place the
#          values.
# Processes hold only their part of the mesh: the boundary lines are formed
# from the faces each owns. Skipped without mpirun.
. ./driver_common.inc
export TANO_PROGRESS=NONE
export OMPI_MCA_mpi_yield_when_idle=1
PY=/usr/bin/python3

if ! command -v mpirun > /dev/null 2>&1; then
  echo "mpirun not found: skipped"
  exit 0
fi

# write_basin FILE EAST_CODE: 1000 m x 600 m of 50 m cells, quadrilaterals
# west of x = 500 m and triangles east of it, an island of 200 m x 200 m
# (code 5); west 2, east EAST_CODE, south 4, north land. The bed falls to
# the east and to the north, with a mound.
write_basin() {
  "$PY" - "$1" "$2" <<'PYMESH'
import sys
from e2e_check import write_mesh
name, east = sys.argv[1], int(sys.argv[2])
nx, ny = 20, 12
i0, i1, j0, j1 = 8, 12, 4, 8  # island cells
def code(i, j):
    if i == 0 and 0 < j < ny: return 2
    if i == nx and 0 < j < ny: return east
    if j == 0 and 0 < i < nx: return 4
    if i in (0, nx) or j in (0, ny): return 1
    return 5 if i0 <= i <= i1 and j0 <= j <= j1 else 0
def bed(x, y):
    return -3.0 - 0.002 * x - 0.001 * y + (0.5 if (x - 250) ** 2 + (y - 450) ** 2 < 80 ** 2 else 0.0)
write_mesh(name, nx, ny, 50.0, bed, code, hole=lambda i, j: i0 <= i < i1 and j0 <= j < j1)
PYMESH
}

# basin_head MESH: 40 steps of 30 s, second order, flooding and drying, Manning 32,
# still water at the datum, wind, Coriolis and the radiation force of
# force.zrn2.
basin_head() {
  hd_head "$1" 40 30.0
  cat <<'SETUP'

[VantorHD.HYDRODYNAMIC_MODULE.SOLUTION_TECHNIQUE]
scheme_of_time_integration = 2
scheme_of_space_discretization_horizontal = 2

[VantorHD.HYDRODYNAMIC_MODULE.FLOOD_AND_DRY]
type = 2

[VantorHD.HYDRODYNAMIC_MODULE.CORIOLIS]
type = 1
latitude = 55.0

[VantorHD.HYDRODYNAMIC_MODULE.WIND_FORCING]
type = 1
format = 0
constant_speed = 15.0
constant_direction = 200.0

[VantorHD.HYDRODYNAMIC_MODULE.RADIATION_STRESS]
type = 3
format = 3
file_name = "force.zrn2"
item_number_for_rx = 1
item_number_for_ry = 2
SETUP
  hd_manning_level 32.0 0.0
}

# ---- the data: a line series along the west side, a grid of the force -----------

m=$(case_dir maker)
write_basin "$m/basin.mesh" 3
{
  hd_head basin.mesh 40 30.0
  cat <<'SETUP'

[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS]
number_of_outputs = 1
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_1]
file_name = "line.zrn1"
format = 1
time_step_frequency = 4
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_1.LINE]
npoints = 7
x_first = 500010.0
y_first = 6000010.0
x_last = 500010.0
y_last = 6000590.0
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_1.PARAMETERS_2D]
SURFACE_ELEVATION = true
SETUP
} > "$m/setup.toml"
OMP_NUM_THREADS=1 timeout 600 "$VANTORHD" "$m/setup.toml" > "$m/out" 2>&1
status_is 0 $? "$m"
# The line's levels become a wave along it and in time; the force is a
# grid over the basin.
"$PY" - "$m" <<'PY' || fail "data files"
import sys
import numpy as np
from netCDF4 import Dataset
m = sys.argv[1]
with Dataset(f"{m}/line.zrn1", "a") as ds:
    level = ds.variables["surface_elevation"]
    for k, t in enumerate(ds.variables["time"][:]):
        s = np.arange(level.shape[1])
        level[k, :] = 0.1 * np.sin(2 * np.pi * t / 1200.0) + 0.08 * s / 6.0 - 0.03 * (s % 2)
with Dataset(f"{m}/force.zrn2", "w") as ds:
    ds.Conventions = "CF-1.8"
    ds.zrn_projection = "UTM-32"
    ds.createDimension("time", None)
    ds.createDimension("y", 9)
    ds.createDimension("x", 13)
    t = ds.createVariable("time", "f8", ("time",))
    t.standard_name, t.units, t.calendar = "time", "seconds since 2004-01-01 00:00:00", "standard"
    for name, n, origin in (("x", 13, 499900.0), ("y", 9, 5999900.0)):
        v = ds.createVariable(name, "f8", (name,))
        v.standard_name, v.units = f"projection_{name}_coordinate", "m"
        v[:] = origin + 100.0 * np.arange(n)
    rx = ds.createVariable("rx", "f8", ("time", "y", "x"))
    ry = ds.createVariable("ry", "f8", ("time", "y", "x"))
    rx.long_name, ry.long_name = "Radiation force x", "Radiation force y"
    X, Y = np.meshgrid(np.arange(13), np.arange(9))
    for k in range(4):
        t[k] = 600.0 * k
        rx[k] = 2e-3 * np.sin(0.7 * X + 0.3 * Y + k)
        ry[k] = 3e-3 * np.cos(0.4 * X - 0.9 * Y + 0.5 * k)
PY

# ---- the cases ---------------------------------------------------------------------

o=$(case_dir open)
write_basin "$o/basin.mesh" 3
{
  basin_head basin.mesh
  cat <<'SETUP'

[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_1]
type = 1

[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_2]
type = 6
format = 1
file_name = "level.zrn1"
item_number = 1
type_of_soft_start = 0
type_of_wind_correction = 1
type_of_coriolis_correction = 1

[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_3]
type = 7
constant_value = 20.0
type_of_soft_start = 0

[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_4]
type = 12
type_interpolation_constrain = 2
type_of_data = 1
constant_values = [0.05, 0.0, 0.02, -15.0]
type_of_soft_start = 0

[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_5]
type = 10
constant_value = 0.02
type_of_soft_start = 0
SETUP
} > "$o/setup.toml"

l=$(case_dir lines)
write_basin "$l/basin.mesh" 2
{
  basin_head basin.mesh
  cat <<'SETUP'

[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_2]
type = 6
format = 1
file_name = "level.zrn1"
item_number = 1
type_of_soft_start = 0

[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_4]
type = 7
constant_value = 10.0
type_of_soft_start = 0

[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_5]
type = 10
format = 1
file_name = "level.zrn1"
item_number = 1
type_of_soft_start = 0
SETUP
} > "$l/setup.toml"

# run DIR NPROCESSES [KEY]: DIR in a copy DIR_nN (KEY = VALUE lines appended
# to DOMAIN); its volume balance and open-boundary summary in DIR_nN/summary.
run() {
  r="$1_n$2"
  mkdir -p "$r"
  cp "$1"/* "$m/line.zrn1" "$m/force.zrn2" "$r/"
  mv "$r/line.zrn1" "$r/level.zrn1"
  [ -z "${3:-}" ] || sed -i "s/^\[VantorHD.DOMAIN\]/&\n$3/" "$r/setup.toml"
  if [ "$2" -eq 1 ]; then
    OMP_NUM_THREADS=1 timeout 600 "$VANTORHD" "$r/setup.toml" > "$r/out" 2>&1
  else
    OMP_NUM_THREADS=1 timeout 600 mpirun --allow-run-as-root --oversubscribe -np "$2" "$VANTORHD" "$r/setup.toml" \
      > "$r/out" 2>&1
  fi
  status_is 0 $? "$r"
  contains "$r/setup.log" "  Normal run completion"
  { grep -F "  Open boundary code" "$r/setup.log"; sed -n '/= Volume balance =/,/Continuity balance/p' "$r/setup.log"; } \
    > "$r/summary"
}

for c in "$o" "$l"; do
  run "$c" 1
  grep -q "Total volume from boundaries" "${c}_n1/summary" || fail "$c: no volume balance"
  for n in 2 3 4; do
    if [ $n -eq 4 ]; then run "$c" $n "write_partitioning = 1"; else run "$c" $n; fi
    cmp -s "${c}_n1/summary" "${c}_n$n/summary" || fail "$c on $n processes: the boundaries or the volume balance differ"
  done
done
contains "${o}_n1/setup.log" "Open boundary code 5: 16 faces in 1 stretch"
contains "${l}_n1/setup.log" "Open boundary code 2: 24 faces in 2 stretches"

# Every open code lies in two sub-domains or more of the 4.
"$PY" - "${o}_n4" <<'PY' || fail "the sub-domains do not split every open boundary"
import glob, sys
import numpy as np
from netCDF4 import Dataset
r = sys.argv[1]
with Dataset(glob.glob(f"{r}/partitioning_*.zrnu")[0]) as ds:
    part = np.ma.getdata(ds.variables["partition"][:]).ravel()
rows = [line.split() for line in open(f"{r}/basin.mesh")]
nn = int(rows[0][2])
code = {int(row[0]): int(row[4]) for row in rows[1:1 + nn]}
edges = {}
for k, row in enumerate(rows[2 + nn:]):
    nodes = [int(n) for n in row[1:] if int(n) > 0]
    for a, b in zip(nodes, nodes[1:] + nodes[:1]):
        edges.setdefault(tuple(sorted((a, b))), []).append(k)
parts = {}
for (a, b), els in edges.items():
    if len(els) == 1:
        parts.setdefault(max(code[a], code[b]), set()).add(int(part[els[0]]))
bad = [c for c in (2, 3, 4, 5) if len(parts.get(c, ())) < 2]
print("open codes in one sub-domain only:", bad) if bad else None
sys.exit(1 if bad else 0)
PY

finish
