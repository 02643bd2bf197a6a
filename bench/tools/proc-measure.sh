#!/usr/bin/env bash
# proc-measure.sh SECONDS COMMAND...
# Starts COMMAND, waits 3 s (then runs $PREP, if set, e.g. xdotool keys),
# and reports the whole process over SECONDS from /proc: CPU as a share of
# one core (run time of every thread from /proc/PID/task/*/schedstat, in
# nanoseconds, so a few milliseconds over 20 s still show), voluntary
# wake-ups a second (voluntary_ctxt_switches of every thread), the thread
# count and RSS. With THREADS=1 each thread's share follows, by name.
# With PID=N an already running process is measured instead (COMMAND is
# then not started, and not ended).
set -u
secs=$1; shift
if [ -n "${PID:-}" ]; then
  pid=$PID
else
  "$@" >/dev/null 2>&1 &
  pid=$!
  sleep 3
fi
if [ -n "${PREP:-}" ]; then eval "$PREP"; fi
# One line per thread: tid name run-ns wake-ups
snapshot() {
  for task in /proc/$pid/task/*; do
    local tid=${task##*/} name run wakes
    name=$(tr ' ' '_' <"$task/comm" 2>/dev/null) || continue
    read -r run _ <"$task/schedstat" 2>/dev/null || continue
    wakes=$(awk '/^voluntary_ctxt_switches/{print $2}' "$task/status" 2>/dev/null) || continue
    echo "$tid $name $run $wakes"
  done
}
before=$(snapshot)
sleep "$secs"
after=$(snapshot)
threads=$(ls /proc/$pid/task | wc -l)
rss=$(awk '/VmRSS/{print $2}' /proc/$pid/status)
if [ -z "${PID:-}" ]; then
  kill "$pid"; wait "$pid" 2>/dev/null
fi
awk -v s="$secs" -v t="$threads" -v r="$rss" -v each="${THREADS:-0}" '
  NR == FNR { run0[$1] = $3; wake0[$1] = $4; next }
  {
    dr = $3 - ($1 in run0 ? run0[$1] : 0); dw = $4 - ($1 in wake0 ? wake0[$1] : 0)
    cpu += dr; wakes += dw
    line[++n] = sprintf("  %-16s %8.3f %% %8.1f wake-ups/s", $2, 100 * dr / 1e9 / s, dw / s)
  }
  END {
    printf "cpu %.3f %% of a core, %.1f wake-ups/s, %d threads, RSS %d kB\n", 100 * cpu / 1e9 / s, wakes / s, t, r
    if (each == 1) for (i = 1; i <= n; ++i) print line[i]
  }' <(echo "$before") <(echo "$after")
