"""A repeated get_app_state of one app in one MCP session: it answers what a fresh process answers,
and after another process presses a button of the app, the next answer shows the press.
    repeated-state.py TACTORY APP BUTTON_PATTERN EXPECTED_AFTER
Exits 1 with what differs."""

import json
import re
import subprocess
import sys

from mcp_session import MCPSession

tactory, app, button, expected = sys.argv[1:5]


def text_of(reply):
    return reply["result"]["content"][0]["text"]


def fresh_state():
    out = subprocess.run([tactory, "call", "get_app_state", "--args", json.dumps({"app": app})],
                         capture_output=True, text=True, timeout=60)
    return json.loads(out.stdout)["content"][0]["text"]


session = MCPSession(tactory)
state = lambda: text_of(session.request("tools/call", {"name": "get_app_state", "arguments": {"app": app}}))
first, second = state(), state()
if second != first or second != fresh_state():
    print("repeated-state: a repeated get_app_state differs from the first or from a fresh process's", file=sys.stderr)
    sys.exit(1)
index = next((m.group(1) for m in (re.match(r"\s*(\d+) " + button, line) for line in second.split("\n")) if m), None)
if index is None:
    print(f"repeated-state: no /{button}/ in the state", file=sys.stderr)
    sys.exit(1)
subprocess.run([tactory, "call", "--calls", json.dumps([{"tool": "get_app_state", "args": {"app": app}},
                                                        {"tool": "click", "args": {"app": app, "element_index": index}}]),
                "--sleep", "0"], capture_output=True, timeout=60, check=True)
after = state()
if not re.search(expected, after, re.M):
    print(f"repeated-state: after another process's click the state lacks /{expected}/:\n{after}", file=sys.stderr)
    sys.exit(1)
print("repeated get_app_state: as a fresh process's, and a change made elsewhere is seen")
