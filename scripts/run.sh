#!/usr/bin/env bash
# Installs what KavroTerm needs, builds it and starts kavro with the user
# folder (~/KavroTerm, which is also drive C:) as its program folder, so
# settings, phone book, macros, logs and downloads all live there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
folder="${HOME:?}/KavroTerm"
mkdir -p "$folder"
# The ZMODEM engine lives beside the program, as kavro expects it.
install -m 755 build/release/bin/KAVRO.OVL "$folder/KAVRO.OVL"
exec build/release/bin/kavro --pc-program-dir "$folder" "$@"
