# Particle tracking in a run of the program: the example at the mouth of the
# tidal basin, shortened to two hours. On 1 and 2 threads the track files
# (XML and CF trajectories) are the same bytes; the XML file parses and the
# trajectory file opens in xarray with the particles the log counts. On 2 and
# 3 message-passing processes (and 2 of 2 threads) a run with a strong
# dispersion, a wind map on the mesh and a second source that replays the
# first run's track file writes the same bytes as on one process, and the
# same values of the concentration map (skipped without mpirun). Those runs
# hold their own part of the mesh only, and their particles' steps cross
# between sub-domains and end beyond the halo of the process that began
# them (the partition file and a trajectory file of every step show it).
. ./driver_common.inc
export TANO_PROGRESS=NONE
PY=/usr/bin/python3
EXAMPLES=$(cd ../../examples && pwd)
. ./processes_common.inc

for threads in 1 2; do
  d=$(case_dir "threads$threads")
  sed -e "s|\"../default/|\"$EXAMPLES/default/|" -e 's/number_of_time_steps = 720/number_of_time_steps = 120/' \
    "$EXAMPLES/particles/setup.toml" > "$d/setup.toml"
  OMP_NUM_THREADS=$threads "$VANTORHD" "$d/setup.toml" > "$d/out" 2>&1
  status_is 0 $? "particles on $threads thread(s)"
  contains "$d/setup.log" "Particle Tracking Statistics"
  contains "$d/setup.log" "Number of particles from sources          : 1200"
done
a="$WORK/threads1"
b="$WORK/threads2"
cmp -s "$a/tracks.xml" "$b/tracks.xml" || fail "the XML track files of 1 and 2 threads differ"
# The netCDF files hold no time of writing: their data are compared.
$PY - "$a/tracks.nc" "$b/tracks.nc" <<'PY' || fail "the trajectory files of 1 and 2 threads differ"
import sys, xarray as xr
a, b = xr.open_dataset(sys.argv[1]), xr.open_dataset(sys.argv[2])
assert a.identical(b)
PY
[ -e "$a/QRVRenderParticelTrack.xsl" ] || fail "no style sheet beside the track file"

$PY - "$a/tracks.xml" "$a/tracks.nc" <<'PY' || fail "the track files do not read back"
import sys, xml.etree.ElementTree as ET, xarray as xr
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'qrvdata'
steps = root.findall('TimeStep')
assert [int(s.get('nr')) for s in steps] == list(range(0, 121, 30)), [s.get('nr') for s in steps]
classes = root.findall('ParticleClassDefinition')
assert [c.find('Name').text for c in classes] == ['Drifter', 'Silt']
# The state variable of each class: its description, item type and unit.
state = [[(v.find('Name').text, v.find('UVQType').text, v.find('UVQUnit').text)
          for v in c.findall('var') if v.find('code').text == 'STATE_VARIABLE_1'] for c in classes]
assert state == [[('A neutral tracer', 'uvqIItemUndefined', 'uvqUUnitUndefined')],
                 [('Fine sediment settling at 0.1 mm/s', 'uvqIMass', 'uvqUkilogram')]], state
# particle_frequency 10: particles 1, 11, 21, ...
for s in steps:
    for p in s.iter('Particle'):
        assert (int(p.get('Nr')) - 1) % 10 == 0
ds = xr.open_dataset(sys.argv[2])
assert ds.attrs['featureType'] == 'trajectory'
assert ds.sizes['trajectory'] == 60
assert float(ds['x'].min()) >= 500000.0 and float(ds['x'].max()) <= 504000.0
# CF attributes of the amounts, one variable per class.
assert ds['amount_2'].attrs['long_name'] == 'Fine sediment settling at 0.1 mm/s (Silt)', ds['amount_2'].attrs
assert ds['amount_2'].attrs['units'] == 'kg' and 'units' not in ds['amount_1'].attrs
assert ds['amount_1'].attrs['long_name'] == 'A neutral tracer (Drifter)'
PY

# The particles on the mesh: a UGRID map like the flow's, at the flow map's
# times; the counts add up to the suspended particles of the log, and the
# concentrations times the water volume of the elements (areas from the
# map's own mesh, depths from the flow map) to the amounts per class, and
# the layers split at -2 and -1 m to the same amounts.
$PY - "$a" <<'PY' || fail "the concentration map does not hold the particles"
import re, sys
import numpy as np, xarray as xr
d = sys.argv[1]
suspended = int(re.search(r"Number of suspended particles +: *(\d+)", open(d + "/setup.log").read()).group(1))
c, hd = xr.open_dataset(d + "/concentration.zrnu"), xr.open_dataset(d + "/area.zrnu")
assert "UGRID-1.0" in c.attrs["Conventions"] and "CF-1.8" in c.attrs["Conventions"], c.attrs["Conventions"]
x, y = c.mesh2d_node_x.values, c.mesh2d_node_y.values
area = []
for row in c[c.mesh2d.attrs["face_node_connectivity"]].values:
    k = row[np.isfinite(row)].astype(int)
    area.append(0.5 * abs(np.dot(x[k], np.roll(y[k], -1)) - np.dot(y[k], np.roll(x[k], -1))))
