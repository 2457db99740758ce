"""Many MCP sessions at once against one app: each session is a `tactory mcp` process that makes
its calls one after another (get_app_state, list_apps and clicks on the app's digit buttons, in a
fixed mix), all sessions at the same time. Prints the errors and the latency of each kind of call.
Usage: agent_load.py <tactory> <app> <sessions> <calls per session> <label>
The environment decides whether the sessions are forwarded to the app agent or run in-process."""

import os
import re
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "support"))
from mcp_session import MCPSession  # noqa: E402

binary, app, sessions, calls, label = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
# Ten calls: five state reads, two listings, three clicks on a digit button of the session's latest state.
mix = ["get_app_state", "list_apps", "click", "get_app_state", "click", "get_app_state", "list_apps",
       "get_app_state", "click", "get_app_state"]
timings = {kind: [] for kind in set(mix)}
errors = []
lock = threading.Lock()
start_barrier = threading.Barrier(sessions)


def run(number):
    session = MCPSession(binary)
    digit = None
    try:
        start_barrier.wait()
        for i in range(calls):
            kind = mix[i % len(mix)]
            if kind == "click" and digit is None:
                kind = "get_app_state"
            arguments = {"app": app}
            if kind == "list_apps":
                arguments = {}
            elif kind == "click":
                arguments["element_index"] = digit
            began = time.monotonic()
            try:
                is_error, text = session.call(kind, arguments, timeout=120)
            except Exception as error:  # a lost session counts as an error, the run goes on
                is_error, text = True, repr(error)
            took = time.monotonic() - began
            with lock:
                timings[kind].append(took)
                if is_error:
                    errors.append(f"session {number} call {i} {kind}: {text[:200]}")
            if kind == "get_app_state" and not is_error:
                found = re.search(r"(\d+) (?:toggle )?button 7 ", text)
                digit = found.group(1) if found else None
    finally:
        session.close()


threads = [threading.Thread(target=run, args=(n,)) for n in range(sessions)]
began = time.monotonic()
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
wall = time.monotonic() - began


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] if ordered else float("nan")


print(f"{label}: {sessions} sessions x {calls} calls in {wall:.1f} s, {len(errors)} errors")
for kind in sorted(timings):
    values = timings[kind]
    print(f"  {kind:14} n={len(values):5}  median {statistics.median(values) * 1000:7.1f} ms"
          f"  p90 {percentile(values, 0.9) * 1000:7.1f} ms  p99 {percentile(values, 0.99) * 1000:7.1f} ms")
for line in errors[:5]:
    print("  error: " + line)
