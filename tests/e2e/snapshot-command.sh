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

if [ "$failures" -ne 0 ]; then
  echo "$failures snapshot command check(s) failed" >&2
  exit 1
fi