items = {v.attrs.get("zrn_item_name"): v for v in c.data_vars.values() if "time" in v.dims}
names = ["Concentration of Drifter", "Concentration of Silt", "Number of particles of Drifter",
         "Number of particles of Silt"] + ["Total concentration in layer %d" % j for j in (1, 2, 3)]
assert sorted(items) == sorted(names), sorted(items)
assert all(v.attrs["mesh"] == "mesh2d" and v.attrs["location"] == "face" for v in items.values())
assert np.array_equal(c.time.values, hd.time.values) and c.sizes["time"] == 3, c.time.values
eta, h = hd.surface_elevation.values[-1], hd.total_water_depth.values[-1]
n = [np.nansum(items["Number of particles of " + k].values[-1]) for k in ("Drifter", "Silt")]
assert sum(n) == suspended and min(n) > 0, (n, suspended)
# A drifter carries 1; silt amounts are drawn about 1 (stddev 0.2, clipped to
# 0.5 .. 1.5), so their mean is 1 within five standard errors.
amounts = [np.nansum(items["Concentration of " + k].values[-1] * area * h) for k in ("Drifter", "Silt")]
assert abs(amounts[0] - n[0]) <= 1e-9 * n[0], ("Drifter", amounts[0], n[0])
assert 0.5 * n[1] <= amounts[1] <= 1.5 * n[1] and abs(amounts[1] / n[1] - 1.0) <= 5 * 0.2 / n[1] ** 0.5, \
    ("Silt", amounts[1], n[1])
levels, total = [-np.inf, -2.0, -1.0, np.inf], 0.0
for j in (1, 2, 3):
    t = np.clip(np.minimum(eta, levels[j]) - np.maximum(eta - h, levels[j - 1]), 0.0, None)
    total += np.nansum(items["Total concentration in layer %d" % j].values[-1] * area * t)
assert abs(total - sum(amounts)) <= 1e-9 * sum(amounts), (total, amounts)
PY

if command -v mpirun > /dev/null 2>&1; then
  # Several processes: with a strong dispersion (200 m2/s) the particles
  # spread over the basin, cross between the sub-domains (the log counts the
  # handovers) and leave through the open boundary, drifting with a wind map;
  # every track file and statistic is that of one process, to the last bit.
  export OMPI_MCA_mpi_yield_when_idle=1
  for np in 1 2 3 2t2; do
    d=$(case_dir "mpi$np")
    threads=1
    [ "$np" = 2t2 ] && np=2 threads=2
    sed -e 's/^constant_value = 0.2$/constant_value = 200.0/' -e 's/^number_of_Sources = 1$/number_of_Sources = 2/' \
      -e 's/^number_of_outputs = 3$/number_of_outputs = 4/' "$a/setup.toml" > "$d/setup.toml"
    # The partition, and every step of every fifth particle.
    sed -i 's/^\[VantorHD.DOMAIN\]$/&\nwrite_partitioning = 1/' "$d/setup.toml"
    # A surface drift from a wind map on the mesh (the flow map of the run
    # above read as wind: a field that varies from element to element).
    cat >> "$d/setup.toml" <<EOF
