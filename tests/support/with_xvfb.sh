#!/usr/bin/env bash
# Runs a command on a private X server, with Qt on the xcb platform, and stops the server afterwards. The
# command's exit code is the script's. The server picks a free display itself (-displayfd), so parallel runs
# never race for one, and -noreset keeps it up between the command's clients.
set -u
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1600x1000x24 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 10 number <"$fifo" || { echo "Xvfb did not start"; exit 1; }
display=":$number"

DISPLAY=$display QT_QPA_PLATFORM=xcb "$@"
