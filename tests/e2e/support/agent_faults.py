"""Faults of the forwarded MCP path, each against a live agent on a simulated desktop:
  lines <binary>           a line over the bound gets an error reply; a valid line that doubles when
                           escaped for the agent works, and the session keeps its states
  lost <binary> <pid-file> the agent is killed after it has the whole request: the reply says the
                           request may have been carried out
Prints one ok/FAIL line per check and exits 1 on a failure."""

import json
import os
import select
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from mcp_session import MCPSession  # noqa: E402

failures = 0


def check(condition, description):
    global failures
    print(("ok   " if condition else "FAIL ") + description)
    if not condition:
        failures += 1


def agent_pid():
    socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], "tactory-agent.sock")
    listing = subprocess.run(["ss", "-xlpn"], capture_output=True, text=True).stdout
    # A replaced agent still shows the path it was bound to: the newest pid is the one behind the file.
    pids = [int(line.split("pid=")[1].split(",")[0]) for line in listing.splitlines()
            if f" {socket} " in line and "pid=" in line]
    return max(pids) if pids else None


def raw_request(session, line, timeout=60):
    """Sends one line as it is and returns the next reply line, parsed."""
    session.process.stdin.write(line.encode() + b"\n")
    session.process.stdin.flush()
    return next_reply(session, timeout)


def next_reply(session, timeout=60):
    deadline = time.monotonic() + timeout
    while b"\n" not in session.buffer:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("no reply")
        ready, _, _ = select.select([session.process.stdout], [], [], left)
        if ready:
            chunk = os.read(session.process.stdout.fileno(), 1 << 20)
            if not chunk:
                raise EOFError("tactory mcp ended")
            session.buffer += chunk
    reply, session.buffer = session.buffer.split(b"\n", 1)
    return json.loads(reply)


def lines(binary):
    session = MCPSession(binary)
    is_error, _ = session.call("get_app_state", {"app": "Editor"})
    check(not is_error, "a forwarded get_app_state works")
    try:
        reply = raw_request(session, "x" * (17 << 20))
        check("longer than 16 MiB and was not read" in json.dumps(reply),
              f"a 17 MiB line forwarded gets the error a session in-process gives: {json.dumps(reply)[:160]}")
    except (TimeoutError, EOFError) as error:
        check(False, f"a 17 MiB line forwarded gets an error reply ({error})")
    # Backslashes take two bytes each when the line is escaped into the agent's request.
    padding = "\\\\" * (7 * 1000 * 1000)
    line = '{"jsonrpc":"2.0","id":900,"method":"tools/call","params":{"name":"list_apps","arguments":{"pad":"' + \
        padding + '"}}}'
    try:
        reply = raw_request(session, line)
        check(reply.get("id") == 900 and "result" in reply and not reply["result"].get("isError"),
              f"a valid {len(line) // 1000000} MB line works forwarded: {str(reply)[:160]}")
    except (TimeoutError, EOFError) as error:
        check(False, f"a valid 14 MB line works forwarded ({error})")
    is_error, text = session.call("click", {"app": "Editor", "element_index": "3"})
    check(not is_error, f"the session kept its states: a click on an element of the earlier state works ({text[:120]})")
    session.close()


def lost(binary):
    session = MCPSession(binary)
    session.call("get_app_state", {"app": "Editor"})
    pid = agent_pid()
    check(pid is not None, "the session's agent is found")
    if pid is None:
        return
    # Stopped, the agent takes the request into its socket; killed, it never answers.
    os.kill(pid, signal.SIGSTOP)
    request = {"jsonrpc": "2.0", "id": 77, "method": "tools/call",
               "params": {"name": "type_text", "arguments": {"app": "Editor", "text": "twice?"}}}
    session.process.stdin.write((json.dumps(request) + "\n").encode())
    session.process.stdin.flush()
    time.sleep(1)
    os.kill(pid, signal.SIGKILL)
    reply = next_reply(session)
    text = json.dumps(reply)
    check("may have been carried out" in text,
          f"a request whose agent was lost after it had the request says it may have been carried out: {text[:200]}")
    session.close()


if __name__ == "__main__":
    {"lines": lines, "lost": lost}[sys.argv[1]](sys.argv[2])
    sys.exit(1 if failures else 0)
