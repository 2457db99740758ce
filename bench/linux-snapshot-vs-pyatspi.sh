#!/usr/bin/env bash
# `tactory snapshot` of a real GTK 3 app side by side with a node-by-node dump of the same app with
# Debian's pyatspi and with the replay floor, in one run on a headless desktop. The app is
# bench/fixtures/many-widgets.py with about 1200 accessible objects in its window (ROWS, default
# 170), then gtk3-widget-factory (its window of 1366x741).
#   bench/linux-snapshot-vs-pyatspi.sh path/to/tactory [ROWS]
# The floor: the calls one snapshot made to the app, recorded on the accessibility bus with
# dbus-monitor, replayed by bench/floor/atspi-replay-floor (libdbus, one connection: the cache call,
# then the rest pipelined). Snapshot and floor run interleaved, whole processes, medians of $runs.
# Prints those, peak resident memory, the pyatspi dump (median of three), the ratios, a repeated
# get_app_state in one mcp session, and the service's own figures (bench/LinuxSnapshot_bench:
# the bulk read, capture plus PNG of the window, its parts and the X server's copy alone (the floor),
# and the PNG encoders side by side).
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
rows=${2:-170}
bench=$(dirname "$tactory")/bench/LinuxSnapshot_bench
floor=$(dirname "$tactory")/bench/atspi-replay-floor
top=$(cd "$(dirname "$0")/.." && pwd)
runs=11
# The snapshot runs in this process, as a host without the app bundle runs it.
export TACTORY_DISABLE_APP_AGENT_PROXY=1

source "$top/scripts/headless-session.sh"
session_up
state=$session_state

# Median of the numbers on standard input.
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Wall seconds (to the microsecond: the runs take tens of milliseconds) and peak resident
# kilobytes of one whole process.
seconds_of() {
  local start=$EPOCHREALTIME end
  /usr/bin/time -f '%M' -o "$state/one" "$@" >/dev/null
  end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}') $(cat "$state/one")"
}

# The calls one snapshot of the app makes to it, as atspi-replay-floor reads them.
record_calls() {
  local name=$1 monitor
  dbus-monitor --address "$AT_SPI_BUS_ADDRESS" --monitor >"$state/monitor" 2>/dev/null &
  monitor=$!
  sleep 0.5
  "$tactory" snapshot "$name" >/dev/null
  sleep 0.5
  kill "$monitor"; wait "$monitor" 2>/dev/null || true
  # The app's bus name, asked of the bus: an app whose tree is crawled gets no cache call.
  local bus
  bus=$(session_bus_of "$app")
  /usr/bin/python3 "$top/bench/floor/recorded-calls.py" "$bus" <"$state/monitor" >"$state/calls"
}

measure() {
  local label=$1 name=$2 i lines seconds kilobytes pyatspi floor_seconds
  lines=$("$tactory" snapshot "$name" | grep -Ec '^[[:space:]]*[0-9]+ ')
  record_calls "$name"
  : >"$state/times"
  : >"$state/memory"
  : >"$state/floor"
  for i in $(seq 1 $runs); do
    read -r seconds kilobytes < <(seconds_of "$tactory" snapshot "$name")
    echo "$seconds" >>"$state/times"
    echo "$kilobytes" >>"$state/memory"
    read -r floor_seconds _ < <(seconds_of "$floor" "$AT_SPI_BUS_ADDRESS" "$state/calls")
    echo "$floor_seconds" >>"$state/floor"
  done
  seconds=$(median <"$state/times")
  floor_seconds=$(median <"$state/floor")
  kilobytes=$(sort -n "$state/memory" | tail -1)
  : >"$state/pyatspi"
  for i in 1 2 3; do
    pyatspi=$(/usr/bin/python3 "$top/bench/fixtures/pyatspi-dump.py" "$app")
    echo "${pyatspi##*ms=}" >>"$state/pyatspi"
  done
  local pyms
  pyms=$(median <"$state/pyatspi")
  echo "$label: tactory snapshot ${seconds}s for $lines numbered lines (median of $runs, whole process), peak RSS $((kilobytes / 1024)) MB"
  echo "$label: replay floor ${floor_seconds}s for $(wc -l <"$state/calls") recorded calls (median of $runs, interleaved)"
  local nodes=${pyatspi#pyatspi nodes=}
  echo "$label: pyatspi node-by-node dump of ${nodes%% *} objects ${pyms} ms (median of 3)"
  awk -v a="$pyms" -v b="$seconds" -v f="$floor_seconds" 'BEGIN {
    printf "   the snapshot takes %.2f times the floor; the pyatspi dump takes %.1f times the snapshot\n", b / f, a / (b * 1000) }'
  /usr/bin/python3 "$top/bench/floor/repeated-app-state.py" "$tactory" "$name" 6 | sed 's/^/   /'
  if [ -x "$bench" ]; then
    TACTORY_BENCH_APP_PID=$app "$bench" --benchmark_filter='Bulk|Repeated|PNG|Only|Floor|Resize|Encode' 2>/dev/null | grep '^BM_' | sed 's/^/   service: /'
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
# Its biggest page, the third.
page=$("$tactory" snapshot gtk3-widget-factory | awk '/^[[:space:]]*[0-9]+ radio button Page 3/ && !found { print $1; found = 1 }')
"$tactory" call --calls "[{\"tool\":\"get_app_state\",\"args\":{\"app\":\"gtk3-widget-factory\"}},
  {\"tool\":\"click\",\"args\":{\"app\":\"gtk3-widget-factory\",\"element_index\":\"$page\"}}]" --sleep 0 >/dev/null
sleep 0.5
measure "gtk3-widget-factory, page 3" gtk3-widget-factory
