#!/usr/bin/env bash
# The Debian package of a build tree, as a user and lintian meet it: made with cpack into a scratch
# folder, it passes lintian without an error, carries the programs, a manual page for each, the
# bash completion, the copyright, the changelog and the guides, and its manual pages render without
# a warning; the completion completes the commands and the tools.
#   tests/e2e/packaging.sh path/to/tactory   (the tactory of the build tree to package)
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=$(dirname "$tactory")
top=$(cd "$(dirname "$0")/../.." && pwd)
command -v lintian >/dev/null || { echo "packaging: lintian is missing; run scripts/install-deps" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tactory-packaging.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "packaging: cpack failed" >&2; exit 1; }
deb=$(ls "$work"/tactory_*.deb)

# Errors fail the suite; warnings are shown.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1 || true
sed -n '/^[EW]: /p' "$work/lintian.out"
if grep -q '^E: ' "$work/lintian.out"; then fail "lintian reports errors"; else echo "ok   lintian reports no error"; fi

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/tactory /usr/bin/corvane-cu-permission-panel /usr/lib/tactory/Tactory.app/Contents/MacOS/tactory \
  /usr/lib/tactory/Tactory.app/Contents/PlugIns/TactoryWindows.so /usr/share/man/man1/tactory.1.gz \
  /usr/share/man/man1/corvane-cu-permission-panel.1.gz /usr/share/bash-completion/completions/tactory \
  /usr/share/doc/tactory/copyright /usr/share/doc/tactory/changelog.gz /usr/share/doc/tactory/docs/tools.md; do
  grep -qx -- "$path" "$work/contents" || fail "the package has no $path"
done
echo "ok   the package carries the programs, their manual pages, the completion, copyright, changelog and guides"

dpkg-deb -x "$deb" "$work/root"
for page in tactory corvane-cu-permission-panel; do
  warnings=$(MANWIDTH=100 man --warnings -l "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >"$work/$page.txt") || true
  if [ -n "$warnings" ] || ! grep -q "^NAME" "$work/$page.txt"; then
    fail "the manual page of $page: $warnings"
  else
    echo "ok   the manual page of $page renders without a warning"
  fi
done
grep -q "TACTORY_VISUAL_CURSOR" "$work/tactory.txt" || fail "the manual page names no environment variable"

completion=$work/root/usr/share/bash-completion/completions/tactory
while IFS='|' read -r line expected; do
  got=$(bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tactory; echo "${COMPREPLY[*]}"' _ "$completion" $line "")
  # The last word is the one being completed: the case's line ends in a partial word or a blank.
  [ "$got" = "$expected" ] || fail "completing '$line': '$got', not '$expected'"
done <<'CASES'
tactory|mcp doctor list-apps snapshot call turn-ended help version --help --version
tactory call|list_apps get_app_state click perform_secondary_action scroll drag type_text press_key set_value
tactory snapshot --text-limit|max
tactory help|mcp doctor list-apps snapshot call turn-ended help version
CASES
echo "ok   the completion completes the commands, the tools and the options' values"

[ "$failures" = 0 ] || { echo "packaging: $failures failed"; exit 1; }
echo "packaging: all passed"
