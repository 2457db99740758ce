#!/usr/bin/env bash
# The app agent under faults, with the built binary on a simulated desktop: a stopped agent is
# replaced without any client waiting on it, and ends once it runs again; an agent that cannot make
# threads refuses the connections over what it can serve and goes on; lines over the bound and
# valid lines that double when escaped are answered as in-process; an agent lost after it had the
# request says the request may have been carried out.
# Usage: tests/e2e/agent-faults.sh <path to the tactory binary>
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 <tactory binary>" >&2
  exit 2
fi
binary=$(realpath "$1")
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
chmod 0755 "$work"
runtime="$work/run"
mkdir -m 0700 "$runtime"
export XDG_RUNTIME_DIR="$runtime" TACTORY_VISUAL_CURSOR=0 TACTORY_SIM_DESKTOP="$here/../desktops/editor.json"
unset TACTORY_DISABLE_APP_AGENT_PROXY TACTORY_AGENT_SOCKET_NAMESPACE
failures=0
started=()  # every agent pid seen, ended at the end

ok() { echo "ok   $1"; }
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}
# The pids of the processes listening on a socket path: a replaced agent still shows the path it
# was bound to, so the one not in $2 is the new one.
listener_pid() {
  ss -xlpn | awk -v path="$1" '$5 == path' | sed -n 's/.*pid=\([0-9]*\).*/\1/p' | { grep -vx -- "${2:-none}" || true; } |
    head -1
}

finish() {
  local pid
  for pid in "${started[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  sleep 1.5
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
}
trap finish EXIT

# ---- a stopped agent
socket="$runtime/tactory-agent.sock"
"$binary" list-apps >/dev/null
first=$(listener_pid "$socket")
started+=("$first")
kill -STOP "$first"
begin=$(date +%s)
pids=()
for i in $(seq 1 24); do
  timeout 60 "$binary" list-apps >"$work/stopped.$i.out" 2>&1 &
  pids+=($!)
done
statuses=0
for pid in "${pids[@]}"; do wait "$pid" || statuses=$((statuses + 1)); done
took=$(($(date +%s) - begin))
second=$(listener_pid "$socket" "$first")
started+=("$second")
if [ "$statuses" -eq 0 ] && [ -n "$second" ] && [ "$second" != "$first" ]; then
  ok "24 clients of a stopped agent are served by a new agent in ${took} s"
else
  fail "clients of a stopped agent: $statuses of 24 failed, agent $first then ${second:-none}, ${took} s"
  sed -n '1,3s/^/     /p' "$work/stopped.1.out"
fi
kill -CONT "$first"
for i in $(seq 1 40); do
  kill -0 "$first" 2>/dev/null || break
  [ "$(ps -o stat= -p "$first" 2>/dev/null | cut -c1)" = Z ] && break
  sleep 0.1
done
if kill -0 "$first" 2>/dev/null && [ "$(ps -o stat= -p "$first" | cut -c1)" != Z ]; then
  fail "the stopped agent $first, replaced, still runs once it runs again"
else
  ok "the replaced agent ends once it runs again: its socket path names another socket"
fi

# ---- forwarded lines and a lost agent
if python3 "$here/support/agent_faults.py" lines "$binary"; then :; else failures=$((failures + 1)); fi
pid=$(listener_pid "$socket")
[ -n "$pid" ] && started+=("$pid")
if python3 "$here/support/agent_faults.py" lost "$binary"; then :; else failures=$((failures + 1)); fi
pid=$(listener_pid "$socket")
[ -n "$pid" ] && started+=("$pid")

# ---- an agent that cannot make threads, run as a user of its own so that the process cap counts
# only its threads (the cap does not bind root)
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  user=54321
  capped="$work/capped"
  mkdir -m 0700 "$capped"
  chown "$user:$user" "$capped"
  as_user() { setpriv --reuid=$user --regid=$user --clear-groups env XDG_RUNTIME_DIR="$capped" "$@"; }
  as_user prlimit --nproc=12 "$binary" __tactory-app-agent "$capped/tactory-agent.sock" \
    >"$work/capped.log" 2>&1 &
  capped_agent=$!
  started+=("$capped_agent")
  for i in $(seq 1 100); do [ -S "$capped/tactory-agent.sock" ] && break; sleep 0.05; done
  as_user python3 - "$capped/tactory-agent.sock" >"$work/capped.out" 2>&1 <<'PY' || true
import json, socket, sys
held, answers = [], []
for i in range(30):
    s = socket.socket(socket.AF_UNIX)
    s.connect(sys.argv[1])
    try:
        s.sendall(b'{"kind":"agentInfo"}\n')
    except BrokenPipeError:
        pass  # refused at once: the refusal is still there to read
    s.settimeout(10)
    answers.append(json.loads(s.makefile().readline() or "{}"))
    held.append(s)
served = sum(1 for a in answers if "bundleURL" in a)
refused = [a["error"] for a in answers if "error" in a]
print(served, len(refused), refused[0] if refused else "")
PY
  read -r served refused why <"$work/capped.out" || true
  if kill -0 "$capped_agent" 2>/dev/null && [ "${refused:-0}" -gt 0 ] && [ "${served:-0}" -gt 0 ] &&
    as_user "$binary" list-apps >/dev/null 2>&1; then
    ok "an agent capped at 12 threads serves $served of 30 connections, refuses $refused ($why), and goes on"
  else
    fail "the capped agent: $(head -c 300 "$work/capped.out") / $(tail -3 "$work/capped.log")"
  fi
  kill "$capped_agent" 2>/dev/null || true
  wait "$capped_agent" 2>/dev/null || true
else
  echo "skip the thread cap: needs root to run an agent as a user of its own"
fi

echo "$([ "$failures" -eq 0 ] && echo passed || echo "$failures failed")"
[ "$failures" -eq 0 ]
