#!/usr/bin/env bash
# scripts/install-deps against a stand-in package manager (dpkg-query and apt-get on the PATH):
# packages in every installed state count as installed, only the missing ones are installed, and a
# lock held by another package manager is waited for with a message, up to the bound.
#   tests/e2e/install-deps.sh [path/to/tactory]   (the binary is not used)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tactory-install-deps.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/bin"
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

# The stand-ins: every package of the lists is in the state $work/state names (installed when the
# file does not name it); apt-get records its arguments and fails for the lock $work/locked times.
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
shift 2  # -W -f=...
for package in "$@"; do
  state=$(awk -v name="$package" '$1 == name { print $2 }' "$FAKE_WORK/state")
  [ "$state" = absent ] && { echo "dpkg-query: no packages found matching $package" >&2; continue; }
  echo "$package ${state:-installed}"
done
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_WORK/apt-calls"
locked=$(cat "$FAKE_WORK/locked")
if [ "$locked" -gt 0 ]; then
  echo $((locked - 1)) >"$FAKE_WORK/locked"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 42 (unattended-upgr)" >&2
  exit 100
fi
echo "Setting up whatever ..."
FAKE
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/dpkg-query" "$work/bin/apt-get" "$work/bin/sudo"

# run STATES LOCKED [options]: install-deps with the stand-ins; its output in $work/out.
run() {
  printf '%s\n' "$1" | tr ' ' '\n' | sed 's/=/ /' >"$work/state"
  echo "$2" >"$work/locked"
  : >"$work/apt-calls"
  shift 2
  local status=0
  FAKE_WORK=$work PATH="$work/bin:$PATH" TACTORY_APT_LOCK_WAIT=2 TACTORY_APT_LOCK_POLL=0.2 \
    "$top/scripts/install-deps" "$@" >"$work/out" 2>&1 || status=$?
  echo "$status"
}

status=$(run "cmake=triggers-pending libgtest-dev=triggers-awaited clang=installed" 0 --build)
[ "$status" = 0 ] && [ ! -s "$work/apt-calls" ] ||
  fail "packages with pending triggers count as missing (status $status): $(cat "$work/apt-calls")"
echo "ok   installed, triggers-pending and triggers-awaited packages are installed"

status=$(run "cmake=absent pkg-config=config-files clang-format=half-configured" 0 --build)
calls=$(cat "$work/apt-calls")
if [ "$status" = 0 ] && grep -q "install -y -q --no-install-recommends cmake pkg-config clang-format$" <<<"$calls"; then
  echo "ok   only the missing, removed and half-configured packages are installed"
else
  fail "the missing packages (status $status): $calls"
fi
grep -q "installing 3 packages: cmake pkg-config clang-format" "$work/out" || fail "no message names what is installed"

status=$(run "cmake=absent" 2 --build)
if [ "$status" = 0 ] && [ "$(grep -c "holds the lock; waiting" "$work/out")" = 2 ]; then
  echo "ok   a held lock is waited for, with a message each time"
else
  fail "the wait for the lock (status $status): $(cat "$work/out")"
fi

status=$(run "cmake=absent" 100 --build)
if [ "$status" != 0 ] && grep -q "still holds the lock after 2s" "$work/out"; then
  echo "ok   the wait ends at its bound with what to do"
else
  fail "the bound of the wait (status $status): $(tail -3 "$work/out")"
fi

[ "$failures" = 0 ] || { echo "install-deps: $failures failed"; exit 1; }
echo "install-deps: all passed"
