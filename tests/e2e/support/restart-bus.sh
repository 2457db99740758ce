#!/usr/bin/env bash
# Restarts a bus of a headless desktop that scripts/desktop started, by the pids it recorded, and
# records the new process in their place so that `scripts/desktop down` still stops it:
#   tests/e2e/support/restart-bus.sh STATE accessibility   the bus launcher and its bus
#   tests/e2e/support/restart-bus.sh STATE session         the session bus, at the same socket
# Prints export lines for the addresses that changed. The apps of the desktop are left running.
set -euo pipefail
state=$1
which=$2
pids="$state/pids"
[ -f "$pids" ] || { echo "restart-bus: $state is not a desktop state directory" >&2; exit 1; }

# The process ids below $1 (children, grandchildren ...), deepest last.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# Stops one recorded process and what it started (the bus and the services the bus started), by
# pid, deepest first, and waits until it is gone.
stop_tree() {
  local pid=$1 child i
  for child in $(descendants "$pid" | tac); do kill -TERM "$child" 2>/dev/null || true; done
  kill -TERM "$pid" 2>/dev/null || true
  for i in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

replace_pid() {  # name, new pid
  awk -v name="$1" -v pid="$2" '$2 == name { $1 = pid } { print }' "$pids" >"$pids.new"
  mv "$pids.new" "$pids"
}

recorded() { awk -v name="$1" '$2 == name { print $1 }' "$pids"; }

accessibility_address() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress 2>/dev/null |
    sed -e "s/^('//" -e "s/',)\$//"
}

start_accessibility() {
  # The bus and the registry it starts find the bus by the launcher, never by an old address.
  env -u AT_SPI_BUS_ADDRESS /usr/libexec/at-spi-bus-launcher --launch-immediately >>"$state/bus/at-spi.log" 2>&1 &
  replace_pid at-spi-bus-launcher $!
  local i address=""
  for i in $(seq 1 100); do
    address=$(accessibility_address) && [ -n "$address" ] && break
    sleep 0.05
  done
  [ -n "$address" ] || { echo "restart-bus: no accessibility bus came back" >&2; exit 1; }
  printf 'export AT_SPI_BUS_ADDRESS=%q\n' "$address"
}

case $which in
  accessibility)
    stop_tree "$(recorded at-spi-bus-launcher)"
    start_accessibility
    ;;
  session)
    # The accessibility bus launcher lives on the session bus and goes with it.
    stop_tree "$(recorded at-spi-bus-launcher)"
    stop_tree "$(recorded dbus-daemon)"
    socket="$state/bus/socket"
    [ -f "$state/standard-bus" ] && socket=$(cat "$state/standard-bus")
    rm -f "$socket"
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$socket" --print-address=1 \
      >"$state/bus/address" 2>>"$state/bus/log" &
    replace_pid dbus-daemon $!
    for i in $(seq 1 100); do [ -s "$state/bus/address" ] && break; sleep 0.05; done
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$state/bus/address")
    export DBUS_SESSION_BUS_ADDRESS
    printf 'export DBUS_SESSION_BUS_ADDRESS=%q\n' "$DBUS_SESSION_BUS_ADDRESS"
    start_accessibility
    ;;
  *)
    echo "usage: $0 STATE accessibility|session" >&2
    exit 2
    ;;
esac
