# Sourced by the suites that count or end the app agents their commands start. The suite first runs
# itself again as a child subreaper (scripts/run-reaping --exec), so that every agent, which
# detaches from the command that started it, becomes a child of the suite's own process: the
# agents are found by their parent, never by a name.
#   own_agents_adopt "$0" "$@"   first thing in the suite
#   own_agents                   the ids of the suite's running app agents, one a line
#   end_own_agents               ends them by id and waits until they are gone

own_agents_adopt() {
  if [ "${TACTORY_OWN_AGENTS_REAPER:-}" != "$$" ]; then
    # The marker names the process that is the reaper; the exec keeps the id.
    TACTORY_OWN_AGENTS_REAPER=$$ exec "$top/scripts/run-reaping" --exec "$@"
  fi
}

own_agents() {
  local pid argv
  for pid in $(ps -o pid= --ppid "$$" 2>/dev/null); do
    argv=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | sed -n 2p) || continue
    [ "$argv" = "__tactory-app-agent" ] && echo "$pid"
  done
  return 0
}

end_own_agents() {
  local pid i
  for pid in $(own_agents); do kill -TERM "$pid" 2>/dev/null || true; done
  for i in $(seq 1 60); do
    [ -z "$(own_agents)" ] && return 0
    sleep 0.05
  done
  for pid in $(own_agents); do kill -KILL "$pid" 2>/dev/null || true; done
}
