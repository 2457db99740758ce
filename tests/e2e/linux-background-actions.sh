#!/usr/bin/env bash
# Real apps driven in the background on a headless desktop with a window manager, each step
# through `tactory mcp` by element index from a fresh get_app_state: galculator (GTK 3) and
# gnome-calculator (GTK 4) add 7 and 2, speedcrunch (Qt 5) computes 6*7 and opens a menu,
# gtk3-widget-factory toggles a check button, sets a slider, chooses a combo box item, types into
# an entry, scrolls and selects in a list. A window of the user's own stays active throughout.
# Around every action the pointer, the focused X window, _NET_ACTIVE_WINDOW and the CLIPBOARD and
# PRIMARY owners are read: in the default configuration none may change; with
# TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS on, only the calls the logic sends down the global path
# may, the pointer comes back, and the suite says which calls they were.
#   tests/e2e/linux-background-actions.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
for app in galculator gnome-calculator speedcrunch gtk3-widget-factory xwininfo; do
  command -v "$app" >/dev/null || { echo "linux-background-actions: $app is missing; run scripts/install-deps" >&2; exit 1; }
done

source "$top/scripts/headless-session.sh"
source "$top/tests/e2e/support/user_window.sh"

round() {
  local mode=$1
  echo "-- $mode configuration"
  session_up --wm
  session_start galculator
  session_wait_for_window galculator
  session_start gnome-calculator
  session_wait_for_window gnome-calculator
  session_start speedcrunch
  session_wait_for_window speedcrunch
  session_start gtk3-widget-factory
  session_wait_for_window gtk3-widget-factory
  user_window
  /usr/bin/python3 "$top/tests/e2e/support/background_actions.py" "$tactory" "$mode"
  session_down
}

round default
round global
echo "linux-background-actions: all passed"
