#!/bin/sh
# The tests' share of the code: lines of every file git tracks under src,
# tests, bench and tools (Markdown excepted), and of those under tests.
set -eu
cd "$(dirname "$0")/.."
count() { git ls-files "$@" | grep -v '\.md$' | xargs cat | wc -l; }
tests=$(count tests)
all=$(count src tests bench tools)
echo "tests: $tests of $all lines ($(awk "BEGIN { printf \"%.1f\", 100 * $tests / $all }") %)"
