#!/usr/bin/env bash
# Speaks MCP to `tactory mcp` with the official MCP TypeScript SDK client over stdio: handshake,
# tools/list, tool calls and the turn-ended notification, all validated by the SDK's own schemas.
# Usage: tests/e2e/mcp-sdk.sh <path to the tactory binary>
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
exec node client.mjs "$binary"
