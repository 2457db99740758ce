#!/usr/bin/python3
# A click's own work in one `tactory mcp` session: the element whose line matches PATTERN (its
# number taken from the latest state) clicked COUNT times, each click timed from the call to its
# result (the state after it), less the click's specified pause of 0.15 s. Prints the median.
#   click-own-work.py TACTORY APP PATTERN [COUNT]
import json
import re
import statistics
import subprocess
import sys
import time

tactory, app, pattern = sys.argv[1], sys.argv[2], re.compile(sys.argv[3])
count = int(sys.argv[4]) if len(sys.argv) > 4 else 11
click_pause_ms = 150
server = subprocess.Popen([tactory, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def ask(identifier, method, params):
    server.stdin.write(json.dumps({"jsonrpc": "2.0", "id": identifier, "method": method, "params": params}) + "\n")
    server.stdin.flush()
    return json.loads(server.stdout.readline())


def index_in(reply):
    for line in reply["result"]["content"][0]["text"].splitlines():
        match = re.match(r"^\t*(\d+) (.*)$", line)
        if match and pattern.search(match.group(2)):
            return match.group(1)
    return None


ask(0, "initialize", {"protocolVersion": "2025-03-26", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}})
index = index_in(ask(1, "tools/call", {"name": "get_app_state", "arguments": {"app": app}}))
times = []
for call in range(count):
    if index is None:
        break
    started = time.monotonic()
    reply = ask(2 + call, "tools/call", {"name": "click", "arguments": {"app": app, "element_index": index}})
    times.append((time.monotonic() - started) * 1000 - click_pause_ms)
    if reply.get("result", {}).get("isError"):
        break
    index = index_in(reply)
server.stdin.close()
server.wait()
print("%.1f" % statistics.median(times) if times else "-")
