#!/usr/bin/env bash
# `tactory snapshot` of a real GTK 3 app against a node-by-node dump of the same app with Debian's
# pyatspi, in one run on a headless desktop. The app is bench/fixtures/many-widgets.py with about
# 1200 accessible objects in its window (ROWS, default 170), then gtk3-widget-factory.
#   bench/linux-snapshot-vs-pyatspi.sh path/to/tactory [ROWS]
# Prints the wall time and peak resident memory of each snapshot, the pyatspi dump's time (median of
# three), the ratio, and the accessibility service's own figures (bench/LinuxSnapshot_bench).
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
rows=${2:-170}
bench=$(dirname "$tactory")/bench/LinuxSnapshot_bench
top=$(cd "$(dirname "$0")/.." && pwd)
runs=5

source "$top/scripts/headless-session.sh"
session_up
state=$session_state

# Median of the numbers on standard input.
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

measure() {
  local label=$1 name=$2 i lines seconds kilobytes pyatspi
  lines=$("$tactory" snapshot "$name" | grep -Ec '^[[:space:]]*[0-9]+ ')
  : >"$state/times"
  : >"$state/memory"
  for i in $(seq 1 $runs); do
    /usr/bin/time -f '%e %M' -o "$state/one" "$tactory" snapshot "$name" >/dev/null
    read -r seconds kilobytes <"$state/one"
    echo "$seconds" >>"$state/times"
    echo "$kilobytes" >>"$state/memory"
  done
  seconds=$(median <"$state/times")
  kilobytes=$(sort -n "$state/memory" | tail -1)
  : >"$state/pyatspi"
  for i in 1 2 3; do
    pyatspi=$(/usr/bin/python3 "$top/bench/fixtures/pyatspi-dump.py" "$app")
    echo "${pyatspi##*ms=}" >>"$state/pyatspi"
  done
  local pyms
  pyms=$(median <"$state/pyatspi")
  echo "$label: tactory snapshot ${seconds}s for $lines numbered lines (median of $runs, whole process), peak RSS $((kilobytes / 1024)) MB"
  local nodes=${pyatspi#pyatspi nodes=}
  echo "$label: pyatspi node-by-node dump of ${nodes%% *} objects ${pyms} ms (median of 3)"
  awk -v a="$pyms" -v b="$seconds" 'BEGIN {printf "   the pyatspi dump takes %.1f times as long as the whole snapshot\n", a / (b * 1000)}'
  if [ -x "$bench" ]; then
    TACTORY_BENCH_APP_PID=$app "$bench" --benchmark_filter=Bulk 2>/dev/null | grep '^BM_' | sed 's/^/   service: /'
  fi
}

session_start /usr/bin/python3 "$top/bench/fixtures/many-widgets.py" "$rows"
app=$session_pid
session_wait_for_registration "$app"
sleep 0.5
measure "many-widgets ($rows rows)" python3.11
kill "$app"; wait "$app" 2>/dev/null || true

session_start gtk3-widget-factory
app=$session_pid
session_wait_for_registration "$app"
sleep 0.5
measure "gtk3-widget-factory" gtk3-widget-factory
