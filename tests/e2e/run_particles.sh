# Particle tracking in a run of the program: the example at the mouth of the
# tidal basin, shortened to two hours. On 1 and 2 threads the track files
# (XML and CF trajectories) are the same bytes; the XML file parses and the
# trajectory file opens in xarray with the particles the log counts. On 2 and
# 3 message-passing processes (and 2 of 2 threads) a run with a strong
# dispersion and a second source that replays the first run's track file
# writes the same bytes as on one process (skipped without mpirun).
. ./driver_common.inc
export TANO_PROGRESS=NONE
PY=/usr/bin/python3
EXAMPLES=$(cd ../../examples && pwd)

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
# particle_frequency 10: particles 1, 11, 21, ...
for s in steps:
    for p in s.iter('Particle'):
        assert (int(p.get('Nr')) - 1) % 10 == 0
ds = xr.open_dataset(sys.argv[2])
assert ds.attrs['featureType'] == 'trajectory'
assert ds.sizes['trajectory'] == 60
assert float(ds['x'].min()) >= 500000.0 and float(ds['x'].max()) <= 504000.0
PY

if command -v mpirun > /dev/null 2>&1; then
  # Several processes: with a strong dispersion (200 m2/s) the particles
  # spread over the basin, cross between the sub-domains (the log counts the
  # handovers) and leave through the open boundary; every track file and
  # statistic is that of one process, to the last bit.
  export OMPI_MCA_mpi_yield_when_idle=1
  for np in 1 2 3 2t2; do
    d=$(case_dir "mpi$np")
    threads=1
    [ "$np" = 2t2 ] && np=2 threads=2
    sed -e 's/^constant_value = 0.2$/constant_value = 200.0/' -e 's/^number_of_Sources = 1$/number_of_Sources = 2/' \
      "$a/setup.toml" > "$d/setup.toml"
    cat >> "$d/setup.toml" <<EOF
[VantorHD.PARTICLE_TRACKING_MODULE.SOURCES.SOURCE_2]
type = 3
format = 4
[VantorHD.PARTICLE_TRACKING_MODULE.SOURCES.SOURCE_2.FILESOURCE]
type = "TRACK"
filename = "$(cd "$a" && pwd)/tracks.xml"
EOF
    if [ "$np" -eq 1 ]; then
      OMP_NUM_THREADS=$threads "$VANTORHD" "$d/setup.toml" > "$d/out" 2>&1
    else
      OMP_NUM_THREADS=$threads mpirun --allow-run-as-root --oversubscribe -np "$np" "$VANTORHD" "$d/setup.toml" \
        > "$d/out" 2>&1
    fi
    status_is 0 $? "particles on $np process(es) of $threads thread(s)"
    # The statistics block without the handover figures (none on one process).
    sed -n '/Particle Tracking Statistics/,/^$/p' "$d/setup.log" | grep -v "other domain" > "$d/stats"
    [ -s "$d/stats" ] || fail "no particle statistics on $np process(es)"
  done
  s="$WORK/mpi1"
  grep -q "lost at boundary      : [1-9]" "$s/stats" || fail "no particle left through the open boundary"
  grep -q "Particles replayed from the track file: *[1-9]" "$s/setup.log" || fail "no particle replayed"
  for np in 2 3 2t2; do
    d="$WORK/mpi$np"
    cmp -s "$s/tracks.xml" "$d/tracks.xml" || fail "the XML track files of 1 and $np processes differ"
    cmp -s "$s/tracks.nc" "$d/tracks.nc" || fail "the trajectory files of 1 and $np processes differ"
    cmp -s "$s/stats" "$d/stats" || fail "the particle statistics of 1 and $np processes differ"
    moved=$(sed -n 's/^ *Number of particles moved to other domain : *//p' "$d/setup.log")
    [ "${moved:-0}" -gt 0 ] || fail "no particle changed process on $np processes (moved: '$moved')"
  done
fi

[ "$FAILURES" -eq 0 ] || exit 1
echo "run_particles: all checks passed"
