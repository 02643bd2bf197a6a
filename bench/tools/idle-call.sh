#!/usr/bin/env bash
# idle-call.sh BUILD_DIR [SECONDS]
# The program sitting at the terminal with a call up, headless and in a
# window under a private Xvfb, measured by proc-measure.sh over SECONDS
# (20 unless given). The call: the real modem (kavro-modem) dials a telnet
# peer on loopback (socat sending a greeting, then silent); a first,
# scripted run dials and leaves, the modem keeps the call, and the
# measured run finds it up. Everything started here is ended here.
set -eu
build=$(cd "$1" && pwd); secs=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/kavro-idle-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

port=$((20000 + RANDOM % 20000))
printf '#!/bin/sh\nprintf "Welcome to the idle BBS\\r\\n"\nexec sleep 3600\n' >"$dir/peer.sh"
chmod +x "$dir/peer.sh"
socat TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr EXEC:"$dir/peer.sh" &
pids+=($!)
printf '[com1]\nattach = modem\nsocket = %s/modem.sock\n' "$dir" >"$dir/kavro-pc.ini"
"$build/bin/kavro-modem" --port COM1 --socket "$dir/modem.sock" --config "$dir/kavro-pc.ini" \
  --linger-ms 600000 >"$dir/modem.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$dir/modem.sock" ] && break; sleep 0.05; done
sleep 0.5

cat >"$dir/dial.script" <<EOF
key Space
waittext 6 69 "2400"
type "ATDT 127.0.0.1:$port\r"
waittext 22 73 "Online" timeout 20s
key Alt-X
key Enter
exit 0 timeout 10s
EOF
(cd "$dir" && "$build/bin/kavro" --pc-program-dir "$dir" --pc-script "$dir/dial.script" \
  --pc-set window.display=headless >"$dir/dial.log" 2>&1) || { cat "$dir/dial.log"; exit 1; }

# Headless, the script takes the title screen away as the window's
# xdotool does, then waits without a step due for the rest of the run.
printf 'key Space\nwait 3600s\n' >"$dir/idle.script"
echo "headless, at the terminal, call up:"
(cd "$dir" && PREP= THREADS=${THREADS:-0} "$here/proc-measure.sh" "$secs" "$build/bin/kavro" --pc-headless \
  --pc-program-dir "$dir" --pc-script "$dir/idle.script")

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  Xvfb :97 -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  echo "window (Xvfb), at the terminal, call up:"
  (cd "$dir" && DISPLAY=:97 PREP='xdotool key space; sleep 2' THREADS=${THREADS:-0} \
    "$here/proc-measure.sh" "$secs" "$build/bin/kavro" --pc-window --pc-program-dir "$dir")
fi
