# The program's own options (--help, --version) and the live progress line
# on a terminal: shown only when standard error is a terminal and
# TANO_PROGRESS is unset, ended by a summary line.
. ./driver_common.inc
unset TANO_PROGRESS
# One thread: threads that spin while waiting make a run on a busy machine
# many times slower, and the drawings are counted against the wall time.
export OMP_NUM_THREADS=1
PY=/usr/bin/python3
PROGRAM=$(cd "$(dirname "$VANTORHD")" && pwd)/$(basename "$VANTORHD")
EXAMPLE=$(cd ../../examples/default && pwd)
CR=$(printf '\r')

# --help and --version: status 0, the text on standard output, nothing on
# standard error and no file made in the folder they run in.
d=$(case_dir info)
(cd "$d" && exec "$PROGRAM" --help) > "$WORK/help" 2> "$WORK/help.err"
status_is 0 $? "--help"
(cd "$d" && exec "$PROGRAM" --version) > "$WORK/version" 2> "$WORK/version.err"
status_is 0 $? "--version"
[ -z "$(ls -A "$d")" ] && [ ! -s "$WORK/help.err" ] && [ ! -s "$WORK/version.err" ] ||
  fail "--help or --version made a file or wrote to standard error: $(ls -A "$d")"
for text in "Usage: " "TOML" "./scripts/run-default.sh" "./scripts/test.sh" \
  "Exit status: 0" "signal" "examples/*/setup.toml" "docs/outputs.md"; do
  contains "$WORK/help" "$text"
done
version=$(sed -n 's/^project(VantorHD VERSION \([0-9.]*\).*/\1/p' ../../CMakeLists.txt)
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
contains "$WORK/version" "VantorHD $version"
contains "$WORK/version" "build type: $build_type"
for library in netCDF PROJ METIS MPI:; do
  grep -qE "^$library .*[0-9]+\.[0-9]+" "$WORK/version" || fail "--version lacks a version of $library"
done

# on_terminal OUT ERR CMD...: runs CMD with standard error on a pseudo-
# terminal (standard output to OUT) and keeps what the terminal got in ERR.
# With TERM_AFTER_LINE set, sends SIGTERM once the progress line shows.
on_terminal() {
  "$PY" - "$@" <<'PYPTY'
import os, signal, subprocess, sys
out, err, cmd = sys.argv[1], sys.argv[2], sys.argv[3:]
master, slave = os.openpty()
with open(out, "wb") as f:
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=f, stderr=slave)
os.close(slave)
data, sent = b"", False
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:  # EIO: the program has closed its end
        break
    if not chunk:
        break
    data += chunk
    if os.environ.get("TERM_AFTER_LINE") and not sent and b" %" in data:
        p.send_signal(signal.SIGTERM)
        sent = True
with open(err, "wb") as f:
    f.write(data)
sys.exit(p.wait())
PYPTY
}

# default_case NAME STEPS: the bundled default case cut to STEPS steps.
default_case() {
  dd=$(case_dir "$1")
  cp "$EXAMPLE/setup.toml" "$EXAMPLE/flat.mesh" "$EXAMPLE/tide.zrn0" "$dd/"
  sed -i "s/^number_of_time_steps = .*/number_of_time_steps = $2/" "$dd/setup.toml"
  echo "$dd"
}

# One hour of the default case on a terminal: the line is rewritten in place
# (carriage returns) with date, per cent, rate and time left, ends at the last
# step, is redrawn at most four times a second, and the summary on a line of
# its own gives the log's count of sub-steps. The progress file is written as
# without the line.
d=$(default_case tty 60)
on_terminal "$d/out" "$d/err" "$PROGRAM" "$d/setup.toml"
status_is 0 $? "run on a terminal"
tr "$CR" '\n' < "$d/err" | sed 's/ *$//' | grep -v '^$' > "$d/lines"
grep -qE '^2004-01-01 [0-9]{2}:[0-9]{2}:[0-9]{2} +[0-9.]+ % +[0-9.]+ sub-steps/s +.* left$' "$d/lines" ||
  fail "no progress line: $(cat "$d/lines")"
contains "$d/err" "${CR}2004-01-01 01:00:00  100.0 %"
substeps=$(sed -n 's/^ *Number of time steps *: *\([0-9]*\)$/\1/p' "$d/setup.log")
tail -n 1 "$d/lines" > "$d/summary"
grep -qE "^completed: wall time [0-9.]+ s, $substeps sub-steps, volume balance error [0-9.]+e[-+][0-9]+$" \
  "$d/summary" || fail "summary (log: $substeps sub-steps): $(cat "$d/summary")"
draws=$(grep -o "${CR}2004-" "$d/err" | wc -l)
wall=$(sed -n 's/^completed: wall time \([0-9.]*\) s.*/\1/p' "$d/summary")
awk -v n="$draws" -v w="${wall:-0}" 'BEGIN { exit !(n <= 3 + 4 * w) }' ||
  fail "$draws drawings in $wall s"
contains "$d/setup._spi_" "PROGRE 1000"

# Standard error to a file, or TANO_PROGRESS set on a terminal: no line, no
# summary, nothing on standard error.
d=$(default_case file 60)
"$PROGRAM" "$d/setup.toml" > "$d/out" 2> "$d/err"
status_is 0 $? "run with standard error to a file"
[ -s "$d/err" ] && fail "standard error to a file got: $(cat "$d/err")"
d=$(default_case none 60)
TANO_PROGRESS=NONE on_terminal "$d/out" "$d/err" "$PROGRAM" "$d/setup.toml"
status_is 0 $? "run on a terminal with TANO_PROGRESS"
[ -s "$d/err" ] && fail "the terminal got with TANO_PROGRESS set: $(cat "$d/err")"

# A termination request during the run: the line is ended and the summary
# says error with the signal.
d=$(default_case term 720)
TERM_AFTER_LINE=1 on_terminal "$d/out" "$d/err" "$PROGRAM" "$d/setup.toml"
status_is 15 $? "SIGTERM on a terminal"
tr "$CR" '\n' < "$d/err" | sed 's/ *$//' | grep -v '^$' | tail -n 1 > "$d/summary"
grep -qE '^error \(signal 15\): wall time .* sub-steps$' "$d/summary" ||
  fail "summary after SIGTERM: $(cat "$d/summary")"

finish
