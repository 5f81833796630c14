#!/usr/bin/env bash
# The surroundings of the Wine tests, shared by every Wine test of one CTest run: a private X server on a free
# display and a Wine prefix inside the build folder with a persistent wineserver (each Wine start is then quick).
#
#   wine_fixture.sh setup <state> <probe>  start Xvfb, make the prefix on first use, start the wineserver and
#                                          Wine's session processes (by running <probe> once)
#   wine_fixture.sh run <state> <cmd...>   run <cmd> in the fixture's environment
#   wine_fixture.sh cleanup <state>        end every Wine process of the prefix, its wineserver and the Xvfb
#
# <state> is a folder of the build; it keeps the prefix between runs and "env", the environment of the tests
# (NAME='value' lines). Wine is told not to offer to install Mono or Gecko, and to prefer a dwmapi.dll found beside
# the program, where the tests put a recording one.
set -euo pipefail

command=${1:?usage: wine_fixture.sh setup|run|cleanup <state> [cmd...]}
state=$(realpath -m "${2:?usage: wine_fixture.sh setup|run|cleanup <state> [cmd...]}")
shift 2
prefix=$state/prefix
env_file=$state/env

# Only the Xvfb this fixture started, found by the pid it wrote.
stop_xvfb() {
  local pid_file=$state/xvfb.pid
  [ -f "$pid_file" ] || return 0
  local pid
  pid=$(cat "$pid_file")
  if [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q '^Xvfb '; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -f "$pid_file"
}

stop_wine() {
  [ -d "$prefix" ] || return 0
  WINEPREFIX=$prefix timeout 30 wineserver -k >/dev/null 2>&1 || true
}

close_inherited_descriptors() {
  local fd n
  for fd in /proc/$$/fd/*; do
    n=${fd##*/}
    if [ "$n" -gt 2 ]; then eval "exec $n>&-" 2>/dev/null || true; fi
  done
}

start_xvfb() {
  local n pid
  for n in $(seq 140 199); do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    # Large enough that a 1920 x 1080 window (144 dpi) fits without being clamped to the screen.
    Xvfb ":$n" -nolisten tcp -screen 0 2560x1600x24 </dev/null >"$state/xvfb.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 50); do
      if [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$pid" 2>/dev/null; then break; fi
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      echo "$pid" >"$state/xvfb.pid"
      echo ":$n"
      return 0
    fi
    # Another server took the number first.
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "wine_fixture: no free X display in :140 to :199" >&2
  return 1
}

case $command in
  setup)
    # Xvfb and the wineserver outlive this script: they must not keep a descriptor it inherited (a lock held
    # around the test run would otherwise stay taken after the run).
    close_inherited_descriptors
    mkdir -p "$state"
    # Leftovers of a run that was cut short.
    stop_wine
    stop_xvfb
    display=$(start_xvfb)
    cat >"$env_file" <<EOF
DISPLAY='$display'
WINEPREFIX='$prefix'
WINEDEBUG='-all'
WINEDLLOVERRIDES='mscoree,mshtml=;dwmapi=n,b'
EOF
    set -a
    # shellcheck disable=SC1090
    . "$env_file"
    set +a
    if [ ! -f "$prefix/.larkspan-ready" ]; then
      rm -rf "$prefix"
      echo "wine_fixture: making the Wine prefix $prefix (once)"
      timeout 240 wineboot -i </dev/null >"$state/wineboot.log" 2>&1
      timeout 120 wineserver -w
      touch "$prefix/.larkspan-ready"
    fi
    # Stays until cleanup; its output must not hold the test's pipes open.
    wineserver -p </dev/null >/dev/null 2>&1
    # The first window-using program of a session starts Wine's desktop and services, which stay and would
    # inherit (and hold open) the output of whichever test came first. Start them here, without our output.
    probe=${1:?setup needs the probe program}
    timeout 120 wine "$probe" state </dev/null >/dev/null 2>&1
    echo "wine_fixture: display $display, prefix $prefix"
    ;;
  run)
    [ -f "$env_file" ] || { echo "wine_fixture: no fixture in $state (run setup first)" >&2; exit 1; }
    set -a
    # shellcheck disable=SC1090
    . "$env_file"
    set +a
    exec "$@"
    ;;
  cleanup)
    stop_wine
    stop_xvfb
    rm -f "$env_file"
    ;;
  *)
    echo "wine_fixture: unknown command $command" >&2
    exit 2
    ;;
esac
