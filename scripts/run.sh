#!/usr/bin/env bash
# Installs what KavroTerm needs, builds it and starts kavro.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/bin/kavro "$@"
