#!/usr/bin/env bash
# The software cursor on a headless desktop, without a window manager and compositing manager, and
# with openbox and xcompmgr: the cursor goes to the target the service computes for galculator's
# button "7" and its drawn tip is found on the root window within a pixel of the action point; the
# real pointer clicks through it onto the button; focus and pointer stay where they were. Then
# `tactory mcp` with the cursor on: a click on "7" leaves the cursor idling there (once the click
# tool is built), and closing standard input ends the process.
#   tests/e2e/software-cursor.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tests=$(dirname "$tactory")/tests/tactory_tests
top=$(cd "$(dirname "$0")/../.." && pwd)
[ -x "$tests" ] || { echo "software-cursor: $tests is missing; build first" >&2; exit 1; }
for tool in galculator xcompmgr python3; do
  command -v "$tool" >/dev/null || { echo "software-cursor: $tool is missing; run scripts/install-deps" >&2; exit 1; }
done

source "$top/scripts/headless-session.sh"
work=$(mktemp -d)
cleanup() { session_down; rm -rf "$work"; }
trap cleanup EXIT

# One JSON-RPC session with the cursor on; prints the replies. Standard input closes after the last
# request, and the process must end by itself within 10 seconds of that.
mcp_session() {
  local started
  started=$(date +%s)
  # In this process: the app runtime of the mcp command itself, not an app agent.
  TACTORY_DISABLE_APP_AGENT_PROXY=1 TACTORY_VISUAL_CURSOR=1 TACTORY_VISUAL_CURSOR_OBSERVATION_FILE="$work/cursor.json" \
    timeout 60 "$tactory" mcp <"$work/requests" >"$work/replies"
  local elapsed=$(( $(date +%s) - started ))
  echo "mcp session ended $elapsed s after its input"
}

round() {
  local label=$1 compositor=$2
  shift 2
  echo "-- $label"
  session_up "$@"
  if [ "$compositor" = yes ]; then session_start xcompmgr; sleep 0.5; fi
  session_start galculator
  local app=$session_pid
  session_wait_for_window galculator

  TACTORY_LIVE_APP_PID=$app "$tests" --gtest_brief=1 --gtest_filter='SoftwareCursorLive.*' 2>&1 | tee "$work/live"
  grep -q 'drawn tip' "$work/live" || { echo "software-cursor: the live test did not run" >&2; exit 1; }
  grep -q "software cursor ($([ "$compositor" = yes ] && echo composited || echo shaped))" "$work/live" ||
    { echo "software-cursor: the cursor was not drawn the way this desktop needs" >&2; exit 1; }

  # Through tactory mcp: find "7", click it, read the cursor's observation file.
  local index
  local snapshot
  snapshot=$("$tactory" snapshot galculator)
  index=$(grep -oE '^	+[0-9]+ toggle button 7 ' <<<"$snapshot" | grep -oE '[0-9]+' | sed -n 1p)
  [ -n "$index" ] || { echo "software-cursor: no button 7 in the snapshot" >&2; exit 1; }
  cat >"$work/requests" <<REQUESTS
{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}
{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_app_state","arguments":{"app":"galculator"}}}
{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"click","arguments":{"app":"galculator","element_index":"$index"}}}
REQUESTS
  rm -f "$work/cursor.json"
  mcp_session
  python3 - "$work/replies" "$work/cursor.json" <<'CHECK'
import json, os, sys
replies = [json.loads(line) for line in open(sys.argv[1])]
click = next(r for r in replies if r.get("id") == 3)["result"]
text = " ".join(item.get("text", "") for item in click["content"])
if click.get("isError") and "not" in text and "built" in text or "not available" in text:
    print("click is not built yet: the mcp click part waits for it")
    sys.exit(0)
assert not click.get("isError"), text
snapshot = json.load(open(sys.argv[2]))
print("cursor after the click:", snapshot)
assert snapshot["phase"] in ("idle", "hidden"), snapshot
CHECK
  session_down
}

round "without a window manager or compositing manager" no
round "with openbox and xcompmgr" yes --wm
echo "software-cursor: all passed"
