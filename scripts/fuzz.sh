#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
shopt -s nullglob
for target in build/fuzz/bin/fuzz_*; do
  corpus="fuzz/corpus/$(basename "$target")"
  mkdir -p "build/fuzz/corpus/$(basename "$target")"
  # The terminal's faults hide in long streams and long sequences: its
  # inputs may grow to 64 KB instead of the corpus's longest seed.
  extra=()
  case "$(basename "$target")" in
    fuzz_terminal) extra=(-max_len=65536) ;;
  esac
  echo "fuzzing $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${extra[@]}" \
    "build/fuzz/corpus/$(basename "$target")" $( [[ -d $corpus ]] && echo "$corpus" )
done
