#!/usr/bin/env bash
# The app agent end to end with the built binary on simulated desktops: forwarded commands give the
# output and exit status they give in-process, a forwarded MCP session passes the official SDK
# client's checks, concurrent sessions keep their own snapshots, a changed executable replaces the
# agent, clients starting at once leave one agent, and no agent outlives its socket directory.
# Every agent here lives in a socket directory of this run alone.
# Usage: tests/e2e/app-agent.sh <path to the tactory binary>
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 <tactory binary>" >&2
  exit 2
fi
binary=$(realpath "$1")
here="$(cd "$(dirname "$0")" && pwd)"
top=$(cd "$here/../.." && pwd)
source "$here/support/own-agents.sh"
own_agents_adopt "$0" "$@"
desktops="$here/../desktops"
work=$(mktemp -d)
runtime="$work/run"
mkdir -m 0700 "$runtime"
export XDG_RUNTIME_DIR="$runtime" TACTORY_VISUAL_CURSOR=0
unset TACTORY_DISABLE_APP_AGENT_PROXY TACTORY_AGENT_SOCKET_NAMESPACE TACTORY_SIM_DESKTOP
failures=0

ok() { echo "ok   $1"; }
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}
# The agents of this run: they detach from the commands that start them and become children of
# this suite's process (see support/own-agents.sh).
agents() { own_agents; }
agent_count() { agents | grep -c . || true; }

finish() {
  local pids pid i
  pids=$(agents)
  rm -rf "$work"
  # An agent ends by itself within a second or two once its socket is gone.
  for i in $(seq 1 50); do
    [ -z "$(agents)" ] && break
    sleep 0.1
  done
  if [ -n "$(agents)" ]; then
    echo "FAIL agents outlived their socket directory: $(agents | tr '\n' ' ')"
    for pid in $(agents); do kill "$pid" 2>/dev/null || true; done
    exit 1
  fi
}
trap finish EXIT

# Runs the binary and records standard output, standard error and exit status under a name.
run_recorded() {  # name, arguments...
  local name=$1
  shift
  local status=0
  (cd "$work" && "$binary" "$@" <"${stdin_file:-/dev/null}" >"$work/$name.out" 2>"$work/$name.err") || status=$?
  echo "$status" >"$work/$name.status"
}

same_as_in_process() {  # description, arguments...
  local description=$1
  shift
  TACTORY_DISABLE_APP_AGENT_PROXY=1 run_recorded local "$@"
  run_recorded forwarded "$@"
  if cmp -s "$work/local.out" "$work/forwarded.out" && cmp -s "$work/local.err" "$work/forwarded.err" &&
    cmp -s "$work/local.status" "$work/forwarded.status"; then
    ok "forwarded $description: same output and status ($(cat "$work/local.status"))"
  else
    fail "forwarded $description differs from in-process"
    diff "$work/local.out" "$work/forwarded.out" >"$work/diff.out" || true
    sed -n '1,5s/^/     /p' "$work/diff.out"
    diff "$work/local.err" "$work/forwarded.err" >"$work/diff.err" || true
    sed -n '1,5s/^/     /p' "$work/diff.err"
    echo "     status $(cat "$work/local.status") in-process, $(cat "$work/forwarded.status") forwarded"
  fi
}

# ---- forwarded commands against in-process ones
export TACTORY_SIM_DESKTOP="$desktops/editor.json"
echo '{"app":"Editor","max_tree_nodes":3}' >"$work/args.json"
echo '[{"tool":"list_apps"},{"tool":"get_app_state","args":{"app":"Editor"}}]' >"$work/calls.json"
same_as_in_process "snapshot" snapshot Editor
same_as_in_process "snapshot with budgets" snapshot --max-tree-nodes 3 --text-limit 3 Editor
same_as_in_process "snapshot of a missing app" snapshot NoSuchApp
same_as_in_process "list-apps" list-apps
same_as_in_process "doctor" doctor
same_as_in_process "call list_apps" call list_apps
same_as_in_process "call with inline arguments" call get_app_state --args '{"app":"Editor"}'
same_as_in_process "call of an unknown tool" call no_such_tool
same_as_in_process "call with a relative arguments file" call get_app_state --args-file args.json
same_as_in_process "call with a missing arguments file" call get_app_state --args-file missing.json
same_as_in_process "call sequence" call --calls-file calls.json --sleep 0
stdin_file="$work/calls.json" same_as_in_process "call sequence from standard input" call --calls-file /dev/stdin --sleep 0
same_as_in_process "call with a bad sequence" call --calls '{}'
same_as_in_process "help" help
same_as_in_process "version" version

if [ "$(agent_count)" = 1 ]; then ok "one agent served every forwarded command"; else fail "$(agent_count) agents after the forwarded commands"; fi
socket="$runtime/tactory-agent.sock"
if [ "$(stat -c %a "$socket")" = 600 ] && [ "$(stat -c %a "$runtime")" = 700 ]; then
  ok "the socket is 0600 in a 0700 directory"
else
  fail "socket mode $(stat -c %a "$socket"), directory mode $(stat -c %a "$runtime")"
fi
agent=$(agents)
read -r agent_session agent_state < <(ps -o sid=,stat= -p "$agent")
if [ "$agent_session" != "$(ps -o sid= -p $$ | tr -d ' ')" ] && [[ "$agent_state" != Z* ]] && [ -f "$runtime/tactory-agent.log" ] &&
  [ "$(readlink "/proc/$agent/cwd")" = / ]; then
  ok "the agent runs detached in its own session, in /, logging beside its socket"
