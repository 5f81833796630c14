#!/usr/bin/env bash
# Runs a command on a private X server (the first free display from :90), with Qt on the xcb platform, and
# stops the server afterwards. The command's exit code is the script's.
set -u
display=""
for n in $(seq 90 200); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display"; exit 1; }

Xvfb "$display" -nolisten tcp -screen 0 1600x1000x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
for _ in $(seq 1 100); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  sleep 0.05
done

DISPLAY=$display QT_QPA_PLATFORM=xcb "$@"
