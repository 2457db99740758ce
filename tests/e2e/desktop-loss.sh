#!/usr/bin/env bash
# A desktop that goes away under a live session: the X server is killed under `tactory mcp` (in its
# own process, and forwarded to the app agent); the next tool call answers an error result naming
# the display, and once a new X server runs on the same display number a later call works again.
# An app agent killed under a forwarded session is an error result for the call it was serving, and
# the next call starts a new agent. Our own GTK window ends with its display instead of hanging.
# With the accessibility bus gone, a snapshot and the doctor say that the bus is down and how to
# start it, not that a permission is missing.
#   tests/e2e/desktop-loss.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$(cd "$(dirname "$0")" && pwd)
command -v galculator >/dev/null || { echo "desktop-loss: galculator is missing; run scripts/install-deps" >&2; exit 1; }

source "$top/scripts/headless-session.sh"
restarted_x=""
finish() {
  if [ -n "$restarted_x" ]; then kill "$restarted_x" 2>/dev/null || true; wait "$restarted_x" 2>/dev/null || true; fi
  session_down
}
trap finish EXIT

# The X server of the desktop that is up: its pid from the desktop's record.
x_server_pid() { awk '$2 == "Xvfb" { print $1 }' "$TACTORY_DESKTOP_STATE/pids"; }

# Kills the X server for good and waits until it is gone.
kill_x() {
  local pid=$1 i
  kill -KILL "$pid"
  for i in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "desktop-loss: the X server $pid did not end" >&2
  return 1
}

