#!/usr/bin/env bash
# Forwarded commands run under their own TACTORY_* settings, not the app agent's: through one agent
# on a simulated desktop, a client with the software cursor on gets its own observation file
# written, a client with the cursor off draws no cursor (and gets no file), neither writes into
# another client's file, and a session whose turn ends gets the hidden state in its own file. The agent is started by the first client, so it inherits that client's
# environment; the later clients' settings differ from it.
# Usage: tests/e2e/forwarded-settings.sh <path to the tactory binary>
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 <tactory binary>" >&2
  exit 2
fi
binary=$(realpath "$1")
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
runtime="$work/run"
mkdir -m 0700 "$runtime"
export XDG_RUNTIME_DIR="$runtime" TACTORY_SIM_DESKTOP="$here/../desktops/editor.json"
unset TACTORY_DISABLE_APP_AGENT_PROXY TACTORY_AGENT_SOCKET_NAMESPACE TACTORY_VISUAL_CURSOR \
  TACTORY_VISUAL_CURSOR_OBSERVATION_FILE TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS TACTORY_DEBUG_INPUT_FALLBACKS
failures=0
ok() { echo "ok   $1"; }
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}
# The agent ends by itself within a second or two once its socket directory is gone.
trap 'rm -rf "$work"' EXIT

# A forwarded call of get_app_state and a click on the element numbered `index` in Editor's state
# (3 is the Bold button, 4 the Wrap check box), under the cursor settings given.
forwarded_click() {  # name, cursor switch, index
  local name=$1 cursor=$2 index=$3
  (cd "$work" && TACTORY_VISUAL_CURSOR=$cursor TACTORY_VISUAL_CURSOR_OBSERVATION_FILE="$work/$name.json" \
    "$binary" call --sleep 0 --calls \
    '[{"tool":"get_app_state","args":{"app":"Editor"}},{"tool":"click","args":{"app":"Editor","element_index":"'"$index"'"}}]' \
    >"$work/$name.out" 2>"$work/$name.err") || echo "call exited $?" >>"$work/$name.err"
}
# The resting tip of an observation file, as "x,y"; "none" for a file without one.
resting() { python3 -c 'import json,sys; p=json.load(open(sys.argv[1])).get("restingTipPosition"); print("%.1f,%.1f" % (p["x"], p["y"]) if p else "none")' "$1"; }

forwarded_click first 1 3
socket="$runtime/tactory-agent.sock"
agent_socket=$(stat -c %i "$socket" 2>/dev/null || echo none)
if [ ! -S "$socket" ]; then
  fail "the first call was not forwarded to an agent: $(cat "$work/first.err")"
elif [ -s "$work/first.json" ]; then
  bold=$(resting "$work/first.json")
  ok "a forwarded click with the cursor on writes its own observation file (resting at $bold)"
else
  fail "the first client's observation file was not written: $(cat "$work/first.err")"
fi

forwarded_click off 0 4
if [ -e "$work/off.json" ]; then
  fail "a client with the cursor off got an observation file: $(cat "$work/off.json")"
elif [ "$(resting "$work/first.json")" != "${bold:-}" ]; then
  fail "a client with the cursor off moved the agent's cursor (the first file now rests at $(resting "$work/first.json"))"
else
  ok "a forwarded click with the cursor off draws no cursor and writes no file"
fi

forwarded_click second 1 4
if [ ! -s "$work/second.json" ]; then
  fail "the second client's observation file was not written: $(cat "$work/second.err")"
elif [ "$(resting "$work/second.json")" = "${bold:-}" ] || [ "$(resting "$work/first.json")" != "${bold:-}" ]; then
  fail "the second client's cursor rests at $(resting "$work/second.json"), the first's at $(resting "$work/first.json")"
else
  ok "a second client with the cursor on gets its own file (resting at $(resting "$work/second.json")), the first's is left alone"
fi

# A forwarded MCP session: every line carries the session's settings.
cat >"$work/session.requests" <<'REQUESTS'
{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}
{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_app_state","arguments":{"app":"Editor"}}}
{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"click","arguments":{"app":"Editor","element_index":"3"}}}
REQUESTS
(cd "$work" && TACTORY_VISUAL_CURSOR=yes TACTORY_VISUAL_CURSOR_OBSERVATION_FILE="$work/session.json" \
  "$binary" mcp <"$work/session.requests" >"$work/session.out" 2>"$work/session.err") || true
if [ -s "$work/session.json" ] && [ "$(resting "$work/session.json")" = "${bold:-}" ] &&
  [ "$(resting "$work/second.json")" != "${bold:-}" ]; then
  ok "a forwarded MCP session writes its own observation file"
else
  fail "forwarded MCP session: its file $(cat "$work/session.json" 2>/dev/null || echo missing), $(cat "$work/session.err")"
fi

# A forwarded session whose turn ends before it showed the cursor: its own file says hidden.
printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}' \
  '{"jsonrpc":"2.0","method":"notifications/turn-ended"}' >"$work/turn.requests"
(cd "$work" && TACTORY_VISUAL_CURSOR_OBSERVATION_FILE="$work/turn.json" \
  "$binary" mcp <"$work/turn.requests" >"$work/turn.out" 2>"$work/turn.err") || true
if [ -s "$work/turn.json" ] && python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); assert s["phase"] == "hidden" and "tipPosition" not in s' "$work/turn.json"; then
  ok "a forwarded turn-ended writes the hidden state into the session's own file"
else
  fail "forwarded turn-ended: $(cat "$work/turn.json" 2>/dev/null || echo no file), $(cat "$work/turn.err")"
fi

# A new agent would have made its own socket file.
if [ "$(stat -c %i "$socket" 2>/dev/null || echo gone)" = "$agent_socket" ]; then
  ok "one agent served every client"
else
  fail "the agent's socket was replaced: another agent served some of the clients"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures forwarded-settings check(s) failed" >&2
  exit 1
fi
