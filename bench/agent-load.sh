#!/usr/bin/env bash
# The app agent under load, beside the same load in-process, in one run on a headless desktop of
# its own with galculator: N MCP sessions at once (default 32), each making M calls (default 300)
# of a fixed mix (get_app_state, list_apps, clicks on a digit button), first forwarded to one app
# agent, then each session in its own process (TACTORY_DISABLE_APP_AGENT_PROXY=1). Prints the errors
# and the median, p90 and p99 of each kind of call, and p99 of get_app_state forwarded against
# in-process.
#   bench/agent-load.sh [--sessions N] [--calls M] path/to/tactory
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
here=$(cd "$(dirname "$0")" && pwd)
sessions=32 calls=300
while [ $# -ge 2 ]; do
  case $1 in
    --sessions) sessions=$2; shift 2 ;;
    --calls) calls=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: $0 [--sessions N] [--calls M] path/to/tactory" >&2; exit 64; }
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v galculator >/dev/null || { echo "agent-load: galculator is missing; run scripts/install-deps" >&2; exit 1; }
source "$top/scripts/headless-session.sh"
export TACTORY_VISUAL_CURSOR=0
session_up --wm
session_start galculator
session_wait_for_window galculator
session_wait_for_registration "$session_pid"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
unset TACTORY_DISABLE_APP_AGENT_PROXY
python3 "$here/agent_load.py" "$tactory" galculator "$sessions" "$calls" forwarded | tee "$TACTORY_DESKTOP_STATE/forwarded.txt"
TACTORY_DISABLE_APP_AGENT_PROXY=1 python3 "$here/agent_load.py" "$tactory" galculator "$sessions" "$calls" in-process |
  tee "$TACTORY_DESKTOP_STATE/in-process.txt"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
p99() { awk '$1 == "get_app_state" { print $(NF - 1) }' "$1"; }
forwarded=$(p99 "$TACTORY_DESKTOP_STATE/forwarded.txt")
local_p99=$(p99 "$TACTORY_DESKTOP_STATE/in-process.txt")
awk -v f="$forwarded" -v l="$local_p99" 'BEGIN { printf "get_app_state p99: forwarded %.1f ms, in-process %.1f ms, ratio %.2f\n", f, l, f / l }'
