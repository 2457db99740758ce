#!/usr/bin/env bash
# The Linux backend on a headless desktop, with and without a window manager: a real GTK3 app
# (galculator) is started, and the backend's window list, capture, running apps, accessibility
# registry, activation and notifications are checked against it through the unit-test binary's
# live suites; then the command line lists it, snapshots it (numbered controls, a screenshot of its
# window) and survives it being stopped.
#   tests/e2e/linux-desktop.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tests=$(dirname "$tactory")/tests/tactory_tests
top=$(cd "$(dirname "$0")/../.." && pwd)
[ -x "$tests" ] || { echo "linux-desktop: $tests is missing; build first" >&2; exit 1; }
command -v galculator >/dev/null || { echo "linux-desktop: galculator is missing; run scripts/install-deps" >&2; exit 1; }

source "$top/scripts/headless-session.sh"

round() {
  local label=$1
  shift
  echo "-- $label"
  session_up "$@"
  # Before any app has joined the accessibility bus, the doctor says that this is why accessibility
  # reads as missing, and how to fix it.
  local reasons
  # (It then opens the onboarding window, which the time bound closes.)
  reasons=$(timeout 8 "$tactory" doctor 2>&1 >/dev/null || true)
  grep -q "No app is on the accessibility bus" <<<"$reasons" ||
    { echo "linux-desktop: the doctor does not say that no app is on the bus: $reasons" >&2; exit 1; }
  session_start galculator
  local app=$session_pid
  session_wait_for_window galculator

  TACTORY_LIVE_APP_PID=$app TACTORY_LIVE_APP_ID=galculator \
    "$tests" --gtest_brief=1 --gtest_filter='LinuxDesktopLive.*:X11WindowServerLive.*:LinuxInputEvents.*:DBusNotifications.*:LinuxSession.*'

  # No live test may be skipped here: the desktop is up (iconifying needs the window manager).
  local skipped allowed='^$'
  [ "$*" = --wm ] || allowed='IconifiedWindowIsHidden'
  skipped=$(TACTORY_LIVE_APP_PID=$app TACTORY_LIVE_APP_ID=galculator \
    "$tests" --gtest_filter='LinuxDesktopLive.*:X11WindowServerLive.*:LinuxInputEvents.*:DBusNotifications.*' 2>&1 |
    grep '^\[  SKIPPED \] [A-Za-z]' | grep -cv "$allowed" || true)
  if [ "$skipped" != 0 ]; then
    echo "linux-desktop: $skipped live tests were skipped on a live desktop" >&2
    exit 1
  fi

  # The command line sees the same desktop.
  local doctor
  # A missing permission would open the onboarding window and wait for a person: bounded.
  doctor=$(timeout 20 "$tactory" doctor 2>&1 || true)
  grep -q 'accessibility=granted, screenRecording=granted' <<<"$doctor" ||
    { echo "linux-desktop: doctor: $doctor" >&2; exit 1; }
  local apps
  apps=$("$tactory" list-apps)
  grep -qx "Galculator — galculator \[.*running.*\]" <<<"$apps" ||
    { echo "linux-desktop: list-apps lacks galculator: $apps" >&2; exit 1; }

  # The snapshot numbers the app's menus, buttons and fields with their titles and values.
  local snapshot
  snapshot=$("$tactory" snapshot galculator)
  expect() {
    grep -qE "$1" <<<"$snapshot" || { echo "linux-desktop: the snapshot lacks /$1/:"; echo "$snapshot"; exit 1; } >&2
  }
  expect "^App=galculator \(pid $app\)\$"
  expect '^[0-9]+ frame galculator'
  expect '^	[0-9]+ menu bar$'
  expect '^		[0-9]+ File$'
  expect '^	+[0-9]+ text Value: 0$'
  expect '^	+[0-9]+ toggle button 7 Description: Seven'
  local buttons
  buttons=$(grep -cE '^	+[0-9]+ toggle button [0-9] ' <<<"$snapshot" || true)
  [ "$buttons" = 10 ] || { echo "linux-desktop: $buttons digit buttons instead of 10" >&2; exit 1; }

  # The screenshot is the app's window: a PNG of the window's size.
  local size png
  # The app's largest window (it keeps a small popup window too).
  size=$(xwininfo -root -tree | grep '"galculator": ("galculator" "Galculator")' |
    grep -oE '[0-9]+x[0-9]+\+' | tr -d + | awk -Fx '{print $1 * $2, $0}' | sort -n | tail -n1 | cut -d' ' -f2)
  png=$("$tactory" call get_app_state --args '{"app":"galculator"}' | python3 -c '
import base64, json, struct, sys
result = json.load(sys.stdin)
images = [item for item in result["content"] if item["type"] == "image"]
data = base64.b64decode(images[0]["data"]) if images else b""
ok = data[:8] == b"\x89PNG\r\n\x1a\n"
width, height = struct.unpack(">II", data[16:24]) if ok else (0, 0)
print("%dx%d" % (width, height))')
  [ "$png" = "$size" ] || { echo "linux-desktop: screenshot $png, window $size" >&2; exit 1; }

  # A repeated get_app_state in one session answers as a fresh process does, and sees what another
  # process changed in between.
  /usr/bin/python3 "$top/tests/e2e/support/repeated-state.py" "$tactory" galculator 'toggle button 7 ' \
    '^	+[0-9]+ text Value: 7$'

  # An app that stops answering costs the time bound, not a hang.
  local started elapsed
  kill -STOP "$app"
  started=$(date +%s%N)
  local stopped
  stopped=$(timeout 30 "$tactory" snapshot galculator 2>&1 || true)
  elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
  kill -CONT "$app"
  echo "snapshot of a stopped app returned after $elapsed ms: $(head -n1 <<<"$stopped" | cut -c1-120)"
  [ "$elapsed" -lt 15000 ] || { echo "linux-desktop: the stopped app held the snapshot $elapsed ms" >&2; exit 1; }
  # Once it runs again it is read again at once: the answers it gives to what was queued while it
  # was stopped show that it runs, so it is no longer passed over as not answering.
  snapshot=$("$tactory" snapshot galculator 2>&1) || true
  grep -q "^App=galculator" <<<"$snapshot" ||
    { echo "linux-desktop: no snapshot right after the app runs again: $snapshot" >&2; exit 1; }
  session_down
}

# Without a session, the doctor's standard output is the summary alone; its standard error says
# which part is missing and how to fix it.
empty_runtime=$(mktemp -d)
summary=$(env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS XDG_RUNTIME_DIR="$empty_runtime" \
  timeout 20 "$tactory" doctor 2>"$empty_runtime/stderr" || true)
doctor=$(cat "$empty_runtime/stderr")
rm -rf "$empty_runtime"
[ "$summary" = "Permissions: accessibility=missing, screenRecording=missing" ] ||
  { echo "linux-desktop: the doctor printed more than the summary: $summary" >&2; exit 1; }
for part in "accessibility is missing" "screenRecording is missing" "DISPLAY is not set" \
    "DBUS_SESSION_BUS_ADDRESS is not set" "No accessibility bus"; do
  grep -q "$part" <<<"$doctor" || { echo "linux-desktop: the doctor does not say \"$part\": $doctor" >&2; exit 1; }
done

round "without a window manager"
round "with openbox" --wm
echo "linux-desktop: all passed"
