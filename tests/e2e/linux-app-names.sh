#!/usr/bin/env bash
# Real apps found by the names list_apps prints, on a headless desktop with a window manager and a
# plain window of the user's holding the focus: galculator (GTK 3), a Tk app without _NET_WM_PID
# or accessibility tree, LibreOffice Writer showing its tip-of-the-day dialog, and a LibreOffice
# spreadsheet showing only its import dialog (asked for as libreoffice-calc). Through one
# `tactory mcp` session in the default configuration, get_app_state of each row's identifier and
# name answers that running app and starts nothing; the Tk app is named as having no accessibility
# tree at once; a stopped galculator is reported as not answering, and nothing is activated. Around
# every call the pointer, the focused and the active window and both selection owners are read.
# An app that is not installed is skipped with a message.
#   tests/e2e/linux-app-names.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
for tool in galculator xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "linux-app-names: $tool is missing; run scripts/install-deps" >&2; exit 1; }
done

source "$top/scripts/headless-session.sh"

work=$(mktemp -d)
cleanup() { session_down; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/data/applications" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"

apps=(galculator)
session_up --wm
# Installed apps are looked up in a data folder of the suite's own beside the system's.
export XDG_DATA_HOME=$work/data XDG_DATA_DIRS=/usr/share
session_start galculator
session_wait_for_window galculator

if /usr/bin/python3 -c "import tkinter" 2>/dev/null; then
  cat >"$work/data/applications/tk-notes.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Tk Notes
Exec=/usr/bin/python3 $top/tests/e2e/fixtures/tk-notes.py
StartupWMClass=TkNotes
ENTRY
  session_start /usr/bin/python3 "$top/tests/e2e/fixtures/tk-notes.py"
  session_wait_for_title "Tk Notes"
  apps+=(tk-notes)
else
  echo "linux-app-names: skipping the Tk app: python3-tk is not installed"
fi

if command -v libreoffice >/dev/null && [ -f /usr/share/applications/libreoffice-writer.desktop ]; then
  # A profile of its own, so the user's LibreOffice is never touched.
  session_start env HOME="$work/home" libreoffice --writer --norestore
  # A first start makes its profile: up to a minute.
  for i in $(seq 1 6); do session_wait_for_window libreoffice-writer 2>/dev/null && break; done
  session_wait_for_window libreoffice-writer
  apps+=(libreoffice-writer)
else
  echo "linux-app-names: skipping LibreOffice Writer: libreoffice-writer is not installed"
fi

if command -v libreoffice >/dev/null && [ -f /usr/share/applications/libreoffice-calc.desktop ] &&
   [ -e /usr/lib/libreoffice/program/libsclo.so ]; then
  # A second instance with a profile of its own, stopped at the text import dialog of a CSV file.
  mkdir -p "$work/calc-home"
  printf 'a,b\n1,2\n' >"$work/data.csv"
  session_start env HOME="$work/calc-home" libreoffice --calc --norestore "$work/data.csv"
  for i in $(seq 1 6); do session_wait_for_title "Text Import - [data.csv]" 2>/dev/null && break; done
  session_wait_for_title "Text Import - [data.csv]"
  apps+=(libreoffice-calc)
else
  echo "linux-app-names: skipping the spreadsheet's import dialog: libreoffice-calc is not installed"
fi

# The user's own window, started last so that it holds the focus, with both selections.
session_start /usr/bin/python3 "$top/tests/e2e/support/user_window.py"
session_wait_for_title user-window

TACTORY_DISABLE_APP_AGENT_PROXY=1 TACTORY_VISUAL_CURSOR=0 XDG_RUNTIME_DIR=$work/runtime \
  /usr/bin/python3 "$top/tests/e2e/support/app_names.py" "$tactory" "${apps[@]}"
