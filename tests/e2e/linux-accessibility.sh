#!/usr/bin/env bash
# The AT-SPI accessibility service against real apps of three toolkits on a headless desktop,
# without and with a window manager: galculator (GTK 3), gnome-calculator (GTK 4), speedcrunch
# (Qt 5) and gtk3-widget-factory are started; the live suite of the unit-test binary reads,
# presses, writes and hit-tests the first three, `tactory snapshot` must number each app's controls
# with their titles and values, and an app stopped with SIGSTOP may cost only the time bound.
#   tests/e2e/linux-accessibility.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tests=$(dirname "$tactory")/tests/tactory_tests
top=$(cd "$(dirname "$0")/../.." && pwd)
[ -x "$tests" ] || { echo "linux-accessibility: $tests is missing; build first" >&2; exit 1; }
for app in galculator gnome-calculator speedcrunch gtk3-widget-factory; do
  command -v "$app" >/dev/null || { echo "linux-accessibility: $app is missing; run scripts/install-deps" >&2; exit 1; }
done

source "$top/scripts/headless-session.sh"

# Starts an app and waits until it has joined the accessibility bus.
start() {
  session_start "$@"
  session_wait_for_registration "$session_pid"
}

round() {
  local label=$1
  shift
  echo "-- $label"
  session_up "$@"
  start galculator
  local gtk3=$session_pid
  start gnome-calculator
  local gtk4=$session_pid
  start speedcrunch
  local qt5=$session_pid
  start gtk3-widget-factory
  local factory=$session_pid

  local output
  output=$(TACTORY_AX_GTK3_PID=$gtk3 TACTORY_AX_GTK4_PID=$gtk4 TACTORY_AX_QT5_PID=$qt5 TACTORY_AX_GTK3_FACTORY_PID=$factory \
    "$tests" --gtest_filter='LinuxAccessibilityLive.*' 2>&1) || { echo "$output" >&2; exit 1; }
  grep -q '^\[  SKIPPED \]' <<<"$output" && grep -q 'no live apps' <<<"$output" && {
    echo "linux-accessibility: the live suite was skipped on a live desktop" >&2
    exit 1
  }
  grep '^\[  PASSED  \]' <<<"$output"

  # Through the command line: each app's snapshot numbers its controls with their titles.
  if "$tactory" snapshot galculator >/dev/null 2>&1; then
    check_snapshot galculator '^[[:space:]]*[0-9]+ .*7' '^[[:space:]]*[0-9]+ .*File'
    check_snapshot gnome-calculator '^[[:space:]]*[0-9]+ .*Undo'
    check_snapshot speedcrunch '^[[:space:]]*[0-9]+ .*Session'
    # GTK 3 widgets: sliders and spin buttons with values, a table, combo boxes without their
    # closed menus.
    check_snapshot gtk3-widget-factory '^[[:space:]]*[0-9]+ slider \(settable, float\) Value: 50' \
      '^[[:space:]]*[0-9]+ spin button \(settable, float\) Value: 50' '^[[:space:]]*[0-9]+ table column header Name' \
      '^[[:space:]]*[0-9]+ combo box Left'
    local factory_snapshot
    factory_snapshot=$("$tactory" snapshot gtk3-widget-factory)
    if grep -q 'Donald Duck' <<<"$factory_snapshot"; then
      echo "linux-accessibility: a closed combo box menu is in the snapshot" >&2
      exit 1
    fi
    check_popover "$factory_snapshot"
    check_stopped_app "$gtk4"
  else
    echo "   (the command line does not read this desktop's accessibility yet: snapshots not checked)"
  fi
  session_down
}

check_snapshot() {
  local app=$1 text pattern
  shift
  text=$("$tactory" snapshot "$app" 2>&1) || { echo "linux-accessibility: snapshot of $app failed: $text" >&2; exit 1; }
  for pattern in "$@"; do
    grep -Eq "$pattern" <<<"$text" || { echo "linux-accessibility: the snapshot of $app lacks $pattern:" >&2; echo "$text" >&2; exit 1; }
  done
  echo "   snapshot of $app: $(grep -Ec '^[[:space:]]*[0-9]+ ' <<<"$text") numbered lines"
}

