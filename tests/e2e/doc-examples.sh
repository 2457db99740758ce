#!/usr/bin/env bash
# Every example of the guides runs as written (see support/doc_examples.py for what counts as one),
# on a headless desktop with galculator and gtk3-widget-factory, `tactory` on the PATH:
#  - each tool call, in an MCP session of its own, after a get_app_state of its app (the element
#    numbers of an example are those that call gives), answers a result that is not an error;
#  - each ```sh runnable block runs in bash (-e, from the top folder) and ends with status 0;
#  - each simulated desktop loads, and its first app's snapshot is printed.
#   tests/e2e/doc-examples.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for app in galculator gtk3-widget-factory; do
  command -v "$app" >/dev/null || { echo "doc-examples: $app is missing; run scripts/install-deps" >&2; exit 1; }
done

source "$top/scripts/headless-session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tactory-doc-examples.XXXXXX")
trap 'session_down; rm -rf -- "$work"' EXIT
mkdir "$work/bin"
ln -s "$tactory" "$work/bin/tactory"
export PATH="$work/bin:$PATH"

session_up --wm
session_start galculator
session_wait_for_registration "$session_pid"
session_start gtk3-widget-factory
session_wait_for_registration "$session_pid"

cd "$top"
python3 - "$top" "$here/support" "$work" <<'RUN'
import json, os, subprocess, sys
top, support, work = sys.argv[1:4]
sys.path.insert(0, support)
from doc_examples import examples
from mcp_session import MCPSession

failed = set()
def report(ok, where, what):
    if not ok:
        failed.add(where)
    print(("ok   " if ok else "FAIL ") + where + ": " + what)

count = 0
for example in examples(top):
    count += 1
    where, kind = example["where"], example["kind"]
    if kind == "broken":
        report(False, where, "the example is not valid JSON: " + example["error"])
    elif kind == "calls":
        calls = example["calls"]
        environment = dict(os.environ)
        if example["sim"]:
            environment["TACTORY_SIM_DESKTOP"] = os.path.join(top, example["sim"])
        session = MCPSession("tactory", environment)
        try:
            app = calls[0]["arguments"].get("app")
            if app and calls[0]["name"] not in ("get_app_state", "list_apps"):
                error, text = session.call("get_app_state", {"app": app}, timeout=60)
                if error:
                    report(False, where, "get_app_state of " + app + " failed: " + text[:300])
                    continue
            for call in calls:
                error, text = session.call(call["name"], call["arguments"], timeout=60)
                report(not error, where, json.dumps(call) + ("\n     " + text[:400] if error else ""))
                if error:
                    break
        finally:
            session.close()
    elif kind == "shell":
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", example["script"]], cwd=top, capture_output=True,
                              text=True, timeout=120)
        first = example["script"].strip().splitlines()[0]
        report(done.returncode == 0, where, first + ("" if done.returncode == 0 else
               f"\n     status {done.returncode}: {(done.stderr or done.stdout)[-400:]}"))
    elif kind == "desktop":
        # A file of its own for each: an app agent keeps the desktop it loaded from a path.
        path = os.path.join(work, f"desktop-{count}.json")
        with open(path, "w") as file:
            json.dump(example["desktop"], file)
        first = example["desktop"]["apps"][0]
        app = first.get("bundleIdentifier") or first["name"]
        done = subprocess.run(["tactory", "snapshot", app], env=dict(os.environ, TACTORY_SIM_DESKTOP=path),
                              capture_output=True, text=True, timeout=60)
        report(done.returncode == 0, where, f"a simulated desktop, snapshot of {app}" +
               ("" if done.returncode == 0 else ": " + done.stderr[-400:]))
if count == 0:
    report(False, "docs", "no example found")
print(f"doc-examples: {count - len(failed)} of {count} examples ran as written")
sys.exit(1 if failed else 0)
RUN
