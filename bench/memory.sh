#!/usr/bin/env bash
# Peak resident memory and set-up CPU time of a run on several processes.
#
#   bench/memory.sh VANTORHD_BINARY WORKDIR [ELEMENTS] [PROCESS_COUNTS...]
#
# The case: a closed basin of about ELEMENTS right triangles (20 m legs), the
# bed rising from 3 m below datum in the west to 1 m above it in the east, so
# that the eastern quarter is dry; second order in space, two stages,
# flooding and drying, wind and air pressure from a map of the mesh that
# varies in time, one dissolved component; 3 steps, one area output written
# once at the end. PARTICLES=1 in the environment adds particle tracking
# (one class, 20 particles a step from a point). The map is made by a first run on one process (its area
# output of every step), whose values are then replaced by a wind field.
#
# Both figures come from each process's own log (setup.log, setup_p1.log, ...,
# kept with delete_logfile = 0): "Peak memory usage (MB)" (the process's
# maximum resident set, in MiB) and the CPU time of the "Pre-processing" task
# of the "Overall" timings (the process's CPU clock from the start of set-up
# to the first step: setup file, mesh, partition, modules; time spent polling
# in message waits counts too). The table shows the largest over the
# processes of each run, and its ratio to the run on one process (or to the
# first run when there is none).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 VANTORHD_BINARY WORKDIR [ELEMENTS] [PROCESS_COUNTS...]" >&2; exit 2; }
BIN=$(realpath "$1")
WORK=$(mkdir -p "$2" && cd "$2" && pwd)
ELEMENTS=${3:-2000000}
shift $(($# < 3 ? $# : 3))
PROCS=${*:-1 2 3 4}
PY=/usr/bin/python3
STEPS=3
export OMP_NUM_THREADS=1 OMPI_MCA_mpi_yield_when_idle=1 TANO_PROGRESS=NONE

# ---- the mesh: nx x ny squares of 20 m, each cut into two triangles -----------
read -r NX NY < <("$PY" - "$WORK/basin.mesh" "$ELEMENTS" <<'PY'
import sys, numpy as np
path, n = sys.argv[1], int(sys.argv[2])
ny = max(2, round((n / 4) ** 0.5)); nx = max(2, round(n / (2 * ny)))
d, (j, i) = 20.0, np.mgrid[0:ny + 1, 0:nx + 1]
x, y = (i * d).ravel(), (j * d).ravel()
bed = -3.0 + 4.0 * x / (nx * d)
code = ((i == 0) | (i == nx) | (j == 0) | (j == ny)).astype(int).ravel()
a = (j[:-1, :-1] * (nx + 1) + i[:-1, :-1] + 1).ravel()
b, c, e = a + 1, a + nx + 2, a + nx + 1
tri = np.empty((2 * a.size, 3), dtype=np.int64)
tri[0::2] = np.column_stack([a, b, c]); tri[1::2] = np.column_stack([a, c, e])
with open(path, "w") as f:
    f.write(f"100079 1000 {x.size} UTM-32\n")
    np.savetxt(f, np.column_stack([np.arange(1, x.size + 1), 500000 + x, 6000000 + y, bed, code]),
               fmt=["%d", "%.1f", "%.1f", "%.3f", "%d"])
    f.write(f"{len(tri)} 3 21\n")
    np.savetxt(f, np.column_stack([np.arange(1, len(tri) + 1), tri]), fmt="%d")
print(nx, ny)
PY
)
echo "mesh: $((2 * NX * NY)) triangles ($NX x $NY squares of 20 m)"

# flow_setup OUTPUT_TIMES TRANSPORT_MODE: the flow part of the setup, with its
# one area output recorded at OUTPUT_TIMES (setup lines).
flow_setup() {
  cat <<SETUP
[VantorHD]
delete_logfile = 0
TIME = { start_time = [2004, 1, 1, 0, 0, 0], time_step_interval = 5.0, number_of_time_steps = $STEPS }
DOMAIN.file_name = "basin.mesh"
MODULE_SELECTION = { mode_of_hydrodynamic_module = 2, mode_of_transport_module = $2, mode_of_particle_tracking_module = ${3:-0} }
[VantorHD.HYDRODYNAMIC_MODULE]
mode = 2
SOLUTION_TECHNIQUE = { scheme_of_time_integration = 2, scheme_of_space_discretization_horizontal = 2 }
FLOOD_AND_DRY.type = 1
BED_RESISTANCE = { type = 4, MANNING_NUMBER = { format = 0, constant_value = 32.0 } }
INITIAL_CONDITIONS = { type = 1, surface_elevation_constant = 0.0 }
BOUNDARY_CONDITIONS.CODE_1.type = 1
OUTPUTS.number_of_outputs = 1
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_1]
file_name = "area.zrnu"
format = 2
$1
PARAMETERS_2D = { SURFACE_ELEVATION = true, TOTAL_WATER_DEPTH = true, V_VELOCITY = true }
SETUP
}

# ---- the wind map: three items at every step, from a first run ----------------
mkdir -p "$WORK/map"
ln -sf ../basin.mesh "$WORK/map/basin.mesh"
flow_setup "time_step_frequency = 1" 0 > "$WORK/map/setup.toml"
"$BIN" "$WORK/map/setup.toml" > "$WORK/map/out" 2>&1 || { echo "map run failed: $WORK/map" >&2; exit 1; }
cp "$WORK/map/area.zrnu" "$WORK/map.zrnu"
# Items 1 to 3 become air pressure (hPa), x and y wind (m/s): a wind of
# 10 to 20 m/s over a pressure falling to the east, growing with time.
"$PY" - "$WORK/map.zrnu" "$NX" <<'PY'
import sys, numpy as np
from netCDF4 import Dataset
nx = int(sys.argv[2])
with Dataset(sys.argv[1], "a") as ds:
    items = [v for v in ds.variables.values() if "time" in v.dimensions and v.name != "time"]
    nt, ne = items[0].shape
    fx = (np.arange(ne) // 2 % nx + 0.5) / nx
    for v in items:
        for a in ("units", "standard_name", "zrn_item_type", "zrn_unit"):
            if a in v.ncattrs():
                v.delncattr(a)
    g = 1.0 + np.arange(nt)[:, None] / max(nt - 1, 1)
    items[0][:] = np.broadcast_to(1013.0 - 5.0 * fx, (nt, ne))
    items[1][:] = 10.0 * g * (1.0 + 0.2 * np.sin(2 * np.pi * fx))
    items[2][:] = 3.0 * g * np.cos(2 * np.pi * fx)
PY

# ---- the measured case ----------------------------------------------------------
{
  flow_setup "first_time_step = $STEPS
last_time_step = $STEPS" 2 $((${PARTICLES:-0} > 0 ? 2 : 0))
  cat <<'SETUP'
[VantorHD.HYDRODYNAMIC_MODULE.WIND_FORCING]
type = 1
format = 3
file_name = "map.zrnu"
item_number_for_pressure = 1
item_number_for_x_velocity = 2
item_number_for_y_velocity = 3
soft_time_interval = 0.0
[VantorHD.TRANSPORT_MODULE]
mode = 2
COMPONENTS.number_of_components = 1
SOLUTION_TECHNIQUE = { scheme_of_time_integration = 2, scheme_of_space_discretization_horizontal = 2 }
DISPERSION.COMPONENT_1.HORIZONTAL_DISPERSION = { type = 2, DISPERSION_COEFFICIENT = { format = 0, constant_value = 1.0 } }
INITIAL_CONDITIONS.COMPONENT_1 = { type = 1, format = 0, constant_value = 5.0 }
SETUP
  [ "${PARTICLES:-0}" -gt 0 ] && cat <<'SETUP'
[VantorHD.PARTICLE_TRACKING_MODULE]
mode = 2
CLASSES = { number_of_classes = 1, CLASS_1 = { name = "Drifter", DISPERSION.HORIZONTAL_DISPERSION = { type = 1, constant_value = 0.2 } } }
SOURCES.number_of_Sources = 1
[VantorHD.PARTICLE_TRACKING_MODULE.SOURCES.SOURCE_1]
type = 1
format = 0
coordinate_type = "UTM-32"
coordinates = [500210.0, 6000210.0, 0.0]
vertical_type = 3
first_time_step = 1
last_time_step = 3
CLASS_1.number_of_particles_per_timestep = 20
SETUP
} > "$WORK/setup.toml"

for p in $PROCS; do
  r="$WORK/np$p"
  rm -rf "$r" && mkdir -p "$r"
  cp "$WORK/setup.toml" "$r/"
  ln -s ../basin.mesh ../map.zrnu "$r/"
  start=$(date +%s)
  mpirun --allow-run-as-root --oversubscribe -np "$p" "$BIN" "$r/setup.toml" > "$r/out" 2>&1 ||
    { echo "run on $p processes failed: $r/out" >&2; exit 1; }
  grep -q "Normal run completion" "$r/setup.log" || { echo "$r/setup.log: no normal completion" >&2; exit 1; }
  echo "$p processes: $(($(date +%s) - start)) s"
done

# ---- the table ------------------------------------------------------------------
"$PY" - "$WORK" $((2 * NX * NY)) $PROCS <<'PY'
import glob, os, re, sys
work, elements, counts = sys.argv[1], int(sys.argv[2]), [int(p) for p in sys.argv[3:]]
def figures(log):
    text = open(log).read()
    peak = float(re.search(r"Peak memory usage \(MB\)\s+([\d.]+)", text).group(1))
    cpu, wall = map(float, re.search(r"^\s*Pre-processing\s+([\d.]+)\s+([\d.]+)", text, re.M).groups())
    return peak, cpu, wall
rows = []
for p in counts:
    logs = [os.path.join(work, f"np{p}", "setup.log")] + sorted(glob.glob(os.path.join(work, f"np{p}", "setup_p*.log")))
    if len(logs) != p:
        sys.exit(f"np{p}: {len(logs)} logs for {p} processes")
    rows.append((p, *map(max, zip(*[figures(log) for log in logs]))))
base = next((r for r in rows if r[0] == 1), rows[0])
print(f"\n{elements} elements; largest over the processes of each run")
print(f"{'processes':>9} {'peak MiB':>10} {'ratio':>7} {'set-up CPU s':>13} {'ratio':>7} {'set-up wall s':>14}")
for p, peak, cpu, wall in rows:
    print(f"{p:>9} {peak:>10.1f} {peak / base[1]:>7.2f} {cpu:>13.2f} {cpu / base[2]:>7.2f} {wall:>14.2f}")
PY
