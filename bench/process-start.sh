#!/usr/bin/env bash
# The start-up of whole tactory processes, side by side with the floors, in one run:
#   bench/process-start.sh [--runs N] [--app NAME] path/to/tactory [other/tactory ...]
# Give several programs (a build of an older tree beside this one) to compare them. For each:
#   - an empty C++ program linked with the program's own shared libraries (what loading them costs);
#   - `tactory version`;
#   - `tactory snapshot Editor` of a small simulated desktop (tests/desktops/editor.json), in-process;
#   - the same snapshot forwarded to an app agent already running (the command line's own start,
#     the socket and the agent's work), with an agent of each program in a socket directory of its own;
#   - with --app, `tactory snapshot NAME` in-process of an app running on the desktop this runs on
#     (DISPLAY and the buses from the environment, for instance a desktop of scripts/desktop up).
# The floor is an empty C++ program. Every command runs N times (default 60), all commands
# interleaved round by round, so a change of load on a shared machine touches them alike; the
# figures are the median and the 10th and 90th percentiles of the wall time from spawn to exit, and
# the machine's load is printed before and after. With perf installed, the instructions of each
# command (perf stat, 20 runs) are shown too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=60 app=""
while [ $# -ge 2 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --app) app=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--runs N] [--app NAME] path/to/tactory [other/tactory ...]" >&2; exit 64; }
programs=()
for program in "$@"; do
  [ -x "$program" ] || { echo "process-start: $program is not an executable" >&2; exit 1; }
  programs+=("$(cd "$(dirname "$program")" && pwd)/$(basename "$program")")
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tactory-process-start.XXXXXX")
# Removing the socket directories ends the agents started in them.
trap 'rm -rf -- "$scratch"' EXIT
desktop=$top/tests/desktops/editor.json

# The floor, and for each program the floor linked with that program's shared libraries.
echo 'int main() { return 0; }' >"$scratch/empty.cpp"
c++ -O2 "$scratch/empty.cpp" -o "$scratch/empty"
commands="$scratch/commands"
: >"$commands"
add() {  # add LABEL ENVIRONMENT... -- COMMAND...: one line of the table
  python3 -c 'import json, sys; print(json.dumps(sys.argv[1:]))' "$@" >>"$commands"
}
add "empty program (floor)" -- "$scratch/empty"
index=0
for program in "${programs[@]}"; do
  index=$((index + 1))
  name="[$index]"
  libraries=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/-l:\1/p' | tr '\n' ' ')
  # shellcheck disable=SC2086
  c++ -O2 "$scratch/empty.cpp" -o "$scratch/empty-$index" -Wl,--no-as-needed $libraries
  runtime=$scratch/run-$index
  mkdir -m 700 "$runtime"
  # The agent of this program, started by a first forwarded command before the timing.
  XDG_RUNTIME_DIR=$runtime TACTORY_SIM_DESKTOP=$desktop "$program" snapshot Editor >/dev/null
  add "$name empty program + its $(wc -w <<<"$libraries") libraries" -- "$scratch/empty-$index"
  add "$name tactory version" -- "$program" version
  add "$name tactory snapshot, in-process" TACTORY_DISABLE_APP_AGENT_PROXY=1 TACTORY_SIM_DESKTOP="$desktop" \
    -- "$program" snapshot Editor
  add "$name tactory snapshot, forwarded" TACTORY_SIM_DESKTOP="$desktop" XDG_RUNTIME_DIR="$runtime" \
    -- "$program" snapshot Editor
  if [ -n "$app" ]; then
    add "$name tactory snapshot $app, in-process" TACTORY_DISABLE_APP_AGENT_PROXY=1 -- "$program" snapshot "$app"
  fi
done

echo "== process start-up, $(date -u +%H:%M) UTC"
index=0
for program in "${programs[@]}"; do index=$((index + 1)); echo "[$index] $program"; done
python3 - "$runs" "$commands" <<'PYTHON'
import json, os, shutil, statistics, subprocess, sys, time

runs = int(sys.argv[1])
rows = []
for line in open(sys.argv[2]):
    words = json.loads(line)
    split = words.index("--")
    environment = dict(os.environ)
    environment.update(entry.split("=", 1) for entry in words[1:split])
    rows.append((words[0], words[split + 1:], environment))

def load():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()

null = os.open(os.devnull, os.O_RDWR)
def once(argv, environment):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, environment, file_actions=[
        (os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
    _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter_ns() - start) / 1e6
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"process-start: {' '.join(argv)} failed")
    return elapsed

print("load before:", load())
times = [[] for _ in rows]
for _ in range(runs):
    for row, (label, argv, environment) in enumerate(rows):
        times[row].append(once(argv, environment))
print("load after: ", load())
floor = statistics.median(times[0])
print(f"{'':58} {'median':>8} {'p10':>7} {'p90':>7} {'÷ floor':>8}   (ms, {runs} runs each)")
for (label, _, _), samples in zip(rows, times):
    deciles = statistics.quantiles(samples, n=10)
    median = statistics.median(samples)
    print(f"{label:58} {median:8.2f} {deciles[0]:7.2f} {deciles[-1]:7.2f} {median / floor:7.1f}x")

if not shutil.which("perf") or subprocess.run(["perf", "stat", "-e", "instructions", "true"],
                                              capture_output=True).returncode != 0:
    sys.exit(0)
print("== instructions (perf stat, 20 runs each)")
for label, argv, environment in rows:
    report = subprocess.run(["perf", "stat", "-x,", "-e", "instructions", "-r", "20"] + argv, env=environment,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    counts = [field.split(",")[0] for field in report.splitlines() if ",instructions" in field]
    shown = f"{int(counts[0]) / 1e6:8.1f} M" if counts and counts[0].isdigit() else "       -"
    print(f"{label:58} {shown}")
PYTHON
