#!/usr/bin/env bash
# Installs the Debian packages KavroTerm builds and tests with.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config
  libsdl2-dev libx11-dev libtelnet-dev libvterm-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev python3
)
test_packages=(lrzsz socat xvfb xauth xdotool imagemagick console-data python3 clang-format)
# The references and tools beside the benchmarks (docs/benchmarks.md); the
# tests do not need them.
bench_packages=(minicom pv socat tmux xvfb xdotool linux-perf)

want=("${packages[@]}")
for option in "$@"; do
  case "$option" in
    --tests) want+=("${test_packages[@]}") ;;
    --bench) want+=("${bench_packages[@]}") ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
