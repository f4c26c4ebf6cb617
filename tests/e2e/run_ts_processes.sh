# Temperature and salinity carried by a flood onto a dry slope (triangles and
# quadrilaterals, second order, flooding and drying), with a density field
# and heat exchange: the run completes, its area output holds temperature,
# salinity and density with their units and standard names, the inflow's
# water reaches the slope, the heat and salt budgets of the whole area and of
# a box across the quadrilateral-triangle border close (the heat exchange
# booked as a process), and the results, budgets included, are the same bits
# on 1 and 2 threads and, with mpirun, on 1 and 2 message-passing processes.
. ./driver_common.inc
export TANO_PROGRESS=NONE
export OMPI_MCA_mpi_yield_when_idle=1
PY=/usr/bin/python3
. ./processes_common.inc

d=$(case_dir ts_slope)
write_slope "$d" open inflow
cat >> "$d/setup.toml" <<'SETUP'

[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE]
temperature_mode = 2
salinity_mode = 2
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.DENSITY]
type = 1
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.SOLUTION_TECHNIQUE]
scheme_of_time_integration = 2
scheme_of_space_discretization_horizontal = 2
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.INITIAL_CONDITIONS.TEMPERATURE]
constant_value = 8.0
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.INITIAL_CONDITIONS.SALINITY]
constant_value = 30.0
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.BOUNDARY_CONDITIONS.CODE_2.TEMPERATURE]
type = 2
constant_value = 16.0
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.BOUNDARY_CONDITIONS.CODE_2.SALINITY]
type = 2
constant_value = 2.0
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.HEAT_EXCHANGE]
type = 1
storage = 0

[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS]
number_of_outputs = 3
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_2]
file_name = "budget.zrn0"
type = 3
format = 0
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_2.MASSBUDGET]
FLOW = 1
TEMPERATURE = 1
SALINITY = 1
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_3]
file_name = "box.zrn0"
type = 3
format = 0
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_1]
file_name = "area.zrnu"
format = 2
time_step_frequency = 10
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_1.PARAMETERS_2D]
TOTAL_WATER_DEPTH = true
TEMPERATURE = true
SALINITY = true
DENSITY = true
[VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_3.MASSBUDGET]
SETUP
budget_box VantorHD.HYDRODYNAMIC_MODULE.OUTPUTS.OUTPUT_3.MASSBUDGET 500180.0 6000040.0 500720.0 6000080.0 \
  500690.0 6000250.0 500200.0 6000230.0 >> "$d/setup.toml"

runs_agree "$d"

r="${d}_n1_t1"
contains "$r/setup.log" "Section: TEMPERATURE_SALINITY_MODULE"
"$PY" - "$r/area.zrnu" <<'PY' || fail "$r: temperature, salinity and density items"
import sys
import numpy as np
import netCDF4
with netCDF4.Dataset(sys.argv[1]) as nc:
    items = {}
    for v in nc.variables.values():
        if "zrn_item_name" in v.ncattrs():
            items[v.getncattr("zrn_item_name")] = v
    want = {"Temperature": ("degC", "sea_water_temperature"), "Salinity": ("1e-3", "sea_water_salinity"),
            "Density": ("kg m-3", "sea_water_density")}
    for name, (units, standard) in want.items():
        v = items[name]
        assert v.getncattr("units") == units, (name, v.getncattr("units"))
        assert v.getncattr("standard_name") == standard, (name, v.getncattr("standard_name"))
    T = np.ma.getdata(items["Temperature"][:])[-1]
    S = np.ma.getdata(items["Salinity"][:])[-1]
    rho = np.ma.getdata(items["Density"][:])[-1]
    ok = np.isfinite(T) & np.isfinite(S)
    # The inflow's fresh water reached the slope; no value left the range of
    # the water present (heat exchange moves temperature a little only).
    assert S[ok].min() < 29.0 and S[ok].min() >= 2.0 - 1e-9 and S[ok].max() <= 30.0 + 1e-9, (S[ok].min(), S[ok].max())
    assert 7.0 < T[ok].min() and T[ok].max() < 17.0, (T[ok].min(), T[ok].max())
    # Fresher water is lighter.
    fresh, salt = np.argmin(np.where(ok, S, 99.0)), np.argmax(np.where(ok, S, -99.0))
    assert rho[fresh] < rho[salt], (rho[fresh], rho[salt])
PY
"$PY" - "$r" <<'PY' || fail "$r: heat and salt budgets"
import sys
import numpy as np
import netCDF4
from e2e_check import items as budget
whole, box = budget(f"{sys.argv[1]}/budget.zrn0"), budget(f"{sys.argv[1]}/box.zrn0")
for name in ("Flow", "TEMPERATURE", "SALINITY"):
    scale = max(np.max(np.abs(whole[f"Total area, {name}"])), 1.0)
    for where, b in (("area", whole), ("box", box)):
        error = np.max(np.abs(b[f"Error, {name}"]))
        assert error <= 1e-10 * scale, (where, name, error, scale)
        # Something moved: water, heat and salt cross the box's border.
        assert np.max(np.abs(b[f"Transport, {name}"])) > 1e-6 * scale, (where, name)
# The heat exchange is the temperature's process; salt has none.
assert np.max(np.abs(whole["Proces, TEMPERATURE"])) > 0.0
assert np.max(np.abs(whole["Proces, SALINITY"])) == 0.0
PY
echo "ok"
