#!/usr/bin/env bash
# Starts the real program under a private X server, waits for its window and checks a screenshot of it shows
# something other than one flat colour.
set -u
program=$1
work=$2
rm -rf "$work" && mkdir -p "$work"

# The server picks a free display itself (-displayfd): parallel tests never race for one.
fifo="$work/displayfd"
mkfifo "$fifo"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1600x1000x24 3>"$fifo" >"$work/xvfb.log" 2>&1 &
xvfb=$!
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
read -r -t 10 number <"$fifo" || { echo "Xvfb did not start"; exit 1; }
display=":$number"

# Its own runtime folder: the single-instance guard must not meet a running program of the developer's.
mkdir -m 700 "$work/runtime"
TMPDIR=$work XDG_RUNTIME_DIR=$work/runtime DISPLAY=$display QT_QPA_PLATFORM=xcb "$program" >"$work/larkspan.log" 2>&1 &
app=$!

window=""
for _ in $(seq 1 100); do
  window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Larkspan$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || { echo "larkspan exited early:"; cat "$work/larkspan.log"; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "no visible Larkspan window"; cat "$work/larkspan.log"; exit 1; }

# Give the first frame a moment to land, then photograph the window.
for _ in $(seq 1 30); do
  sleep 0.2
  DISPLAY=$display import -window "$window" "$work/window.png" 2>/dev/null || continue
  deviation=$(convert "$work/window.png" -format '%[fx:standard_deviation]' info: 2>/dev/null)
  if awk -v d="${deviation:-0}" 'BEGIN { exit !(d > 0.005) }'; then
    echo "window $window photographed: $work/window.png (deviation $deviation)"
    exit 0
  fi
done
echo "the window stayed blank ($work/window.png)"
exit 1
