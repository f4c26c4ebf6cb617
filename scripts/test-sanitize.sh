#!/bin/sh
# Builds VantorHD with the address and undefined-behaviour sanitizers into
# build-asan/ (tests, no benchmarks) and runs the unit tests, the fuzz
# corpus (tests/fuzz) and the runs on several processes there. Any sanitizer
# report fails the test that shows it.
set -eu
cd "$(dirname "$0")/.."
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DVHD_SANITIZE=ON -DVHD_BENCH=OFF $launcher
cmake --build build-asan -j "$(nproc)"
# halt_on_error: an undefined-behaviour report ends the program with an
# error status, as an address report does.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(pwd)/scripts/lsan-suppressions.txt}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
# Unit tests with leak checks.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 3600 -E '^(e2e|fuzz|soak)\.'
# The fuzz corpus runs the program itself, which starts the message-passing
# runtime; its plug-ins are unloaded before the leak check and leave blocks
# with no module name that no suppression can match: there the address and
# undefined-behaviour checks stay, the leak check is off. (The other
# end-to-end scripts run in the Release build only: under the sanitizers the
# twelve hours of the default case alone take over ten minutes; the soak
# sample, days of simulated time, likewise.)
ASAN_OPTIONS=detect_leaks=0 \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 3600 -R '^fuzz\.'
# The short end-to-end runs on several processes (a minute together): a
# process holds the arrays of its owned and halo elements only, and an index
# beyond them shows here, while the Release runs may pass over it.
ASAN_OPTIONS=detect_leaks=0 \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 3600 \
  -R '^e2e\.(driver_mpi|mesh_blocks|run_processes|run_levels_processes|run_ts_processes|run_particles|run_transport|run_sediment|run_sources)$'
