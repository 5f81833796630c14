#!/usr/bin/env bash
# The desktop window's close, minimized start and icon menu, driven like a user does: the real program on a
# private X server, with or without a notification area (test_tray_host), clicked and typed at with xdotool.
#
#   tray_test.sh <case> <larkspan> <test_tray_host> <work folder>
#
#   close-hides  with a tray: the window shows, 1200 x 800 and centred, and the icon docks; a close request
#                hides the window and the program lives on; the menu's "Open Larkspan" (keyboard) shows and
#                focuses it again; "Quit" (keyboard), chosen while the window is hidden, ends the program with 0.
#   minimized    with a tray and --minimized: the icon docks and no window shows; a left click on the icon
#                shows and focuses it; "Quit" (clicked) ends the program with 0.
#   no-tray      without a tray, started plainly and with --minimized: the window shows either way and a
#                close request ends the program with 0.
#
# Logs and screenshots go to the work folder.
set -u
case_name=$1
program=$2
tray_tool=$3
work=$4
rm -rf "$work" && mkdir -p "$work"

xvfb="" tray="" app="" display="" runs=0 icon=0 window="" menu=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$tray" ] && kill "$tray" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

started=$(date +%s%N)
say() { printf '[%6d ms] %s\n' $((($(date +%s%N) - started) / 1000000)) "$*"; }
fail() {
  say "FAIL: $*"
  [ -n "$display" ] && import -window root "$work/failure.png" 2>/dev/null
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $log"; tail -n 40 "$log"; }
  done
  exit 1
}

# Polls `command...` every 0.1 s for up to `seconds`; true once it succeeds.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  while [ "$tries" -gt 0 ]; do
    "$@" && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

# A display number drawn at random from a wide range, checked to be ours (the lock file names our server)
# and retried otherwise: parallel window tests then neither race for the same number nor inherit one whose
# previous server is still shutting down (it removes its socket on the way out). -noreset: a server resets
# when its last client leaves, and a program started during that reset cannot connect.
answers() { DISPLAY=":$1" xdpyinfo >/dev/null 2>&1; }
start_xvfb() {
  local attempt n
  for attempt in 1 2 3 4 5; do
    n=$((1000 + RANDOM % 30000))
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    Xvfb ":$n" -nolisten tcp -noreset -screen 0 1600x1000x24 >"$work/xvfb-$attempt.log" 2>&1 &
    xvfb=$!
    if wait_for 10 answers "$n" &&
      [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb" ]; then
      display=":$n"
      return 0
    fi
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    xvfb=""
  done
  return 1
}
start_xvfb || fail "no private X server could be started"
export DISPLAY=$display

start_tray() {
  "$tray_tool" >"$work/tray.log" 2>&1 &
  tray=$!
  wait_for 5 grep -q '^ready ' "$work/tray.log" || fail "the tray host did not start"
}

# The program with its own temporary, runtime, config and data folders: its single-instance lock lives in the
# runtime folder, and parallel runs must not find each other. No session bus: Qt would look for a D-Bus tray first.
start_app() {
  runs=$((runs + 1))
  mkdir -p "$work/home/tmp" "$work/home/runtime" && chmod 700 "$work/home/runtime"
  env -u DBUS_SESSION_BUS_ADDRESS TMPDIR="$work/home/tmp" XDG_RUNTIME_DIR="$work/home/runtime" \
    XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
    QT_QPA_PLATFORM=xcb "$program" "$@" >"$work/larkspan-$runs.log" 2>&1 &
  app=$!
  say "started larkspan $* (pid $app)"
}

# Running and not a zombie waiting to be reaped (kill -0 would still succeed on one).
alive() {
  local stat
  stat=$(cat "/proc/$app/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}

# The program's top-level window: named "Larkspan" and at least as wide as its minimum size (which tells it
# from the icon and popups that may carry the same name). Empty while it does not exist.
main_window() {
  local w
  for w in $(xdotool search --maxdepth 1 --name '^Larkspan$' 2>/dev/null); do
    local width
    width=$(xwininfo -id "$w" 2>/dev/null | awk '/^  Width:/ { print $2 }')
    [ "${width:-0}" -ge 400 ] && { echo "$w"; return; }
  done
}

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
window_shown() {
  window=$(main_window)
  [ -n "$window" ] && viewable "$window"
}
window_hidden() {
  local w
  w=$(main_window)
  [ -z "$w" ] || ! viewable "$w"
}

# The icon this program docked: sets icon, icon_x, icon_y (its centre).
icon_docked() {
  local line
  line=$(awk -v pid="$app" '$1 == "docked" && $3 == pid { print; exit }' "$work/tray.log")
  [ -n "$line" ] || return 1
  local x y width height
  read -r _ icon _ x y width height <<<"$line"
  icon_x=$((x + width / 2))
  icon_y=$((y + height / 2))
}

# A popup menu of the program on screen: sets menu, menu_x, menu_y, menu_w, menu_h. Qt marks its popups
# override-redirect but types them only as normal windows, so a menu is the program's one override-redirect
# window on screen that is neither the icon nor a tooltip.
menu_open() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    [ "$w" = "$(printf '%d' "$icon")" ] && continue
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_NET_WM_WINDOW_TYPE_TOOLTIP' && continue
    local info
    info=$(xwininfo -id "$w" 2>/dev/null)
    grep -q 'Override Redirect State: yes' <<<"$info" || continue
    menu=$w
    read -r menu_x menu_y menu_w menu_h < <(awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
      /^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print x, y, w, h }' <<<"$info")
    return 0
  done
  return 1
}
menu_closed() { ! menu_open; }

# Showing gives the window the input focus too (no window manager here decides otherwise).
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }
expect_focused() {
  wait_for 2 focused || fail "the window is shown but has no focus after $1"
}

# 1200 x 800, centred on the 1600 x 1000 screen (which holds the pointer).
expect_start_geometry() {
  local geometry
  geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w "x" h "+" x "+" y }')
  [ "$geometry" = "1200x800+200+100" ] || fail "the window's geometry is $geometry, not 1200x800+200+100"
}

