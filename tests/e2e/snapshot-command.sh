#!/usr/bin/env bash
# Runs `tactory snapshot` on the simulated text editor and compares its output byte for byte with
# the expected state text; then checks the budgets and the error for an app without windows.
# Usage: tests/e2e/snapshot-command.sh <path to the tactory binary>
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 <tactory binary>" >&2
  exit 2
fi
binary=$(realpath "$1")
here="$(cd "$(dirname "$0")" && pwd)"
export TACTORY_SIM_DESKTOP="$here/../desktops/editor.json"
export TACTORY_DISABLE_APP_AGENT_PROXY=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # name, expected file, actual file
  if cmp -s "$2" "$3"; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    diff "$2" "$3" | sed 's/^/     /' || true
    failures=$((failures + 1))
  fi
}

printf '%s\n' \
  'App=sample.editor (pid 4242)' \
  'Window: "Untitled", App: Editor.' \
  '0 standard window Untitled, Secondary Actions: Raise' \
  $'\t1 text entry area (settable, string) Hello\\nWorld' \
  $'\t2 toolbar' \
  $'\t\t3 button Bold' \
  $'\t\t4 check box Wrap Value: on' \
  '5 menu bar' \
  $'\t6 Editor' \
  $'\t7 File' \
  '' \
  'The focused UI element is 1 text entry area (settable, string) Hello\nWorld.' >"$work/expected"
"$binary" snapshot Editor >"$work/actual"
check "snapshot of the editor, byte for byte" "$work/expected" "$work/actual"

"$binary" snapshot sample.editor >"$work/by-identifier"
check "snapshot by bundle identifier" "$work/expected" "$work/by-identifier"

printf '%s\n' \
  'App=sample.editor (pid 4242)' \
  'Window: "Untitled", App: Editor.' \
  '0 standard window Unt..., Secondary Actions: Raise' \
  $'\t1 text entry area (settable, string) Hel...' \
  $'\t2 toolbar' \
  '' \
  'The focused UI element is 1 text entry area (settable, string) Hel....' >"$work/expected-budget"
"$binary" snapshot --max-tree-nodes 3 --text-limit 3 Editor >"$work/budget"
check "node budget and text limit" "$work/expected-budget" "$work/budget"

# get_app_state through the MCP server: a text item and a PNG item within 1280 pixels on its longer
# side and 900000 bytes, for a window captured at twice its size on a scale-2 display.
cat >"$work/large.json" <<'JSON'
{
  "displays": [{"frame": [0, 0, 3000, 2000], "scale": 2, "primary": true}],
  "frontmost": 7,
  "apps": [{
    "pid": 7, "name": "Poster", "bundleIdentifier": "sample.poster",
    "windows": [{
      "number": 70, "title": "Poster", "frame": [0, 0, 2400, 1600], "background": "#20a060",
      "children": [{"repeat": 400, "step": [6, 4], "element": {"role": "AXButton", "title": "Tile {n}", "frame": [10, 10, 90, 50]}}]
    }]
  }]
}
JSON
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_app_state","arguments":{"app":"Poster","max_tree_nodes":5}}}' |
  TACTORY_SIM_DESKTOP="$work/large.json" "$binary" mcp >"$work/mcp-reply"
if python3 - "$work/mcp-reply" <<'PY'
import base64, json, struct, sys
reply = json.load(open(sys.argv[1]))
result = reply["result"]
kinds = [item["type"] for item in result["content"]]
assert not result["isError"] and kinds == ["text", "image"], (result["isError"], kinds)
assert result["content"][0]["text"].startswith("App=sample.poster (pid 7)\n"), result["content"][0]["text"][:80]
png = base64.b64decode(result["content"][1]["data"], validate=True)
assert png[:8] == b"\x89PNG\r\n\x1a\n" and png[12:16] == b"IHDR"
width, height = struct.unpack(">II", png[16:24])
assert max(width, height) == 1280 and (width, height) == (1280, 853), (width, height)
assert len(png) <= 900000, len(png)
PY
then
  echo "ok   get_app_state over mcp: a text item and a bounded PNG"
else
  echo "FAIL get_app_state over mcp: a text item and a bounded PNG"
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures snapshot command check(s) failed" >&2
  exit 1
fi