# A new X server on the display number of the one that was killed.
restart_x() {
  local number=${DISPLAY#:}
  Xvfb "$DISPLAY" -screen 0 1366x768x24 -nolisten tcp -noreset +extension Composite +extension RANDR \
    >"$TACTORY_DESKTOP_STATE/x/log.again" 2>&1 &
  restarted_x=$!
  local i
  for i in $(seq 1 100); do
    if xdpyinfo >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "desktop-loss: no new X server came up on $DISPLAY (display number $number)" >&2
  return 1
}

session_round() {
  local label=$1
  shift
  echo "-- $label"
  session_up
  session_start galculator
  session_wait_for_window galculator
  session_wait_for_registration "$session_pid"
  "$@" python3 - "$tactory" "$here/support" <<'CHECK' &
import os, sys, time
sys.path.insert(0, sys.argv[2])
from mcp_session import MCPSession

session = MCPSession(sys.argv[1])
display = os.environ["DISPLAY"]
error, text = session.call("get_app_state", {"app": "galculator"})
assert not error, "the first snapshot failed: " + text
print("ok   the first snapshot reads galculator")
# The suite kills the X server and says when it is gone.
open(os.environ["KILL_REQUEST"], "w").close()
while not os.path.exists(os.environ["KILLED"]):
    time.sleep(0.1)
for tool, arguments in (("get_app_state", {"app": "galculator"}), ("list_apps", {})):
    error, text = session.call(tool, arguments)
    assert error, f"{tool} after the X server ended is not an error: {text[:200]}"
    assert f'"{display}"' in text, f"{tool}'s error does not name the display {display}: {text[:300]}"
    assert session.alive(), "tactory mcp ended"
    print(f"ok   {tool} without the X server: an error result naming {display}")
    print("     " + text.splitlines()[0][:160])
open(os.environ["RESTART_REQUEST"], "w").close()
while not os.path.exists(os.environ["RESTARTED"]):
    time.sleep(0.1)
error, text = session.call("get_app_state", {"app": "galculator"})
assert not error, "the snapshot on the new X server failed: " + text[:300]
assert "galculator" in text.lower(), text[:300]
print("ok   a later snapshot reads galculator on the new X server")
session.close()
CHECK
  local checker=$! i
  for i in $(seq 1 600); do [ -e "$KILL_REQUEST" ] || ! kill -0 "$checker" 2>/dev/null && break; sleep 0.1; done
  if [ -e "$KILL_REQUEST" ]; then
    kill_x "$(x_server_pid)"
    # The app went with its display.
    for pid in "${session_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    session_pids=()
    touch "$KILLED"
    for i in $(seq 1 600); do [ -e "$RESTART_REQUEST" ] || ! kill -0 "$checker" 2>/dev/null && break; sleep 0.1; done
  fi
  if [ -e "$RESTART_REQUEST" ]; then
    restart_x
    session_start galculator
    session_wait_for_window galculator
    session_wait_for_registration "$session_pid"
    touch "$RESTARTED"
  fi
  wait "$checker" || { echo "desktop-loss: $label failed" >&2; exit 1; }
  if [ -n "$restarted_x" ]; then kill "$restarted_x" 2>/dev/null || true; wait "$restarted_x" 2>/dev/null || true; fi
  restarted_x=""
  session_down
  rm -f "$KILL_REQUEST" "$KILLED" "$RESTART_REQUEST" "$RESTARTED"
}

# An app agent killed under a forwarded session: the next call answers an error result, and the
# one after it is served by a new agent.
agent_round() {
  echo "-- the app agent killed under a forwarded tactory mcp"
  session_up
  session_start galculator
  session_wait_for_window galculator
  session_wait_for_registration "$session_pid"
  TACTORY_TOP=$top python3 - "$tactory" "$here/support" <<'CHECK'
import os, subprocess, sys, time
sys.path.insert(0, sys.argv[2])
from mcp_session import MCPSession

# The agent serving this desktop: the process listening on the socket in its runtime directory.
socket = os.environ["TACTORY_DESKTOP_STATE"] + "/runtime/tactory-agent.sock"
def agents():
    found = subprocess.run([os.environ["TACTORY_TOP"] + "/scripts/socket-owner", socket],
                           capture_output=True, text=True).stdout.split()
    return [int(pid) for pid in found]

def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False

session = MCPSession(sys.argv[1])
error, text = session.call("get_app_state", {"app": "galculator"})
assert not error, "the first snapshot failed: " + text[:300]
first = agents()
assert len(first) == 1, f"expected one agent, found {first}"
os.kill(first[0], 9)
while running(first[0]):
    time.sleep(0.05)
error, text = session.call("get_app_state", {"app": "galculator"})
assert error and "agent" in text, f"the call after the agent ended is not an error about it: {text[:300]}"
assert session.alive(), "tactory mcp ended with its agent"
print("ok   the call after the agent was killed: an error result (" + text[:100] + ")")
error, text = session.call("get_app_state", {"app": "galculator"})
assert not error, "the next call did not start a new agent: " + text[:300]
second = agents()
assert len(second) == 1 and second != first, f"expected one new agent, found {second}"
print("ok   the next call is served by a new agent")
session.close()
CHECK
  session_down
}

# Our onboarding window (opened by the doctor while no app is on the accessibility bus) ends with its
# display: GTK cannot go on without one, so the process ends instead of hanging. The doctor runs
# in-process here: forwarded, it returns at once and the agent shows the window.
window_round() {
  echo "-- our GTK window when the X server is killed"
  session_up
  TACTORY_DISABLE_APP_AGENT_PROXY=1 "$tactory" doctor >/dev/null 2>"$work/doctor.err" &
  local doctor=$! i
  session_wait_for_title Tactory
  kill_x "$(x_server_pid)"
  for i in $(seq 1 100); do
    kill -0 "$doctor" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$doctor" 2>/dev/null; then
    kill "$doctor"
    echo "desktop-loss: the onboarding window's process did not end within 10 s of its display" >&2
    exit 1
  fi
  local status=0
  wait "$doctor" || status=$?
  echo "ok   the onboarding window's process ended with its display (status $status: $(tail -n1 "$work/doctor.err"))"
  session_down
}

bus_round() {
  echo "-- the accessibility bus killed"
  session_up
  session_start galculator
  session_wait_for_window galculator
  session_wait_for_registration "$session_pid"
  local launcher bus
  launcher=$(awk '$2 == "at-spi-bus-launcher" { print $1 }' "$TACTORY_DESKTOP_STATE/pids")
  bus=$(pgrep -P "$launcher" dbus-daemon)
  kill "$bus"
  while kill -0 "$bus" 2>/dev/null; do sleep 0.1; done
  local state=0 text
  text=$(TACTORY_DISABLE_APP_AGENT_PROXY=1 timeout 60 "$tactory" call get_app_state --args '{"app":"galculator"}' 2>&1) ||
    state=$?
  if [ "$state" = 0 ] || ! grep -q "accessibility bus is down" <<<"$text" || ! grep -q "at-spi-bus-launcher" <<<"$text" ||
    grep -qi "permission is required" <<<"$text"; then
    echo "desktop-loss: get_app_state without the accessibility bus (status $state): $text" >&2
    exit 1
  fi
  echo "ok   get_app_state without the accessibility bus: the bus is down, and how to start it"
  # (The doctor then opens the onboarding window, which the time bound closes.)
  text=$(TACTORY_DISABLE_APP_AGENT_PROXY=1 timeout 8 "$tactory" doctor 2>&1 || true)
  if ! grep -q "accessibility is missing: The accessibility bus is down" <<<"$text" ||
    ! grep -q "at-spi-bus-launcher" <<<"$text"; then
    echo "desktop-loss: the doctor without the accessibility bus: $text" >&2
    exit 1
  fi
  echo "ok   the doctor without the accessibility bus: the bus is down, and how to start it"
  session_down
}

work=$(mktemp -d)
export KILL_REQUEST=$work/kill KILLED=$work/killed RESTART_REQUEST=$work/restart RESTARTED=$work/restarted
session_round "the X server killed under tactory mcp in its own process" env TACTORY_DISABLE_APP_AGENT_PROXY=1
session_round "the X server killed under tactory mcp forwarded to the app agent" env
agent_round
window_round
bus_round
rm -rf "$work"
echo "desktop-loss: all passed"
