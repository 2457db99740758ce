#!/usr/bin/env bash
# The action tools through `tactory mcp` with the official MCP TypeScript SDK client, on a small
# simulated desktop whose event log shows what reached the app and by which route.
# Usage: tests/e2e/mcp-actions.sh <path to the tactory binary>
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 <tactory binary>" >&2
  exit 2
fi
binary=$(realpath "$1")
client_dir="$(cd "$(dirname "$0")/../mcp-client" && pwd)"
cd "$client_dir"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node actions.mjs "$binary"