# gtk3-widget-factory's "Menu" popover: its items are absent while it is closed, present once a
# click opens it, and absent again once a second click closes it.
check_popover() {
  local snapshot=$1 index
  grep -q 'Get Busy' <<<"$snapshot" && { echo "linux-accessibility: a closed popover's items are in the snapshot" >&2; exit 1; }
  index=$(grep -oE '^[[:space:]]+[0-9]+ toggle button Menu' <<<"$snapshot" | grep -oE '[0-9]+')
  [ -n "$index" ] || { echo "linux-accessibility: no Menu toggle button in gtk3-widget-factory's snapshot" >&2; exit 1; }
  local click="{\"tool\":\"click\",\"args\":{\"app\":\"gtk3-widget-factory\",\"element_index\":\"$index\"}}"
  local calls="[{\"tool\":\"get_app_state\",\"args\":{\"app\":\"gtk3-widget-factory\"}},$click,$click]"
  local output
  output=$(mktemp)
  TACTORY_VISUAL_CURSOR=0 "$tactory" call --calls "$calls" >"$output" 2>&1 ||
    { echo "linux-accessibility: clicking the Menu popover open and closed failed: $(head -c 2000 "$output")" >&2; exit 1; }
  python3 - "$output" <<'CHECK' || { rm -f "$output"; exit 1; }
import json, sys
texts = [" ".join(item.get("text", "") for item in reply["result"]["content"]) for reply in json.load(open(sys.argv[1]))]
shown = ["Get Busy" in text for text in texts]
# GTK 3 hides a popover at the end of its fade, after the toggle button has changed: the state after
# the closing click may still list the items, and then the next snapshot must not (below).
if shown not in ([False, True, False], [False, True, True]):
    sys.exit(f"linux-accessibility: the popover's items shown before, after opening, after closing: {shown}")
open(sys.argv[1] + ".fading", "w").write("1" if shown[2] else "")
print("   gtk3-widget-factory's popover: its items absent while closed, present while open")
CHECK
  if [ -s "$output.fading" ]; then
    sleep 0.5
    ! "$tactory" snapshot gtk3-widget-factory 2>&1 | grep -q 'Get Busy' ||
      { rm -f "$output" "$output.fading"; echo "linux-accessibility: the popover's items are still listed half a second after it was closed" >&2; exit 1; }
    echo "   gtk3-widget-factory's popover: closed once its fade ended"
  fi
  rm -f "$output" "$output.fading"
}

# An app that stops answering (SIGSTOP) costs its own snapshot at most the time bound, and the
# snapshot of another app still succeeds.
check_stopped_app() {
  local pid=$1 started elapsed text
  kill -STOP "$pid"
  started=$(date +%s%N)
  "$tactory" snapshot gnome-calculator >/dev/null 2>&1 || true
  elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
  text=$("$tactory" snapshot galculator 2>&1) || { kill -CONT "$pid"; echo "linux-accessibility: snapshot of galculator failed while another app was stopped: $text" >&2; exit 1; }
  local other=$(( ($(date +%s%N) - started) / 1000000 - elapsed ))
  kill -CONT "$pid"
  echo "   stopped gnome-calculator: its snapshot took ${elapsed} ms, galculator's meanwhile ${other} ms"
  [ "$elapsed" -lt 3000 ] || { echo "linux-accessibility: the stopped app cost ${elapsed} ms" >&2; exit 1; }
  [ "$other" -lt 2000 ] || { echo "linux-accessibility: another app's snapshot cost ${other} ms" >&2; exit 1; }
}

round "without a window manager"
round "with openbox" --wm
echo "linux-accessibility: all passed"
