#!/usr/bin/env bash
# get_app_state of gtk3-widget-factory through `tactory mcp`, on a headless X11 desktop and on a
# headless sway session, in one run: the median of repeated calls in one session each, then the
# sway window system's own figures (bench/SwayWindowSystem_bench: the window list, a window's
# capture and the screencopy floor) beside X11's (bench/X11WindowServer_bench). Skips sway with a
# message when it is not installed.
#   bench/wayland-vs-x11.sh path/to/tactory [CALLS]
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
calls=${2:-15}
top=$(cd "$(dirname "$0")/.." && pwd)
benches=$(dirname "$tactory")/bench
# The calls run in the mcp process itself, as a host without the app bundle runs them.
export TACTORY_DISABLE_APP_AGENT_PROXY=1

timed_states() { "$@" python3 "$top/bench/fixtures/timed-app-state.py" "$tactory" gtk3-widget-factory "$calls"; }

wait_listed() {
  for i in $(seq 1 100); do
    listed=$("$@" list-apps 2>/dev/null || true)
    [[ $listed == *gtk3-widget-factory* ]] && return 0
    sleep 0.1
  done
  echo "gtk3-widget-factory did not come up" >&2
  return 1
}

echo "-- X11 (Xvfb, openbox)"
(
  eval "$("$top/scripts/desktop" up --wm --size 1920x1080)"
  trap '"$top/scripts/desktop" down "$TACTORY_DESKTOP_STATE"' EXIT
  GDK_BACKEND=x11 gtk3-widget-factory >/dev/null 2>&1 &
  echo "$! gtk3-widget-factory" >>"$TACTORY_DESKTOP_STATE/pids"
  wait_listed "$tactory"
  echo "  get_app_state: $(timed_states)"
  "$benches/X11WindowServer_bench" --benchmark_filter='Capture' 2>/dev/null | grep -E '^BM_' || true
)

echo "-- sway (headless, pixman)"
if ! command -v sway >/dev/null; then
  echo "  skipped: sway is not installed"
  exit 0
fi
(
  eval "$("$top/scripts/wayland-session" up sway --size 1920x1080)"
  trap '"$top/scripts/wayland-session" down "$TACTORY_WAYLAND_STATE"' EXIT
  $TACTORY_AS gtk3-widget-factory >/dev/null 2>&1 &
  echo "$! gtk3-widget-factory" >>"$TACTORY_WAYLAND_STATE/pids"
  wait_listed $TACTORY_AS "$tactory"
  echo "  get_app_state: $(timed_states $TACTORY_AS)"
  $TACTORY_AS "$benches/SwayWindowSystem_bench" 2>/dev/null | grep -E '^BM_' || true
)
