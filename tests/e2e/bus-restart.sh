#!/usr/bin/env bash
# Sessions that outlive their buses: on a headless desktop with galculator, the accessibility bus
# and then the session bus are restarted under one live MCP session, in its own process and
# forwarded to the app agent. Each restart is noticed at the next call, whose error names the bus
# while no app is on the new one, and the same session (and the same agent) reads galculator again
# once it runs on the new buses.
#   tests/e2e/bus-restart.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$(cd "$(dirname "$0")" && pwd)
command -v galculator >/dev/null || { echo "bus-restart: galculator is missing; run scripts/install-deps" >&2; exit 1; }
source "$top/scripts/headless-session.sh"
export TACTORY_VISUAL_CURSOR=0
failures=0
for mode in in-process forwarded; do
  session_up --wm
  if [ "$mode" = in-process ]; then export TACTORY_DISABLE_APP_AGENT_PROXY=1; else unset TACTORY_DISABLE_APP_AGENT_PROXY; fi
  python3 "$here/support/bus_restart.py" "$tactory" "$TACTORY_DESKTOP_STATE" "$mode" || failures=$((failures + 1))
  session_down
done
echo "$([ "$failures" -eq 0 ] && echo passed || echo "$failures failed")"
[ "$failures" -eq 0 ]
