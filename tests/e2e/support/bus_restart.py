"""One MCP session (in-process or forwarded, as the environment says) across restarts of the
desktop's buses: after each restart a get_app_state names the bus while galculator is not on the
new one, and the same session reads galculator again once it has been started anew. A forwarded
session keeps its agent. Usage: bus_restart.py <tactory> <desktop state> <label>. Prints ok/FAIL lines."""

import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from agent_faults import agent_pid  # noqa: E402
from mcp_session import MCPSession  # noqa: E402

binary, state, label = sys.argv[1:4]
failures = 0


def check(condition, description):
    global failures
    print(("ok   " if condition else "FAIL ") + f"{label}: {description}")
    if not condition:
        failures += 1


def start_galculator(env):
    process = subprocess.Popen(["galculator"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return process


def wait_for_state(session, seconds=15):
    deadline = time.monotonic() + seconds
    while True:
        is_error, text = session.call("get_app_state", {"app": "galculator"})
        if not is_error or time.monotonic() > deadline:
            return is_error, text
        time.sleep(0.5)


env = dict(os.environ)
app = start_galculator(env)
session = MCPSession(binary)
forwarded = os.environ.get("TACTORY_DISABLE_APP_AGENT_PROXY") != "1"
try:
    is_error, text = wait_for_state(session)
    check(not is_error, "get_app_state before any restart")
    agent = agent_pid() if forwarded else None
    for bus in ("accessibility", "session"):
        out = subprocess.run([os.path.join(here, "restart-bus.sh"), state, bus], capture_output=True, text=True)
        check(out.returncode == 0, f"the {bus} bus restarted {out.stderr.strip()}")
        is_error, text = session.call("get_app_state", {"app": "galculator"})
        # An app may join the new bus by itself; if it has not, the error says what is wrong: the bus
        # that came back without apps, or (seen when the suite runs below the test command's reaper)
        # the app's window that cannot be read yet. Never the permission.
        check((is_error and "permission" not in text and
               ("accessibility bus" in text or "could not be read" in text)) or
              (not is_error and "galculator" in text),
              f"after the {bus} bus restarted, the error names the bus: {text[:150]}")
        # Apps join the bus when they start: galculator is started anew on the new buses.
        for line in out.stdout.splitlines():
            name, value = line.removeprefix("export ").split("=", 1)
            env[name] = value.replace("\\,", ",")
        app.terminate()
        app.wait()
        app = start_galculator(env)
        is_error, text = wait_for_state(session)
        check(not is_error and "galculator" in text,
              f"the same session reads galculator again after the {bus} bus restarted: {text[:80]!r}")
        if forwarded:
            check(agent_pid() == agent, "the same agent serves it")
finally:
    session.close()
    app.terminate()
    app.wait()
sys.exit(1 if failures else 0)
