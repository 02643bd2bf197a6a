#!/usr/bin/env bash
# paced-reference.sh BUILD_DIR [SECONDS]
# Text at 115200 bit/s (11,520 characters a second), ours and the
# reference in one run:
#   ours: core_bench's BM_ReceiveToScreenPaced115200 (cable peer, COM port
#         I/O thread, paced UART, interrupt handler, receive queue, main
#         loop, terminal drawing), all threads of the process from /proc;
#   reference: minicom on a pty fed through `pv -L 11520`, in a detached
#         tmux session (minicom's process alone from /proc).
# Needs minicom, pv, socat and tmux (scripts/install-deps.sh --bench).
set -eu
build=$(cd "$1" && pwd); secs=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/kavro-paced-XXXXXX)
session=kavro-paced-$$
pids=()
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

echo "ours (core_bench, whole process):"
"$build/bench/core_bench" --benchmark_filter=BM_ReceiveToScreenPaced115200 \
  --benchmark_min_time="$secs" 2>/dev/null | grep BM_ || true

# 80-column lines with colour changes, as a BBS screen sends them, enough
# for the start-up and the measured seconds.
awk -v n=$(( (secs + 10) * 11520 / 90 + 1 )) 'BEGIN {
  for (i = 0; i < n; ++i) printf "\033[1;3%dmLine %d of a paced remote'"'"'s text. The quick brown fox jumps over.\r\n", 1 + i % 7, i
}' >"$dir/stream"
socat PTY,link="$dir/tty",raw,echo=0,wait-slave EXEC:"pv -q -L 11520 $dir/stream" &
pids+=($!)
for _ in $(seq 50); do [ -e "$dir/tty" ] && break; sleep 0.1; done
tmux new-session -d -s "$session" -x 80 -y 25 \
  "HOME=$dir TERM=xterm minicom -o -b 115200 -D $dir/tty"
sleep 3
mpid=$(pgrep -P "$(tmux list-panes -t "$session" -F '#{pane_pid}')" minicom || tmux list-panes -t "$session" -F '#{pane_pid}')
echo "reference (minicom through pv -L 11520, minicom's process):"
PID=$mpid "$here/proc-measure.sh" "$secs"
