#!/usr/bin/env bash
# idle-states.sh BUILD_DIR [SECONDS] [STATES]
# The program left waiting in each of STATES (all unless given: terminal
# menu chat setup phonebook dial dialwait title), headless and in a window under a
# private Xvfb, measured by proc-measure.sh over SECONDS (20 unless given):
#   terminal   at the terminal, a call up
#   menu       the menu bar pulled down (Alt-M), a call up behind it
#   chat       chat mode (Alt-T, Chat), a call up
#   setup      the Communication page open (Alt-C), its first chooser waiting
#   phonebook  the phone book open (Alt-D)
#   dial       the dialer redialling a loopback port nothing listens on
#              (Manual, then BUSY, the pause, the next attempt, ...)
#   dialwait   the dialer waiting for the modem's result: the loopback
#              listener's queue is full, so the call's connect waits
#   title      the title screen, no key pressed
# The call: the real modem (kavro-modem) dials a telnet peer on loopback
# (socat sending a greeting, then silent); a first, scripted run dials and
# leaves, the modem keeps the call, and the measured runs find it up. The
# dialer gets a modem of its own with no call. Everything started here is
# ended here.
set -eu
build=$(cd "$1" && pwd); secs=${2:-20}
states=${3:-terminal menu chat setup phonebook dial dialwait title}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/kavro-idle-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

# A program folder with its own modem on COM1.
start_modem() {
  mkdir -p -m 700 "$1"
  printf '[com1]\nattach = modem\nsocket = %s/modem.sock\n' "$1" >"$1/kavro-pc.ini"
  "$build/bin/kavro-modem" --port COM1 --socket "$1/modem.sock" --config "$1/kavro-pc.ini" \
    --linger-ms 600000 >"$1/modem.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$1/modem.sock" ] && break; sleep 0.05; done
  sleep 0.5
}

port=$((20000 + RANDOM % 20000))
closed=$((port + 1))  # nothing listens here: the modem answers BUSY
printf '#!/bin/sh\nprintf "Welcome to the idle BBS\\r\\n"\nexec sleep 3600\n' >"$dir/peer.sh"
chmod +x "$dir/peer.sh"
socat TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr EXEC:"$dir/peer.sh" &
pids+=($!)
# A listener that takes no call, its queue (of one) filled: a connect to
# it waits for the modem's own time-out.
full=$((port + 2))
python3 -c "
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', $full)); s.listen(0)
held = socket.create_connection(('127.0.0.1', $full))  # a queue of none holds one
time.sleep(3600)" &
pids+=($!)
start_modem "$dir/call"
start_modem "$dir/nocall"

cat >"$dir/dial.script" <<SCRIPT
key Space
waittext 6 69 "2400"
type "ATDT 127.0.0.1:$port\r"
waittext 22 73 "Online" timeout 20s
key Alt-X
key Enter
exit 0 timeout 10s
SCRIPT
(cd "$dir/call" && "$build/bin/kavro" --pc-program-dir "$dir/call" --pc-script "$dir/dial.script" \
  --pc-set window.display=headless >"$dir/dial.log" 2>&1) || { cat "$dir/dial.log"; exit 1; }

# The keys that bring each state about: as script steps (headless) and as
# xdotool arguments (window). Both take the title screen away first.
script_keys() {
  case $1 in
    terminal) echo 'key Space' ;;
    menu) printf 'key Space\nkey Alt-M\n' ;;
    chat) printf 'key Space\nkey Alt-T\nwait 1s\nkey C\n' ;;
    setup) printf 'key Space\nkey Alt-C\n' ;;
    phonebook) printf 'key Space\nkey Alt-D\n' ;;
    dial) printf 'key Space\nkey Alt-D\nwait 1s\nkey M\nwait 1s\ntype "127.0.0.1:%s\\r"\n' "$closed" ;;
    dialwait) printf 'key Space\nkey Alt-D\nwait 1s\nkey M\nwait 1s\ntype "127.0.0.1:%s\\r"\n' "$full" ;;
    title) echo 'wait 0s' ;;
  esac
}
xdo_keys() {
  case $1 in
    terminal) echo 'xdotool key space' ;;
    menu) echo 'xdotool key space; sleep 1; xdotool key alt+m' ;;
    chat) echo 'xdotool key space; sleep 1; xdotool key alt+t; sleep 1; xdotool key c' ;;
    setup) echo 'xdotool key space; sleep 1; xdotool key alt+c' ;;
    phonebook) echo 'xdotool key space; sleep 1; xdotool key alt+d' ;;
    dial) echo "xdotool key space; sleep 1; xdotool key alt+d; sleep 1; xdotool key m; sleep 1; xdotool type 127.0.0.1:$closed; xdotool key Return" ;;
    dialwait) echo "xdotool key space; sleep 1; xdotool key alt+d; sleep 1; xdotool key m; sleep 1; xdotool type 127.0.0.1:$full; xdotool key Return" ;;
    title) echo ':' ;;
  esac
}
folder() { case $1 in dial*) echo "$dir/nocall" ;; *) echo "$dir/call" ;; esac; }

have_window=0
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  display=:$((90 + RANDOM % 9))
  Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  have_window=1
fi

for state in $states; do
  f=$(folder "$state")
  { script_keys "$state"; echo 'wait 3600s'; } >"$dir/$state.script"
  printf 'headless, %-10s ' "$state:"
  (cd "$f" && PREP= THREADS=${THREADS:-0} "$here/proc-measure.sh" "$secs" "$build/bin/kavro" --pc-headless \
    --pc-program-dir "$f" --pc-script "$dir/$state.script")
  if [ "$have_window" = 1 ]; then
    printf 'window,   %-10s ' "$state:"
    (cd "$f" && DISPLAY=$display PREP="$(xdo_keys "$state"); sleep 2" THREADS=${THREADS:-0} \
      "$here/proc-measure.sh" "$secs" "$build/bin/kavro" --pc-window --pc-program-dir "$f")
  fi
done
