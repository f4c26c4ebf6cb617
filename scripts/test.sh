#!/bin/sh
# Installs what is needed, builds what the tests run (the engine, its tools
# and the test programs, not the benchmarks) into build/ and runs every test:
# unit tests, end-to-end runs, the fuzz corpus and the soak sample. The
# sanitizer build and its run are scripts/test-sanitize.sh (CI runs both).
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh vhd_test_programs
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 1800
