#!/usr/bin/env bash
# Our permission windows on a headless desktop: each window is shown in its states and compared
# with its golden screenshot in tests/goldens/ (a small tolerance for text rendering); the panel
# program must end within a second of its parent's end.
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

session_up --size 2560x1440
app=$scratch/Corvane.app
mkdir -p "$app/Contents"

echo "-- the panel program"
echo '{"accessibility": true}' >"$scratch/status.json"
"$panel" --app "$app" --mode onboarding --status-file "$scratch/status.json" >/dev/null 2>&1 &
onboarding=$!
session_wait_for_title "Enable Corvane Computer Use"
compare panel-onboarding "Enable Corvane Computer Use"
# The status watch sees the host's news within a tick: both cards done.
echo '{"accessibility": true, "screenRecording": true}' >"$scratch/status.json"
sleep 0.6
compare panel-onboarding-done "Enable Corvane Computer Use"
stop "$onboarding"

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
stop "$installed"
echo "ok the installed program opens the onboarding window"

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
