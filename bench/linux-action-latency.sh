#!/usr/bin/env bash
# The latency of a click on galculator, tool call to result, on a headless desktop of its own:
# bench/LinuxActionLatency_bench (median of 20 clicks, the fresh state alone and the press alone
# beside it), then the same click as a whole `tactory call` process for comparison.
#   bench/linux-action-latency.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
bench=$(dirname "$tactory")/bench/LinuxActionLatency_bench
top=$(cd "$(dirname "$0")/.." && pwd)
export TACTORY_DISABLE_APP_AGENT_PROXY=1 TACTORY_VISUAL_CURSOR=0

source "$top/scripts/headless-session.sh"
session_up --wm
session_start galculator
session_wait_for_window galculator
session_wait_for_registration "$session_pid"
"$bench" --benchmark_counters_tabular=true
