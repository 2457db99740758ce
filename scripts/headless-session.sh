# Sourced by the scripts that run real apps on a headless desktop of their own: the Linux demo,
# the end-to-end suites and the snapshot benchmark. Needs $top, the project's top folder.
#   session_up [scripts/desktop options]   bring the desktop up; its variables are exported
#   session_start command [arguments]      start an app in the background; its pid is $session_pid
#   session_wait_for_window CLASS          wait until the X server lists a window of that WM_CLASS
#   session_wait_for_title TITLE [SECONDS] wait until the X server lists a window of that title
#                                          (10 s unless SECONDS says more: office suites, browsers)
#   session_wait_for_registration PID      wait until the accessibility registry lists the process
#   session_bus_of PID                     print the process's bus name on the accessibility bus
#   session_first_contact PID              listen for AT-SPI events and wait until the app answers
#   session_down                           stop every app started and the desktop (also at exit)

session_state="" session_pid="" session_pids=()

session_down() {
  local pid
  for pid in "${session_pids[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  session_pids=()
  if [ -n "$session_state" ]; then "$top/scripts/desktop" down "$session_state" || true; fi
  session_state=""
}
trap session_down EXIT

# A desktop that does not come up ends the script (its EXIT trap runs): nothing goes on with the
# display of an earlier round, which on a shared machine may be someone else's.
session_up() {
  local exports
  unset DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS TACTORY_DESKTOP_STATE
  if ! exports=$("$top/scripts/desktop" up "$@") || ! eval "$exports" || [ ! -d "${TACTORY_DESKTOP_STATE:-/nonexistent}" ]; then
    echo "$(basename "$0"): the headless desktop did not come up (scripts/desktop up $*)" >&2
    exit 1
  fi
  session_state=$TACTORY_DESKTOP_STATE
  if ! xdpyinfo >/dev/null 2>&1; then
    echo "$(basename "$0"): the headless desktop's display $DISPLAY does not answer" >&2
    exit 1
  fi
}

session_start() {
  "$@" >/dev/null 2>&1 &
  session_pid=$!
  session_pids+=("$session_pid")
}

# Every wait below reads a probe's whole output before looking into it: under `set -o pipefail` a
# reader that stops early (`grep -q`) would kill the probe with SIGPIPE and fail the wait exactly
# when it succeeds.

session_wait_for_window() {
  local class=$1 i tree
  for i in $(seq 1 100); do
    tree=$(xwininfo -root -tree 2>/dev/null) || tree=""
    if grep -qi "\"$class\"" <<<"$tree"; then sleep 0.3; return 0; fi
    sleep 0.1
  done
  echo "$(basename "$0"): no window of WM_CLASS $class appeared on $DISPLAY within 10 s (xwininfo -root -tree lists none)" >&2
  return 1
}

session_wait_for_title() {
  local title=$1 seconds=${2:-10} i tree
  for i in $(seq 1 $((seconds * 10))); do
    tree=$(xwininfo -root -tree 2>/dev/null) || tree=""
    if grep -qF "\"$title\"" <<<"$tree"; then sleep 0.5; return 0; fi
    sleep 0.1
  done
  echo "$(basename "$0"): no window titled \"$title\" appeared on $DISPLAY within $seconds s (xwininfo -root -tree lists none)" >&2
  return 1
}

session_bus_of() {
  local pid=$1 bus children owner
  children=$(gdbus call --address "$AT_SPI_BUS_ADDRESS" --dest org.a11y.atspi.Registry \
    --object-path /org/a11y/atspi/accessible/root --method org.a11y.atspi.Accessible.GetChildren 2>/dev/null) || children=""
  for bus in $(grep -o "':[0-9.]*'" <<<"$children" | tr -d "'"); do
    owner=$(gdbus call --address "$AT_SPI_BUS_ADDRESS" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$bus" 2>/dev/null) || owner=""
    if [ "$owner" = "(uint32 $pid,)" ]; then
      echo "$bus"
      return 0
    fi
  done
  return 1
}

session_wait_for_registration() {
  local pid=$1 i
  for i in $(seq 1 150); do
    if session_bus_of "$pid" >/dev/null; then
      sleep 0.5
      return 0
    fi
    sleep 0.1
  done
  echo "$(basename "$0"): process $pid did not join the accessibility bus $AT_SPI_BUS_ADDRESS within 15 s (the registry does not list it)" >&2
  return 1
}

# The first client that listens for AT-SPI events makes every GTK 3 app build its cache of objects,
# which for a container of 10,000 children takes the app seconds (its cost grows with the square of
# the count); Tactory listens from its start, as any screen reader does. This makes that first
# contact and waits (at most 20 s) until the app answers again.
session_first_contact() {
  local pid=$1 bus i
  bus=$(session_bus_of "$pid") || { echo "$(basename "$0"): process $pid is not on the accessibility bus" >&2; return 1; }
  gdbus call --address "$AT_SPI_BUS_ADDRESS" --dest org.a11y.atspi.Registry --object-path /org/a11y/atspi/registry \
    --method org.a11y.atspi.Registry.RegisterEvent "object:" "[]" "" >/dev/null
  for i in $(seq 1 20); do
    gdbus call --address "$AT_SPI_BUS_ADDRESS" --dest "$bus" --object-path /org/a11y/atspi/accessible/root \
      --method org.a11y.atspi.Accessible.GetRole --timeout 1 >/dev/null 2>&1 && return 0
  done
  echo "$(basename "$0"): process $pid did not answer within 20 s of the first contact" >&2
  return 1
}

# A private Firefox profile in the folder $1 that starts without questions and reaches no network
# (its proxy is a closed local port): for the benchmarks' browser rows.
session_firefox_profile() {
  mkdir -m 700 "$1"
  printf 'user_pref("%s", %s);\n' browser.shell.checkDefaultBrowser false browser.aboutwelcome.enabled false \
    datareporting.policy.dataSubmissionEnabled false network.proxy.type 1 network.proxy.http '"127.0.0.1"' \
    network.proxy.http_port 9 network.proxy.ssl '"127.0.0.1"' network.proxy.ssl_port 9 >"$1/user.js"
}