# Resting the pointer on the icon brings up its tooltip (its text is the program's name; a picture of it goes
# to the artefacts). No tooltip at all means none was set.
expect_tooltip() {
  xdotool mousemove "$icon_x" "$icon_y"
  wait_for 5 tooltip_shown || fail "no tooltip on the icon"
  import -window root "$work/tooltip.png" 2>/dev/null
  say "tooltip shown"
}
tooltip_shown() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_NET_WM_WINDOW_TYPE_TOOLTIP' && return 0
  done
  return 1
}

close_request() {
  "$tray_tool" close "$window" || fail "the close request could not be sent to $window"
  say "close request sent to $window"
}

# A close request must hide the window and nothing else: the program keeps running with its icon.
expect_close_hides() {
  close_request
  wait_for 3 window_hidden || fail "the window is still shown after a close request"
  sleep 1 # long enough for an unwanted quit to land
  alive || fail "the program ended after a close request (with a tray)"
  say "window hidden, program alive"
}

right_click_icon() {
  xdotool mousemove "$icon_x" "$icon_y" click 3
  wait_for 3 menu_open || fail "no menu after a right click on the icon"
  import -window root "$work/menu-$1.png" 2>/dev/null
  say "menu $menu at $menu_x,$menu_y (${menu_w}x$menu_h)"
}

expect_exit_zero() {
  local quit_at
  quit_at=$(date +%s%N)
  wait_for 5 eval '! alive' || fail "the program still runs 5 s after $1"
  wait "$app"
  local code=$?
  app=""
  [ "$code" -eq 0 ] || fail "the program ended with $code after $1"
  say "exit 0, $((($(date +%s%N) - quit_at) / 1000000)) ms after $1"
}

# A picture for the artefacts, not a check (the smoke test checks content): the first frame may take a
# moment, so up to 3 s are given for one that is not a single flat colour.
photograph_window() {
  local shot=$work/window-$1.png deviation
  for _ in $(seq 1 15); do
    import -window "$window" "$shot" 2>/dev/null || break
    deviation=$(convert "$shot" -format '%[fx:standard_deviation]' info: 2>/dev/null)
    awk -v d="${deviation:-0}" 'BEGIN { exit !(d > 0.005) }' && return
    sleep 0.2
  done
}

case "$case_name" in
  close-hides)
    start_tray
    start_app
    wait_for 20 window_shown || fail "no window shown"
    say "window $window shown"
    expect_start_geometry
    wait_for 5 icon_docked || fail "no icon docked"
    say "icon $icon docked"
    photograph_window start
    expect_tooltip

    expect_close_hides
    right_click_icon open
    xdotool key Down Return
    wait_for 3 window_shown || fail "\"Open Larkspan\" did not show the window"
    say "\"Open Larkspan\" showed the window"
    expect_focused '"Open Larkspan"'
    wait_for 3 menu_closed || fail "the menu stayed open"

    expect_close_hides
    right_click_icon quit
    xdotool key Up Return
    expect_exit_zero '"Quit" (hidden window)'
    ;;

  minimized)
    start_tray
    start_app --minimized
    wait_for 20 icon_docked || fail "no icon docked"
    say "icon $icon docked"
    # The window is shown, if at all, before the icon asks to dock: by now it would be mapped.
    sleep 0.5
    alive || fail "the program ended"
    window_hidden || fail "a window shows although started minimized"
    say "no window shown"

    xdotool mousemove "$icon_x" "$icon_y" click 1
    wait_for 3 window_shown || fail "a left click on the icon did not show the window"
    say "left click showed window $window"
    expect_start_geometry
    expect_focused "a left click on the icon"
    photograph_window shown

    right_click_icon quit
    # Quit is the last row: click inside its lower part.
    xdotool mousemove $((menu_x + menu_w / 2)) $((menu_y + menu_h - menu_h / 6)) click 1
    expect_exit_zero '"Quit" (clicked)'
    ;;

  no-tray)
    for arguments in "" "--minimized"; do
      start_app $arguments
      wait_for 20 window_shown || fail "no window shown (${arguments:-no arguments})"
      say "window $window shown"
      close_request
      expect_exit_zero "a close request without a tray (${arguments:-no arguments})"
    done
    ;;

  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
say "PASS $case_name"
