#!/usr/bin/env bash
# `tactory snapshot` of each app on a headless desktop, side by side with a pyatspi dump of the
# same facts (bench/fixtures/pyatspi-shown-dump.py: the objects the snapshot goes into, the part on
# screen of those with too many children), in one run: the wall time of the whole process (median
# of $runs), its peak resident memory (the largest), the numbered lines and notes, and the dump's
# objects and time (median of three). The apps: tests/e2e/fixtures/big-trees.py (10,000 labels,
# 50,000 rows, 10,000 list box rows), gtk3-widget-factory, galculator, gnome-calculator, speedcrunch, firefox-esr (a local
# page) and LibreOffice Calc (a sheet of 2000 rows); one that is not installed is skipped. For the
# sheet, also the app's resident memory and the time of 20 questions to it before and after.
#   bench/linux-app-snapshots.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
fixtures=$top/tests/e2e/fixtures
runs=5
export TACTORY_DISABLE_APP_AGENT_PROXY=1

source "$top/scripts/headless-session.sh"
session_up --wm
state=$session_state

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Prints one line: the snapshot's figures and the dump's, for the app named $2 in process $3.
measure() {
  local label=$1 name=$2 pid=$3 i start end seconds kilobytes
  "$tactory" snapshot "$name" >"$state/snapshot" 2>&1 || true
  : >"$state/times"
  : >"$state/memory"
  for i in $(seq 1 $runs); do
    start=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$state/one" "$tactory" snapshot "$name" >"$state/snapshot" 2>&1 || true
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}' >>"$state/times"
    tail -1 "$state/one" >>"$state/memory"
  done
  seconds=$(median <"$state/times")
  kilobytes=$(sort -n "$state/memory" | tail -1)
  local lines notes
  lines=$(grep -Ec '^[[:space:]]*[0-9]+ ' "$state/snapshot" || true)
  notes=$(grep -c '^Note: ' "$state/snapshot" || true)
  : >"$state/pyatspi"
  local dump="" nodes="-"
  for i in 1 2 3; do
    dump=$(timeout 120 /usr/bin/python3 "$top/bench/fixtures/pyatspi-shown-dump.py" "$pid" 2>/dev/null) || dump="pyatspi nodes=- ms=120000"
    echo "${dump##*ms=}" >>"$state/pyatspi"
  done
  nodes=${dump#pyatspi nodes=}
  printf '%-28s tactory %6.3f s %5d MB %5d lines %2d notes | pyatspi %5s objects %8.1f ms\n' "$label" "$seconds" \
    $((kilobytes / 1024)) "$lines" "$notes" "${nodes%% *}" "$(median <"$state/pyatspi")"
}

start_and_measure() {
  local label=$1 name=$2 title=$3
  shift 3
  command -v "$1" >/dev/null 2>&1 || { printf '%-28s (not installed: skipped)\n' "$label"; return 0; }
  session_start "$@"
  local pid=$session_pid
  if [ -n "$title" ]; then session_wait_for_title "$title" 60; fi
  session_wait_for_registration "$pid"
  session_first_contact "$pid"
  sleep 1
  measure "$label" "$name" "$pid"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

echo "whole processes on $DISPLAY; tactory: median of $runs, peak RSS the largest; pyatspi: median of 3"
start_and_measure "10,000 labels (GTK 3)" python3.11 "Big labels" /usr/bin/python3 "$fixtures/big-trees.py" labels 10000
start_and_measure "50,000 rows (GTK 3)" python3.11 "Big list" /usr/bin/python3 "$fixtures/big-trees.py" list 50000
start_and_measure "10,000 list box rows (GTK 3)" python3.11 "Big rows" /usr/bin/python3 "$fixtures/big-trees.py" rows 10000
start_and_measure "gtk3-widget-factory" gtk3-widget-factory "" gtk3-widget-factory
start_and_measure "galculator (GTK 3)" galculator "" galculator
start_and_measure "gnome-calculator (GTK 4)" gnome-calculator "" gnome-calculator
start_and_measure "speedcrunch (Qt 5)" speedcrunch "" speedcrunch

if command -v firefox-esr >/dev/null 2>&1; then
  profile=$state/firefox-profile
  session_firefox_profile "$profile"
  HOME=$state GNOME_ACCESSIBILITY=1 start_and_measure "firefox-esr (Gecko)" firefox-esr "Controls page — Mozilla Firefox" \
    firefox-esr --no-remote --profile "$profile" "file://$fixtures/pages/controls.html"
else
  printf '%-28s (not installed: skipped)\n' "firefox-esr (Gecko)"
fi

if command -v libreoffice >/dev/null 2>&1; then
  mkdir -m 700 "$state/office-home"
  /usr/bin/python3 "$fixtures/sheet.py" "$state/data.fods" 2000 12
  HOME=$state/office-home session_start libreoffice --calc --norestore --nologo --nofirststartwizard "$state/data.fods"
  session_wait_for_title "data.fods - LibreOffice Calc" 60
  children=$(ps -o pid= --ppid "$session_pid" || true)
  office=$(awk 'NR == 1 { print $1 }' <<<"$children")
  session_pids+=("$office")
  session_wait_for_registration "$office"
  sleep 2
  bus=$(session_bus_of "$office")
  questions() {
    local started i
    started=$(date +%s%N)
    for i in $(seq 1 20); do
      gdbus call --address "$AT_SPI_BUS_ADDRESS" --dest "$bus" --object-path /org/a11y/atspi/accessible/root \
        --method org.a11y.atspi.Accessible.GetRole --timeout 5 >/dev/null
    done
    echo $(( ($(date +%s%N) - started) / 1000000 ))
  }
  rss_before=$(ps -o rss= -p "$office")
  ms_before=$(questions)
  # The snapshot alone first: the dump below asks for cells of its own.
  call='{"tool":"get_app_state","args":{"app":"LibreOffice Calc"}}'
  "$tactory" call --calls "[$call,$call,$call,$call,$call]" --sleep 0 >/dev/null 2>&1 || true
  rss_session=$(ps -o rss= -p "$office")
  ms_session=$(questions)
  measure "LibreOffice Calc (VCL)" "LibreOffice Calc" "$office"
  echo "   the sheet's app: RSS $((rss_before / 1024)) MB before, $((rss_session / 1024)) MB after five get_app_state in one process;" \
    "20 questions ${ms_before} ms before, ${ms_session} ms after"
else
  printf '%-28s (not installed: skipped)\n' "LibreOffice Calc (VCL)"
fi
