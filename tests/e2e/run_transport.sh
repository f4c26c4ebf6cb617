# The bundled tracer example (examples/tracer), shortened to its first two
# hours, with a budget of a box around the outfall added: it runs, its
# results open with netCDF4 and xarray, its mass budgets close (the error of
# the tracer and of the water within 1e-10 of their amounts, in the basin
# and in the box), the source brings 100 units with every m3 of its water,
# the tracer stays in the basin (none has reached the mouth yet) and part of
# it has left the box, and the results, budgets included, are the same bits
# on 1 and 2 threads and, with mpirun, on 1 and 2 message-passing processes.
. ./driver_common.inc
export TANO_PROGRESS=NONE
export OMPI_MCA_mpi_yield_when_idle=1
PY=/usr/bin/python3
. ./processes_common.inc

example="$(cd ../../examples && pwd)"
d=$(case_dir tracer)
cp "$example/tracer/setup.toml" "$example/tracer/outfall.zrn0" "$example/default/flat.mesh" \
  "$example/default/tide.zrn0" "$d/"
sed -i -e 's|"../default/|"|' -e 's|^number_of_time_steps = 720|number_of_time_steps = 120|' "$d/setup.toml"
contains "$d/setup.toml" "number_of_time_steps = 120"
sed -i 's|^number_of_outputs = 3|number_of_outputs = 4|' "$d/setup.toml"
cat >> "$d/setup.toml" <<'EOF'

[VantorHD.TRANSPORT_MODULE.OUTPUTS.OUTPUT_4]
file_name = "tracer_box.zrn0"
title = "Mass budget around the outfall"
type = 3
format = 0
[VantorHD.TRANSPORT_MODULE.OUTPUTS.OUTPUT_4.MASSBUDGET]
FLOW = 1
Tracer = 1
EOF
budget_box VantorHD.TRANSPORT_MODULE.OUTPUTS.OUTPUT_4.MASSBUDGET 501280.0 6000230.0 501720.0 6000330.0 \
  501690.0 6000770.0 501310.0 6000740.0 >> "$d/setup.toml"

runs_agree "$d"

r="${d}_n1_t1"
contains "$r/setup.log" "Transport Simulation Timings"
contains "$r/setup.log" "Solve Advection-Dispersion eq."
inflow=$(sed -n 's/^ *Source inflow (m\*\*3) *: *//p' "$r/setup.log")
"$PY" - "$r" "$inflow" <<'PY' || fail "$r: tracer results"
import sys
import numpy as np
import netCDF4
import xarray as xr
r = sys.argv[1]
bad = []
with xr.open_dataset(f"{r}/tracer.zrnu") as ds:
    names = {ds[v].attrs.get("zrn_item_name") for v in ds.data_vars}
    for item in ("Tracer concentration", "U-velocity", "V-velocity", "CFL number (AD)"):
        if item not in names:
            bad.append(f"tracer.zrnu: no item {item}")
from e2e_check import items as budget
items, box = budget(f"{r}/tracer_budget.zrn0"), budget(f"{r}/tracer_box.zrn0")
for file, b in (("basin", items), ("box", box)):
    for name in ("Tracer", "Flow"):
        total, error = b[f"Total area, {name}"], b[f"Error, {name}"]
        scale = max(np.max(np.abs(total)), np.max(np.abs(items[f"Total area, {name}"])), 1.0)
        if np.max(np.abs(error)) > 1e-10 * scale:
            bad.append(f"{file} {name}: budget error {np.max(np.abs(error))} of {scale}")
# The outfall lies in the box; tracer leaves the box across its border.
if abs(box["Source, Tracer"][-1] - items["Source, Tracer"][-1]) > 1e-12 * items["Source, Tracer"][-1]:
    bad.append(f"box source {box['Source, Tracer'][-1]} of {items['Source, Tracer'][-1]}")
if not box["Transport, Tracer"][-1] < -1e-3 * box["Source, Tracer"][-1]:
    bad.append(f"box transport {box['Transport, Tracer'][-1]}")
# The water of the source holds 100 units per m3.
source = items["Source, Tracer"][-1]
expected = 100.0 * float(sys.argv[2])
if not expected > 0 or abs(source - expected) > 1e-9 * expected:
    bad.append(f"source mass {source}, expected {expected}")
if not 0.9 * expected < items["Total area, Tracer"][-1] <= expected:
    bad.append(f"tracer in the basin {items['Total area, Tracer'][-1]} of {expected} released")
print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
finish
