#!/usr/bin/env bash
# One table, in one run on a headless desktop, for each app (gtk3-widget-factory's first and third
# pages, galculator, gnome-calculator, speedcrunch, firefox-esr when installed):
#   snapshot   `tactory snapshot APP`, the whole process (median of $runs)
#   floor      the calls that snapshot made, recorded on the accessibility bus with dbus-monitor and
#              replayed by bench/floor/atspi-replay-floor (plain libdbus, one connection, the cache
#              call then the rest in one pipelined batch), the whole process, interleaved with the
#              snapshots (median of $runs)
#   pyatspi    bench/fixtures/pyatspi-shown-dump.py, a node-by-node dump of the same facts (median of 3)
#   repeated   get_app_state repeated in one `tactory mcp` session (median of the calls after the first)
#   click own  a click by element index in one session, call to result, less its 0.15 s pause
#              (median of 11; the digit 7 of galculator and gnome-calculator: speedcrunch shows no keypad)
#   bench/linux-speed-table.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
floor=$(dirname "$tactory")/bench/atspi-replay-floor
top=$(cd "$(dirname "$0")/.." && pwd)
runs=11
export TACTORY_DISABLE_APP_AGENT_PROXY=1 TACTORY_VISUAL_CURSOR=0

source "$top/scripts/headless-session.sh"
session_up --wm
state=$session_state

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Milliseconds of one whole process.
milliseconds_of() {
  local start=$EPOCHREALTIME end
  "$@" >/dev/null 2>&1 || true
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f\n", (b - a) * 1000}'
}

# The calls one snapshot of the app makes to it, as atspi-replay-floor reads them.
record_calls() {
  local name=$1 monitor bus
  dbus-monitor --address "$AT_SPI_BUS_ADDRESS" --monitor >"$state/monitor" 2>/dev/null &
  monitor=$!
  sleep 0.5
  "$tactory" snapshot "$name" >/dev/null 2>&1 || true
  sleep 0.5
  kill "$monitor"
  wait "$monitor" 2>/dev/null || true
  bus=$(session_bus_of "$2")
  /usr/bin/python3 "$top/bench/floor/recorded-calls.py" "$bus" <"$state/monitor" >"$state/calls"
}

row() {
  local label=$1 name=$2 pid=$3 click=${4:-} i snapshot floor_ms pyatspi repeated own
  record_calls "$name" "$pid"
  : >"$state/snapshots"
  : >"$state/floors"
  for i in $(seq 1 $runs); do
    milliseconds_of "$tactory" snapshot "$name" >>"$state/snapshots"
    milliseconds_of "$floor" "$AT_SPI_BUS_ADDRESS" "$state/calls" >>"$state/floors"
  done
  snapshot=$(median <"$state/snapshots")
  floor_ms=$(median <"$state/floors")
  : >"$state/pyatspi"
  for i in 1 2 3; do
    pyatspi=$(timeout 120 /usr/bin/python3 "$top/bench/fixtures/pyatspi-shown-dump.py" "$pid" 2>/dev/null) || pyatspi="ms=-"
    echo "${pyatspi##*ms=}" >>"$state/pyatspi"
  done
  pyatspi=$(median <"$state/pyatspi")
  repeated=$(/usr/bin/python3 "$top/bench/floor/repeated-app-state.py" "$tactory" "$name" 8 |
    sed -n 's/.*then median \([0-9.]*\) ms.*/\1/p')
  own=-
  if [ -n "$click" ]; then own=$(/usr/bin/python3 "$top/bench/floor/click-own-work.py" "$tactory" "$name" "$click" 11); fi
  printf '%-30s %9s %9s %6s %10s %9s %9s  %s calls\n' "$label" "$snapshot" "$floor_ms" \
    "$(awk -v a="$snapshot" -v b="$floor_ms" 'BEGIN {printf "%.2f", a / b}')" "$pyatspi" "${repeated:--}" "$own" \
    "$(wc -l <"$state/calls")"
}

start_app() {
  session_start "$@"
  session_wait_for_registration "$session_pid"
  session_first_contact "$session_pid"
  sleep 1
}

stop_app() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

echo "milliseconds on $DISPLAY; snapshot and floor whole processes, interleaved, medians of $runs"
printf '%-30s %9s %9s %6s %10s %9s %9s\n' app snapshot floor ratio pyatspi repeated "click own"

start_app gtk3-widget-factory
app=$session_pid
row "gtk3-widget-factory, page 1" gtk3-widget-factory "$app"
page=$("$tactory" snapshot gtk3-widget-factory | awk '/^[[:space:]]*[0-9]+ radio button Page 3/ && !found { print $1; found = 1 }')
"$tactory" call --calls "[{\"tool\":\"get_app_state\",\"args\":{\"app\":\"gtk3-widget-factory\"}},
  {\"tool\":\"click\",\"args\":{\"app\":\"gtk3-widget-factory\",\"element_index\":\"$page\"}}]" --sleep 0 >/dev/null
sleep 0.5
row "gtk3-widget-factory, page 3" gtk3-widget-factory "$app"
stop_app "$app"

for app_row in "galculator (GTK 3)|galculator|galculator|button 7( |$)" \
  "gnome-calculator (GTK 4)|gnome-calculator|gnome-calculator|button 7( |$)" \
  "speedcrunch (Qt 5)|speedcrunch|speedcrunch|"; do
  IFS='|' read -r label name program click <<<"$app_row"
  if ! command -v "$program" >/dev/null 2>&1; then printf '%-30s (not installed: skipped)\n' "$label"; continue; fi
  start_app "$program"
  app=$session_pid
  row "$label" "$name" "$app" "$click"
  stop_app "$app"
done

if command -v firefox-esr >/dev/null 2>&1; then
  profile=$state/firefox-profile
  session_firefox_profile "$profile"
  HOME=$state GNOME_ACCESSIBILITY=1 session_start firefox-esr --no-remote --profile "$profile" \
    "file://$top/tests/e2e/fixtures/pages/controls.html"
  app=$session_pid
  session_wait_for_title "Controls page — Mozilla Firefox" 60
  session_wait_for_registration "$app"
  session_first_contact "$app"
  sleep 2
  row "firefox-esr (Gecko)" firefox-esr "$app"
  stop_app "$app"
else
  printf '%-30s (not installed: skipped)\n' "firefox-esr (Gecko)"
fi