[VantorHD.PARTICLE_TRACKING_MODULE.SOURCES.SOURCE_2]
type = 3
format = 4
[VantorHD.PARTICLE_TRACKING_MODULE.SOURCES.SOURCE_2.FILESOURCE]
type = "TRACK"
filename = "$(cd "$a" && pwd)/tracks.xml"
[VantorHD.PARTICLE_TRACKING_MODULE.DRIFT_PROFILE]
type = 2
[VantorHD.PARTICLE_TRACKING_MODULE.DRIFT_PROFILE.WIND_INDUCED_PROFILE]
wind_drift_factor = 0.03
[VantorHD.PARTICLE_TRACKING_MODULE.WIND_FORCING]
type = 1
format = 3
file_name = "$(cd "$a" && pwd)/area.zrnu"
item_numbers = [1, 2]
[VantorHD.PARTICLE_TRACKING_MODULE.OUTPUTS.OUTPUT_4]
file_name = "steps.nc"
[VantorHD.PARTICLE_TRACKING_MODULE.OUTPUTS.OUTPUT_4.PARTICLE_TRACK]
particle_frequency = 5
EOF
    if [ "$np" -eq 1 ]; then
      OMP_NUM_THREADS=$threads "$VANTORHD" "$d/setup.toml" > "$d/out" 2>&1
    else
      OMP_NUM_THREADS=$threads mpirun --allow-run-as-root --oversubscribe -np "$np" "$VANTORHD" "$d/setup.toml" \
        > "$d/out" 2>&1
    fi
    status_is 0 $? "particles on $np process(es) of $threads thread(s)"
    # The statistics block without the handover figures (none on one process)
    # and the pool's size (each process allocates for its own particles).
    sed -n '/Particle Tracking Statistics/,/^$/p' "$d/setup.log" | grep -v "other domain\|allocated particles" \
      > "$d/stats"
    [ -s "$d/stats" ] || fail "no particle statistics on $np process(es)"
  done
  s="$WORK/mpi1"
  grep -q "lost at boundary      : [1-9]" "$s/stats" || fail "no particle left through the open boundary"
  grep -q "Particles replayed from the track file: *[1-9]" "$s/setup.log" || fail "no particle replayed"
  for np in 2 3 2t2; do
    d="$WORK/mpi$np"
    cmp -s "$s/tracks.xml" "$d/tracks.xml" || fail "the XML track files of 1 and $np processes differ"
    cmp -s "$s/tracks.nc" "$d/tracks.nc" || fail "the trajectory files of 1 and $np processes differ"
    cmp -s "$s/steps.nc" "$d/steps.nc" || fail "the trajectory files of every step of 1 and $np processes differ"
    # Process 0 holds its owned and halo elements, not the 800 of the mesh.
    contains "$d/setup.log" "Mesh beyond the halo dropped: this process holds its owned and halo elements only"
    held=$(sed -n '/Mesh information - 2D (subdomain)/,/Number of elements  /s/^ *Number of elements *: *//p' \
      "$d/setup.log")
    [ "${held:-800}" -lt 800 ] || fail "process 0 of $np holds $held elements, the whole mesh"
    cmp -s "$s/stats" "$d/stats" || fail "the particle statistics of 1 and $np processes differ"
    # Every map (the concentration map among them) and the volume balance.
    same_results "$s" "$d"
    moved=$(sed -n 's/^ *Number of particles moved to other domain : *//p' "$d/setup.log")
    [ "${moved:-0}" -gt 0 ] || fail "no particle changed process on $np processes (moved: '$moved')"
    continued=$(sed -n 's/^ *Number of steps continued in other domain : *//p' "$d/setup.log")
    [ "${continued:-0}" -gt 0 ] || fail "no step went on at another process on $np processes"
  done
  # Steps that end beyond the two halo layers of the process that owned the
  # element where they began: every step of the trajectory file, each
  # position in its element of the mesh file, each element's process from
  # the partition file.
  for np in 2 3; do
    "$PY" - "$WORK/mpi$np" "$EXAMPLES/default/flat.mesh" <<'PY' || fail "no step on $np processes ends beyond the halo"
import glob, sys
import numpy as np
from netCDF4 import Dataset
run, mesh = sys.argv[1], sys.argv[2]
rows = [line.split() for line in open(mesh)]
nn = int(rows[0][2])
xy = np.array([[float(r[1]), float(r[2])] for r in rows[1:1 + nn]])
tri = np.array([[int(n) - 1 for n in r[1:4]] for r in rows[2 + nn:2 + nn + int(rows[1 + nn][0])]])
with Dataset(glob.glob(run + "/partitioning_*.zrnu")[0]) as ds:
    part = np.ma.getdata(ds.variables["partition"][:]).ravel().astype(int)
# Elements around each node; the held elements of each process: owned,
# then two layers of elements sharing a node with the layer before.
around = [[] for _ in range(nn)]
for e, t in enumerate(tri):
    for n in t:
        around[n].append(e)
held = {}
for q in set(part):
    have = set(np.flatnonzero(part == q))
    layer = set(have)
    for _ in range(2):
        layer = {c for e in layer for n in tri[e] for c in around[n]} - have
        have |= layer
    held[q] = have
def element(px, py):
    a, b, c = xy[tri[:, 0]], xy[tri[:, 1]], xy[tri[:, 2]]
    det = (b[:, 0] - a[:, 0]) * (c[:, 1] - a[:, 1]) - (c[:, 0] - a[:, 0]) * (b[:, 1] - a[:, 1])
    l1 = ((px - a[:, 0]) * (c[:, 1] - a[:, 1]) - (c[:, 0] - a[:, 0]) * (py - a[:, 1])) / det
    l2 = ((b[:, 0] - a[:, 0]) * (py - a[:, 1]) - (px - a[:, 0]) * (b[:, 1] - a[:, 1])) / det
    inside = np.flatnonzero((l1 >= -1e-9) & (l2 >= -1e-9) & (l1 + l2 <= 1 + 1e-9))
    return inside[0] if inside.size else -1
with Dataset(run + "/steps.nc") as ds:
    index, t = ds["trajectory_index"][:], ds["time"][:]
    x, y = ds["x"][:], ds["y"][:]
crossed = beyond = 0
for k in np.unique(index):
    obs = np.flatnonzero(index == k)
    obs = obs[np.argsort(t[obs])]
    for i, j in zip(obs[:-1], obs[1:]):
        a, b = element(x[i], y[i]), element(x[j], y[j])
        if a < 0 or b < 0:
            continue
        crossed += part[a] != part[b]
        beyond += b not in held[part[a]]
print(f"{run}: {crossed} steps into another sub-domain, {beyond} beyond the halo")
assert crossed > 0 and beyond > 0
PY
  done
fi

[ "$FAILURES" -eq 0 ] || exit 1
echo "run_particles: all checks passed"
