#!/usr/bin/env bash
# Installs what KavroTerm needs, builds it and runs the whole test suite:
# the normal build (warnings as errors), the format check of the changed
# lines, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
jobs=$(nproc)

cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

scripts/format-check.sh

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset sanitize -j "$jobs"

if [[ "${KAVRO_SKIP_FUZZ:-0}" != 1 ]]; then
  scripts/fuzz.sh 30
fi
