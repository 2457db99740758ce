#!/usr/bin/env bash
# The Linux backend on a headless desktop, with and without a window manager: a real GTK3 app
# (galculator) is started, and the backend's window list, capture, running apps, accessibility
# registry, activation and notifications are checked against it through the unit-test binary's
# live suites; then the command line reads the app.
#   tests/e2e/linux-desktop.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tests=$(dirname "$tactory")/tests/tactory_tests
top=$(cd "$(dirname "$0")/../.." && pwd)
[ -x "$tests" ] || { echo "linux-desktop: $tests is missing; build first" >&2; exit 1; }
command -v galculator >/dev/null || { echo "linux-desktop: galculator is missing; run scripts/install-deps" >&2; exit 1; }

state="" app=""
cleanup() {
  if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; fi
  app=""
  if [ -n "$state" ]; then "$top/scripts/desktop" down "$state" || true; fi
  state=""
}
trap cleanup EXIT

# Waits until the X server lists a window of the app with the given WM_CLASS.
wait_for_window() {
  local class=$1 i
  for i in $(seq 1 100); do
    if xwininfo -root -tree 2>/dev/null | grep -qi "\"$class\""; then sleep 0.3; return 0; fi
    sleep 0.1
  done
  echo "linux-desktop: no window of $class appeared" >&2
  return 1
}

round() {
  local label=$1
  shift
  echo "-- $label"
  eval "$("$top/scripts/desktop" up "$@")"
  state=$TACTORY_DESKTOP_STATE
  galculator >/dev/null 2>&1 &
  app=$!
  wait_for_window galculator

  TACTORY_LIVE_APP_PID=$app TACTORY_LIVE_APP_ID=galculator \
    "$tests" --gtest_brief=1 --gtest_filter='LinuxDesktopLive.*:X11WindowServerLive.*:DBusNotifications.*:LinuxSession.*'

  # No live test may be skipped here: the desktop is up.
  local skipped
  skipped=$(TACTORY_LIVE_APP_PID=$app TACTORY_LIVE_APP_ID=galculator \
    "$tests" --gtest_filter='LinuxDesktopLive.*:X11WindowServerLive.*:DBusNotifications.*' 2>&1 | grep -c '^\[  SKIPPED \]' || true)
  if [ "$skipped" != 0 ]; then
    echo "linux-desktop: $skipped live tests were skipped on a live desktop" >&2
    exit 1
  fi

  # The command line sees the same desktop.
  local doctor
  doctor=$("$tactory" doctor 2>&1 || true)
  grep -q 'screenRecording=granted' <<<"$doctor" || { echo "linux-desktop: doctor cannot capture: $doctor" >&2; exit 1; }
  cleanup
}

round "without a window manager"
round "with openbox" --wm
echo "linux-desktop: all passed"
