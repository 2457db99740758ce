#!/usr/bin/env bash
# Our permission windows on a headless desktop: each window is shown in its states and compared
# with its golden screenshot in tests/goldens/ (a small tolerance for text rendering); the panel
# program must end within a second of its parent's end. On the Linux desktop itself, the bare start
# keeps its window open while no other app is on the accessibility bus, Allow opens no browser and
# guides at once, and a forwarded doctor has the app agent show the window and returns at once.
#   tests/e2e/permission-windows.sh path/to/tactory
# The tactory in a build tree; the suite also installs that tree into a scratch prefix (cmake).
# TACTORY_UPDATE_GOLDENS=1 replaces the goldens with the captures; TACTORY_GOLDEN_OUTPUT_DIR keeps
# every capture there as well.
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=$(dirname "$tactory")
tests=$build/tests/tactory_tests
panel=$build/permission-panel/corvane-cu-permission-panel
top=$(cd "$(dirname "$0")/../.." && pwd)
goldens=$top/tests/goldens
for program in "$tests" "$panel"; do
  [ -x "$program" ] || { echo "permission-windows: $program is missing; build first" >&2; exit 1; }
done

source "$top/scripts/headless-session.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tactory-permission-windows.XXXXXX")
cleanup() { session_down; rm -rf -- "$scratch"; }
trap cleanup EXIT
# The windows are drawn with the suite's own fonts and settings, never the machine's or the user's:
# its font configuration (tests/fonts/fonts.conf, with its cache in the scratch folder) and no
# settings of the user's GTK.
export FONTCONFIG_FILE=$top/tests/fonts/fonts.conf XDG_CACHE_HOME=$scratch/cache XDG_CONFIG_HOME=$scratch/config
unset GTK_THEME GDK_SCALE GDK_DPI_SCALE

# compare NAME TITLE: the window titled TITLE against tests/goldens/NAME.png.
compare() {
  local name=$1 title=$2 output=""
  [ -n "${TACTORY_GOLDEN_OUTPUT_DIR:-}" ] && output=$TACTORY_GOLDEN_OUTPUT_DIR/$name.png
  TACTORY_GOLDEN_WINDOW=$title TACTORY_GOLDEN_PNG=$goldens/$name.png TACTORY_GOLDEN_OUTPUT=$output \
    "$tests" --gtest_brief=1 --gtest_filter='WindowGoldenLive.*' >"$scratch/compare.log" 2>&1 ||
    { cat "$scratch/compare.log" >&2; echo "permission-windows: $name differs from its golden" >&2; exit 1; }
  grep -q SKIPPED "$scratch/compare.log" && { echo "permission-windows: the comparison of $name was skipped" >&2; exit 1; }
  echo "ok $name"
}

stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
close_window() { /usr/bin/python3 "$top/tests/e2e/support/close-window.py" "$1"; }
buttons() { /usr/bin/python3 "$top/tests/e2e/support/buttons.py" "$1"; }
window_pid() { xprop -id "$(xwininfo -name "$1" | awk '/Window id:/ {print $4}')" _NET_WM_PID | awk '{print $3}'; }
# ended PID SECONDS: whether the process ends within that time.
ended() {
  local i
  for i in $(seq 1 $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

session_up --size 2560x1440
app=$scratch/Corvane.app
mkdir -p "$app/Contents"

echo "-- the panel program"
echo '{"accessibility": true}' >"$scratch/status.json"
"$panel" --app "$app" --mode onboarding --status-file "$scratch/status.json" >/dev/null 2>"$scratch/panel.err" &
onboarding=$!
session_wait_for_title "Enable Corvane Computer Use"
compare panel-onboarding "Enable Corvane Computer Use"
# The status watch sees the host's news within a tick: both cards done.
echo '{"accessibility": true, "screenRecording": true}' >"$scratch/status.json"
sleep 0.6
compare panel-onboarding-done "Enable Corvane Computer Use"
# Closing the window ends the program, cleanly.
close_window "Enable Corvane Computer Use"
ended "$onboarding" 2 || { stop "$onboarding"; echo "permission-windows: closing the panel's window did not end it" >&2; exit 1; }
wait "$onboarding" || { echo "permission-windows: the panel program ended with status $?" >&2; exit 1; }
if grep -q CRITICAL "$scratch/panel.err"; then
  echo "permission-windows: closing the panel's window: $(cat "$scratch/panel.err")" >&2
  exit 1
fi
echo "ok closing the panel's onboarding window ends the program without a GTK complaint"

"$panel" --app "$app" --mode accessory --pane ScreenCapture --title Work >/dev/null 2>&1 &
accessory=$!
session_wait_for_title "Corvane Permission Panel"
compare panel-accessory "Corvane Permission Panel"
stop "$accessory"

echo "-- the onboarding window of tactory"
# A simulated desktop answers the permission questions: accessibility missing, screenshots allowed,
# and a settings app that its settings links bring to the front, at the top left of the screen so
# that the panel docked under it stays clear of the centred onboarding window.
cat >"$scratch/missing.json" <<'JSON'
{
  "permissions": {"accessibility": false, "screenCapture": true},
  "displays": [{"frame": [0, 0, 2560, 1440], "visibleFrame": [0, 0, 2560, 1440]}],
  "apps": [
    {"pid": 9, "name": "System Settings", "bundleIdentifier": "com.apple.systempreferences",
     "windows": [{"number": 90, "frame": [20, 20, 600, 300]}]}
  ]
}
JSON
sed 's/"accessibility": false/"accessibility": true/' "$scratch/missing.json" >"$scratch/granted.json"
# Both granted: the bare start shows nothing and ends at once.
TACTORY_SIM_DESKTOP=$scratch/granted.json timeout 10 "$tactory" >/dev/null 2>&1 ||
  { echo "permission-windows: the bare start with both permissions did not end at once" >&2; exit 1; }
# The windows of this section are the command line's own, in-process.
export TACTORY_DISABLE_APP_AGENT_PROXY=1
TACTORY_SIM_DESKTOP=$scratch/missing.json "$tactory" >/dev/null 2>&1 &
onboarding=$!
session_wait_for_title "Tactory"
compare tactory-onboarding-allow "Tactory"
/usr/bin/python3 "$top/tests/e2e/support/press-button.py" "$onboarding" Allow
sleep 0.3
compare tactory-onboarding-guided "Tactory"
sleep 0.7
compare tactory-companion-panel "Tactory Permission Guide"
sleep 1
compare tactory-onboarding-restart "Tactory"
stop "$onboarding"
# The doctor with a missing permission prints the summary and opens the window too.
TACTORY_SIM_DESKTOP=$scratch/missing.json "$tactory" doctor >"$scratch/doctor.out" 2>&1 &
doctor=$!
session_wait_for_title "Tactory"
grep -q 'accessibility=missing, screenRecording=granted' "$scratch/doctor.out" ||
  { echo "permission-windows: doctor printed $(cat "$scratch/doctor.out")" >&2; exit 1; }
stop "$doctor"
echo "ok the bare start and the doctor open the onboarding window"

# Installed into a prefix, started through its bin/ link: the program finds its windows' module in
# the bundle it was installed with.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
TACTORY_SIM_DESKTOP=$scratch/missing.json "$scratch/prefix/bin/tactory" >"$scratch/installed.out" 2>&1 &
installed=$!
session_wait_for_title "Tactory" ||
  { echo "permission-windows: the installed program showed no window: $(cat "$scratch/installed.out")" >&2; exit 1; }
compare tactory-onboarding-allow "Tactory"
# Its icon is the app's own, drawn (a transparent corner), not a theme icon.
icon() { xprop -id "$(xwininfo -name Tactory | awk '/Window id:/ {print $4}')" -f _NET_WM_ICON 32c _NET_WM_ICON | head -n1 | cut -d, -f1-3; }
[ "$(icon)" = "_NET_WM_ICON(CARDINAL) = 256, 256, 0" ] || { echo "permission-windows: the window's icon: $(icon)" >&2; exit 1; }
stop "$installed"
echo "ok the installed program opens the onboarding window with the app's icon"
# A bundle that ships its icon image (opaque red here) has it as the windows' icon.
/usr/bin/python3 -c '
import sys, gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
image = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, 64, 64)
image.fill(0xff0000ff)
image.savev(sys.argv[1], "png", [], [])' "$scratch/prefix/lib/tactory/Tactory.app/Contents/Resources/CorvaneComputerUse.png"
TACTORY_SIM_DESKTOP=$scratch/missing.json "$scratch/prefix/bin/tactory" >/dev/null 2>&1 &
installed=$!
session_wait_for_title "Tactory"
[ "$(icon)" = "_NET_WM_ICON(CARDINAL) = 256, 256, 4294901760" ] ||
  { echo "permission-windows: the window's icon with the bundle's image: $(icon)" >&2; exit 1; }
stop "$installed"
echo "ok the bundle's icon image is the windows' icon"
unset TACTORY_DISABLE_APP_AGENT_PROXY

echo "-- the onboarding window through the app agent"
# A forwarded doctor prints the summary and returns at once; the agent shows the window, which
# stays when the command has ended, closes without ending the agent, and shows again when asked.
start=$(date +%s%N)
TACTORY_SIM_DESKTOP=$scratch/missing.json timeout 10 "$tactory" doctor >"$scratch/doctor.out" 2>&1 ||
  { echo "permission-windows: the forwarded doctor: $(cat "$scratch/doctor.out")" >&2; exit 1; }
took=$((($(date +%s%N) - start) / 1000000))
grep -q 'accessibility=missing, screenRecording=granted' "$scratch/doctor.out" ||
  { echo "permission-windows: the forwarded doctor printed $(cat "$scratch/doctor.out")" >&2; exit 1; }
session_wait_for_title "Tactory"
agent=$(window_pid "Tactory")
ps -o args= -p "$agent" | grep -q __tactory-app-agent ||
  { echo "permission-windows: the window belongs to $(ps -o args= -p "$agent"), not the agent" >&2; exit 1; }
echo "ok the forwarded doctor returned after $took ms, and the agent shows the window"
close_window "Tactory"
sleep 0.5
xwininfo -name "Tactory" >/dev/null 2>&1 && { echo "permission-windows: the agent's window did not close" >&2; exit 1; }
kill -0 "$agent" || { echo "permission-windows: closing the window ended the agent" >&2; exit 1; }
TACTORY_SIM_DESKTOP=$scratch/missing.json timeout 10 "$tactory" >/dev/null 2>&1 ||
  { echo "permission-windows: the forwarded bare start failed" >&2; exit 1; }
session_wait_for_title "Tactory"
[ "$(window_pid "Tactory")" = "$agent" ] || { echo "permission-windows: another process shows the window" >&2; exit 1; }
close_window "Tactory"
echo "ok closing the agent's window leaves the agent, and a bare start shows the window again"

echo "-- the onboarding window on the Linux desktop"
# No simulated desktop: the accessibility bus of this headless desktop lists no app but our own
# window. The window must stay until it is closed; Allow runs no xdg-open (the fake one on PATH
# records every call and takes 3 s) and the card is guided at once.
mkdir -p "$scratch/bin"
cat >"$scratch/bin/xdg-open" <<SH
#!/bin/sh
echo "\$*" >>"$scratch/xdg-open.calls"
sleep 3
SH
chmod +x "$scratch/bin/xdg-open"
cp "$scratch/bin/xdg-open" "$scratch/bin/gio"
PATH=$scratch/bin:$PATH TACTORY_DISABLE_APP_AGENT_PROXY=1 "$tactory" >/dev/null 2>"$scratch/linux.err" &
linux=$!
session_wait_for_title "Tactory"
sleep 1.5
kill -0 "$linux" 2>/dev/null || { echo "permission-windows: the bare start closed its own window: $(cat "$scratch/linux.err")" >&2; exit 1; }
buttons "$linux" | grep -qx Allow || { echo "permission-windows: no Allow button: $(buttons "$linux")" >&2; exit 1; }
/usr/bin/python3 "$top/tests/e2e/support/press-button.py" "$linux" Allow
sleep 0.5
if buttons "$linux" | grep -qx Allow; then
  echo "permission-windows: the card is not guided 0.5 s after Allow" >&2
  exit 1
fi
[ ! -e "$scratch/xdg-open.calls" ] || { echo "permission-windows: Allow ran xdg-open $(cat "$scratch/xdg-open.calls")" >&2; exit 1; }
kill -0 "$linux" 2>/dev/null || { echo "permission-windows: the window closed after Allow" >&2; exit 1; }
close_window "Tactory"
ended "$linux" 3 || { stop "$linux"; echo "permission-windows: closing the window did not end the bare start" >&2; exit 1; }
wait "$linux" || { echo "permission-windows: the bare start ended with status $?" >&2; exit 1; }
grep -q CRITICAL "$scratch/linux.err" && { echo "permission-windows: $(cat "$scratch/linux.err")" >&2; exit 1; }
[ ! -e "$scratch/xdg-open.calls" ] || { echo "permission-windows: Allow ran xdg-open $(cat "$scratch/xdg-open.calls")" >&2; exit 1; }
echo "ok the bare start keeps its window until it is closed, and Allow guides at once without a browser"

# Docked under a settings window (a stand-in with GNOME Settings' window class): 800 × 500 at
# (100, 100) on the 2560 × 1440 screen, so the panel's top-left corner is at (350, 594), 6 points
# over the window's bottom edge, centred under the part right of the sidebar.
/usr/bin/python3 -c '
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Settings")
window.set_wmclass("gnome-control-center", "Gnome-control-center")
window.set_default_size(800, 500)
window.move(100, 100)
window.show_all()
Gtk.main()' >/dev/null 2>&1 &
settings=$!
session_wait_for_title "Settings"
"$panel" --app "$app" --mode accessory >/dev/null 2>&1 &
docked=$!
session_wait_for_title "Corvane Permission Panel"
position=$(xwininfo -name "Corvane Permission Panel" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x "," y}')
[ "$position" = "350,594" ] || { echo "permission-windows: the docked panel is at $position, not 350,594" >&2; exit 1; }
echo "ok the panel docks under the settings window"
stop "$docked"
stop "$settings"

# The parent watch: the panel ends within a second of its parent.
sleep 60 &
parent=$!
"$panel" --app "$app" --mode accessory --parent-pid "$parent" >/dev/null 2>&1 &
watcher=$!
session_wait_for_title "Corvane Permission Panel"
kill "$parent"
ended=""
for i in $(seq 1 10); do
  if ! kill -0 "$watcher" 2>/dev/null; then ended=yes; break; fi
  sleep 0.1
done
[ -n "$ended" ] || { stop "$watcher"; echo "permission-windows: the panel outlived its parent by a second" >&2; exit 1; }
wait "$watcher" 2>/dev/null || true
echo "ok the panel ends with its parent"
echo "permission-windows: all passed"
