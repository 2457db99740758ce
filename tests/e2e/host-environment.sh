#!/usr/bin/env bash
# `tactory mcp` under a host that passes no desktop environment: the official MCP SDK's stdio client
# with its default environment (HOME, LOGNAME, PATH, SHELL, TERM, USER).
#  - With no desktop at all, each of the nine tools answers an error result naming what is missing.
#  - On a headless desktop that publishes itself the standard way (its session bus at
#    /run/user/<uid>/bus, the accessibility bus as org.a11y.Bus and as the root window's
#    AT_SPI_BUS), list_apps lists galculator and get_app_state reads it.
# The suite runs in a mount namespace of its own with an empty /run/user and an empty
# /tmp/tactory-<uid>, so it neither sees nor disturbs a real session of this user: the app agents
# its sessions start (their socket directory is /tmp/tactory-<uid> without a runtime directory,
# /run/user/<uid> with one) live in those and end with the suite.
#   tests/e2e/host-environment.sh path/to/tactory
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 <tactory binary>" >&2; exit 2; }
tactory=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
command -v galculator >/dev/null || { echo "host-environment: galculator is missing; run scripts/install-deps" >&2; exit 1; }
source "$here/support/own-agents.sh"
own_agents_adopt "$0" "$@"

if [ -z "${TACTORY_HOST_ENVIRONMENT_NAMESPACE:-}" ]; then
  userns=()
  [ "$(id -u)" = 0 ] || userns=(--map-root-user)
  exec env TACTORY_HOST_ENVIRONMENT_NAMESPACE=1 unshare --mount --propagation private "${userns[@]}" "$0" "$@"
fi
mount -t tmpfs -o mode=0755 tactory-host-environment /run/user

client_dir=$top/tests/mcp-client
if [ ! -d "$client_dir/node_modules" ]; then
  (cd "$client_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi

echo "-- no desktop"
# Without a runtime directory the agent's socket directory is /tmp/tactory-<uid>: an empty one of
# this namespace's own is mounted there (the checkout itself may be under /tmp), over the user's
# real one, which stays as it is outside.
agents_dir=/tmp/tactory-$(id -u) made_agents_dir=""
if [ ! -e "$agents_dir" ]; then mkdir -m 0700 "$agents_dir"; made_agents_dir=1; fi
mount -t tmpfs -o mode=0700 tactory-host-environment-agents "$agents_dir"
node "$client_dir/host-environment.mjs" "$tactory" none
end_own_agents
umount "$agents_dir" 2>/dev/null || umount -l "$agents_dir"
if [ -n "$made_agents_dir" ]; then rmdir "$agents_dir" 2>/dev/null || true; fi

echo "-- a headless desktop published the standard way"
source "$top/scripts/headless-session.sh"
session_up --wm --standard
session_start galculator
session_wait_for_registration "$session_pid"
node "$client_dir/host-environment.mjs" "$tactory" desktop
end_own_agents
session_down
echo "host-environment: all passed"