else
  fail "agent session $agent_session state $agent_state cwd $(readlink "/proc/$agent/cwd")"
fi

# ---- the official SDK client through the agent
client_dir="$here/../mcp-client"
if [ ! -d "$client_dir/node_modules" ]; then
  (cd "$client_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
unset TACTORY_SIM_DESKTOP
if (cd "$client_dir" && TACTORY_SDK_FORWARD=1 node client.mjs "$binary" >"$work/sdk.log" 2>&1); then
  ok "a forwarded mcp session passes the SDK client's checks ($(tail -1 "$work/sdk.log"))"
else
  fail "the SDK client through the agent"
  sed 's/^/     /' "$work/sdk.log" | tail -20
fi

# ---- two sessions at once, each with its own snapshots
export TACTORY_SIM_DESKTOP="$desktops/editor.json"
session() {  # name, max_tree_nodes, element
  local name=$1 nodes=$2 element=$3
  {
    printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_app_state","arguments":{"app":"Editor","max_tree_nodes":'"$nodes"'}}}'
    sleep 0.5  # the other session takes its snapshot meanwhile
    printf '%s\n' '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"perform_secondary_action","arguments":{"app":"Editor","element_index":"'"$element"'","action":"Raise"}}}'
  } | "$binary" mcp >"$work/$name.replies"
}
session small 2 5 &
small=$!
session large 50 5 &
large=$!
wait "$small" "$large"
# Element 5 is in the large session's snapshot only; the small one numbered two elements.
if python3 - "$work/small.replies" "$work/large.replies" <<'PY'; then
import json, sys
texts = {}
for path, nodes in ((sys.argv[1], 2), (sys.argv[2], 8)):
    replies = [json.loads(line) for line in open(path)]
    assert [reply["id"] for reply in replies] == [1, 2], replies
    state = replies[0]["result"]["content"][0]["text"]
    numbered = [line for line in state.split("\n")[2:] if line.strip()[:1].isdigit()]
    assert len(numbered) == nodes, (path, numbered)
    texts[path] = replies[1]["result"]["content"][0]["text"]
small, large = texts[sys.argv[1]], texts[sys.argv[2]]
if "not available in this build" in small:
    print("skip perform_secondary_action is not built: only the snapshots' budgets are compared")
    sys.exit(0)
assert "unknown element_index '5'" in small, small
assert "unknown element_index" not in large, large
PY
  ok "two concurrent sessions keep their own snapshots"
else
  fail "two concurrent sessions"
fi

# ---- a changed executable replaces the agent
before=$(agents)
sleep 1
touch "$(realpath "$binary")"
TACTORY_SIM_DESKTOP="$desktops/editor.json" "$binary" list-apps >/dev/null
after=$(agents | grep -vx "$before" || true)
for i in $(seq 1 30); do kill -0 "$before" 2>/dev/null || break; sleep 0.1; done
if [ -n "$after" ] && [ "$(agents)" = "$after" ]; then
  ok "touching the executable made the next command replace the stale agent"
else
  fail "stale agent: before $before, after $(echo "$after" | tr '\n' ' ')"
fi

# ---- clients starting at once leave one agent
kill "$after"
for i in $(seq 1 50); do [ -z "$(agents)" ] && break; sleep 0.1; done
pids=()
for i in 1 2 3 4 5 6; do
  TACTORY_SIM_DESKTOP="$desktops/editor.json" "$binary" list-apps >"$work/concurrent-$i.out" 2>&1 &
  pids+=($!)
done
statuses=0
for pid in "${pids[@]}"; do wait "$pid" || statuses=$((statuses + 1)); done
if [ "$statuses" = 0 ] && [ "$(agent_count)" = 1 ]; then
  ok "six clients starting at once leave exactly one agent"
else
  fail "$statuses clients failed; $(agent_count) agents"
fi

# ---- in-process when disabled, and paths over the limit
mkdir -m 0700 "$work/off"
XDG_RUNTIME_DIR="$work/off" TACTORY_DISABLE_APP_AGENT_PROXY=YES "$binary" list-apps >/dev/null
if [ -z "$(ls -A "$work/off")" ]; then ok "TACTORY_DISABLE_APP_AGENT_PROXY keeps the command in-process"; else fail "a disabled proxy made $(ls "$work/off")"; fi
long="$work/$(printf 'd%.0s' $(seq 1 100))"
mkdir -m 0700 "$long"
if ! XDG_RUNTIME_DIR="$long" "$binary" list-apps >/dev/null 2>"$work/long.err" &&
  grep -qF "Socket path is too long: $long/tactory-agent.sock" "$work/long.err"; then
  ok "a socket path over the limit is refused by name"
else
  fail "long socket path: $(cat "$work/long.err")"
fi
path104="$work/$(printf 's%.0s' $(seq 1 $((104 - ${#work} - 1))))"
if ! "$binary" __tactory-app-agent "$path104" 2>"$work/agent104.err" && [ "$(cat "$work/agent104.err")" = "Socket path is too long: $path104" ]; then
  ok "an agent started on a 104-byte path says so and quits"
else
  fail "agent on a 104-byte path: $(cat "$work/agent104.err")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures app-agent check(s) failed" >&2
  exit 1
fi
