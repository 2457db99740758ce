#!/usr/bin/env bash
# Real apps of everyday use driven through `tactory mcp` on a headless desktop with a window
# manager, a plain window of the user's holding the focus and both selections: GTK 3 (galculator,
# Mousepad), GTK 4 (gnome-calculator, Text Editor), Qt 5 (SpeedCrunch, FeatherPad), a file manager
# (Thunar), a settings panel (Xfce's Appearance), a Tk app without accessibility (tkcon) and, when
# installed, LibreOffice Calc and Writer, firefox-esr and Chromium. Each app gets a short task by
# element index and by screenshot point; every effect is read back outside Tactory (pyatspi,
# xprop, the app's files and settings), and around every call the pointer, the focused and active
# window and the CLIPBOARD and PRIMARY owners are read. The outcome is a matrix app x tool (works,
# not delivered, wrong, hang); the suite fails when a cell reads wrong or hang. Apps that are not
# installed are skipped with a message; TACTORY_COMPAT_APPS=galculator,thunar runs only those.
#   tests/e2e/compat-apps.sh path/to/tactory [matrix.md]
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
matrix=${2:+$(cd "$(dirname "$2")" && pwd)/$(basename "$2")}
for tool in xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "compat-apps: $tool is missing; run scripts/install-deps" >&2; exit 1; }
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "compat-apps: python3-pyatspi is missing; run scripts/install-deps" >&2; exit 1; }

source "$top/scripts/headless-session.sh"

work=$(mktemp -d)
cleanup() { session_down; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/runtime" "$work/files" "$work/home"
chmod 700 "$work/runtime"
# A home of the suite's own: the apps' settings, sessions and recent files never touch the user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share

session_up --wm
TACTORY_DISABLE_APP_AGENT_PROXY=1 TACTORY_VISUAL_CURSOR=0 XDG_RUNTIME_DIR=$work/runtime \
  /usr/bin/python3 "$top/tests/e2e/support/compat_apps.py" "$tactory" "$work/files" ${matrix:+"$matrix"}
