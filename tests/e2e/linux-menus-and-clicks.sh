#!/usr/bin/env bash
# Menus, page tabs, table cells, clicks by screenshot point and the state after a click, on real
# apps of a headless desktop with a window manager, through `tactory mcp` in the default
# configuration, while a window of the user's own stays active:
# - gtk3-widget-factory's menu bar (GTK 3) and speedcrunch's (Qt 5): a menu opened by a click is
#   listed, a submenu inside it, Escape closes one level at a time, an item is performed, and
#   another client can grab the keyboard all along; gnome-calculator's menu button (GTK 4) opens
#   its popover, which Escape closes, and so does the turn-ended notification;
# - a page tab is selected and a table cell's row chosen, with no window opened;
# - a click by screenshot point into speedcrunch's editor is followed by typing there, a scroll
#   inside gtk3-demo's notebook page moves its text view;
# - the state after each of 20 clicks on gnome-calculator's digits shows its display, with the
#   software cursor off and on.
# Every effect is read back from AT-SPI by a process of its own; around every call the pointer,
# the focused X window, _NET_ACTIVE_WINDOW and the CLIPBOARD and PRIMARY owners must not change.
#   tests/e2e/linux-menus-and-clicks.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
for app in galculator gnome-calculator speedcrunch gtk3-widget-factory gtk3-demo xwininfo xprop; do
  command -v "$app" >/dev/null || { echo "linux-menus-and-clicks: $app is missing; run scripts/install-deps" >&2; exit 1; }
done

source "$top/scripts/headless-session.sh"
source "$top/tests/e2e/support/user_window.sh"

session_up --wm
export TACTORY_DISABLE_APP_AGENT_PROXY=1
for app in galculator gnome-calculator speedcrunch gtk3-widget-factory gtk3-demo; do
  session_start "$app"
  session_wait_for_window "$app"
done
user_window
/usr/bin/python3 "$top/tests/e2e/support/menus_and_clicks.py" "$tactory"
session_down
echo "linux-menus-and-clicks: all passed"
