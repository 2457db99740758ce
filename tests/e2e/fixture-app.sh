#!/usr/bin/env bash
# The fixture app through `tactory mcp` on a headless desktop, without and with a window manager:
# TactoryFixture (build/tactory-fixture) is started, and the MCP SDK client (tests/mcp-client/
# fixture.mjs) reads its published elements, drives every tool's command into it, checks each
# fixture refusal and that the app's window was never deactivated. With the window manager the
# software cursor is on, as by default.
#   tests/e2e/fixture-app.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fixture=$(dirname "$tactory")/tactory-fixture
top=$(cd "$(dirname "$0")/../.." && pwd)
client_dir=$top/tests/mcp-client
[ -x "$fixture" ] || { echo "fixture-app: $fixture is missing; build first" >&2; exit 1; }
command -v node >/dev/null || { echo "fixture-app: node is missing; run scripts/install-deps" >&2; exit 1; }
if [ ! -d "$client_dir/node_modules" ]; then
  (cd "$client_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi

source "$top/scripts/headless-session.sh"

# The fixture's state file of the desktop that is up: one per display.
state_path() { echo "$XDG_RUNTIME_DIR/tactory-fixture/state-${DISPLAY#:}.json"; }

# Waits until the fixture has published a state naming its own process (and, with a window
# manager, its window as the active one).
wait_for_state() {
  local pid=$1 want_active=$2 state_file i text
  state_file=$(state_path)
  for i in $(seq 1 100); do
    text=$(cat "$state_file" 2>/dev/null) || text=""
    if [[ $text == *"\"processIdentifier\":$pid,"* ]] &&
      { [ "$want_active" = no ] || [[ $text == *'"isActive":true'* ]]; }; then
      return 0
    fi
    sleep 0.1
  done
  echo "fixture-app: TactoryFixture (process $pid) published no state in $state_file within 10 s: $text" >&2
  return 1
}

round() {
  local label=$1 cursor=$2 active=$3
  shift 3
  echo "-- $label"
  session_up "$@"
  session_start "$fixture"
  local app=$session_pid
  wait_for_state "$app" "$active"
  local flags=()
  [ "$active" = yes ] && flags+=(--expect-active)
  TACTORY_VISUAL_CURSOR=$cursor node "$client_dir/fixture.mjs" "$tactory" "$(state_path)" \
    "${flags[@]}"
  # The app removes its state file when it ends.
  kill "$app"
  wait "$app" 2>/dev/null || true
  if [ -e "$(state_path)" ]; then
    echo "fixture-app: TactoryFixture left its state file behind" >&2
    exit 1
  fi
  session_down
}

round "without a window manager, cursor off" 0 no
round "with a window manager, cursor on" 1 yes --wm
echo "fixture-app: passed"
