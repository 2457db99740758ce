#!/usr/bin/env bash
# Native Wayland apps on a headless sway session, driven through `tactory mcp`: list_apps, each
# app's window captured (the snapshot saying which windows cover it, sway capturing only what is on
# screen), then by element index a check box, a button, a slider, typed text read back whole, and
# a key Wayland cannot deliver answered as not delivered; galculator under Xwayland is read from the
# same window list and driven too. sway's focused window is read around every call and may not
# change. doctor says what the session needs and what is lost on it. Skipped, with the reason, when
# sway or an app is not installed.
#   tests/e2e/wayland-sway.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
for program in sway swaymsg Xwayland gtk3-widget-factory gtk4-widget-factory speedcrunch galculator; do
  if ! command -v "$program" >/dev/null; then
    echo "wayland-sway: skipped: $program is not installed"
    exit 0
  fi
done
if ! ls /usr/lib/*/qt5/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
  echo "wayland-sway: skipped: Qt 5's Wayland platform (qtwayland5) is not installed"
  exit 0
fi

state=""
cleanup() { if [ -n "$state" ]; then "$top/scripts/wayland-session" down "$state"; fi; }
trap cleanup EXIT
eval "$("$top/scripts/wayland-session" up sway --size 1920x1080 --xwayland)"
state=$TACTORY_WAYLAND_STATE
# Everything below runs as the session's user ($TACTORY_AS is empty when that is the caller).
as() { $TACTORY_AS "$@"; }

for app in galculator gtk3-widget-factory gtk4-widget-factory speedcrunch; do
  if [ "$app" = galculator ]; then
    GDK_BACKEND=x11 as "$app" >"$state/log/$app" 2>&1 &
  else
    as "$app" >"$state/log/$app" 2>&1 &
  fi
  echo "$! $app" >>"$state/pids"
  # Each window maps before the next starts, so the stacking is known: the last one on top.
  for i in $(seq 1 100); do
    as swaymsg -t get_tree -r | grep -q "\"pid\": $!" && break
    sleep 0.05
  done
done
for i in $(seq 1 100); do
  [ "$(as "$tactory" list-apps 2>/dev/null | wc -l)" -ge 4 ] && break
  sleep 0.1
done

doctor=$(as "$tactory" doctor 2>&1)
grep -q "Permissions: accessibility=granted, screenRecording=granted" <<<"$doctor" ||
  { echo "wayland-sway: doctor does not find both granted:"; echo "$doctor"; exit 1; } >&2
grep -q "Wayland session: wlroots" <<<"$doctor" && grep -q "Nothing needs granting" <<<"$doctor" &&
  grep -q "cannot be captured" <<<"$doctor" ||
  { echo "wayland-sway: doctor does not say what sway needs and loses:"; echo "$doctor"; exit 1; } >&2
echo "  doctor: $(tr '\n' ' ' <<<"$doctor" | cut -c1-160)..."

as python3 "$top/tests/e2e/support/wayland_actions.py" "$tactory"
echo "wayland-sway: passed"
