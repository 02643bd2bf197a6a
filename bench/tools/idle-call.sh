#!/usr/bin/env bash
# idle-call.sh BUILD_DIR [SECONDS]
# The program sitting at the terminal with a call up, headless and in a
# window under a private Xvfb: idle-states.sh for that one state.
exec "$(cd "$(dirname "$0")" && pwd)/idle-states.sh" "$1" "${2:-20}" terminal
