#!/usr/bin/env bash
# proc-measure.sh SECONDS COMMAND...
# Starts COMMAND, waits 3 s (then runs $PREP, if set, e.g. xdotool keys),
# and reports the whole process over SECONDS from /proc: CPU as a share of
# one core (utime + stime of every thread), voluntary wake-ups a second
# (voluntary_ctxt_switches of every thread), the thread count and RSS.
set -u
secs=$1; shift
"$@" >/dev/null 2>&1 &
pid=$!
sleep 3
if [ -n "${PREP:-}" ]; then eval "$PREP"; fi
hz=$(getconf CLK_TCK)
snapshot() {
  local cpu=0 wakes=0 fields
  for task in /proc/$pid/task/*; do
    read -r -a fields < <(sed 's/.*) //' "$task/stat")
    cpu=$((cpu + fields[11] + fields[12]))
    wakes=$((wakes + $(awk '/^voluntary_ctxt_switches/{print $2}' "$task/status")))
  done
  echo "$cpu $wakes"
}
read -r cpu0 wakes0 < <(snapshot)
sleep "$secs"
read -r cpu1 wakes1 < <(snapshot)
threads=$(ls /proc/$pid/task | wc -l)
rss=$(awk '/VmRSS/{print $2}' /proc/$pid/status)
kill "$pid"; wait "$pid" 2>/dev/null
awk -v c=$((cpu1 - cpu0)) -v w=$((wakes1 - wakes0)) -v s="$secs" -v hz="$hz" -v t="$threads" -v r="$rss" \
  'BEGIN { printf "cpu %.3f %% of a core, %.1f wake-ups/s, %d threads, RSS %d kB\n", 100 * c / hz / s, w / s, t, r }'
