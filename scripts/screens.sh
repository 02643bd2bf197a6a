#!/usr/bin/env bash
# Retakes the pictures in docs/screens from headless runs of the real
# program, then lists what changed: look at each changed picture before
# committing it (a change that is not meant is a fault to fix instead).
#   scripts/screens.sh            every picture
#   scripts/screens.sh -R REGEX   only the tests that match (ctest's -R)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset ci >/dev/null
cmake --build --preset ci -j 8
tests='GoldenScreens|PhoneBookScreens|SessionRun|TransferWindowRun|TransferLrzszRun'
if [[ "${1:-}" == "-R" ]]; then tests="$2"; fi
KAVRO_SCREENS_DIR="$PWD/docs/screens" ctest --preset ci -j 4 -R "$tests" --output-on-failure
git status --short docs/screens
