#!/usr/bin/python3
# Repeated get_app_state of one app in one `tactory mcp` session: the time of each call after the
# first (median), and whether the last answer's text is the text a fresh process answers.
#   repeated-app-state.py TACTORY APP [CALLS]
import json
import statistics
import subprocess
import sys
import time

tactory, app = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 6
server = subprocess.Popen([tactory, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def ask(identifier, method, params):
    server.stdin.write(json.dumps({"jsonrpc": "2.0", "id": identifier, "method": method, "params": params}) + "\n")
    server.stdin.flush()
    return json.loads(server.stdout.readline())


ask(0, "initialize", {"protocolVersion": "2025-03-26", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}})
times, text = [], None
for call in range(1, count + 1):
    started = time.monotonic()
    reply = ask(call, "tools/call", {"name": "get_app_state", "arguments": {"app": app}})
    times.append((time.monotonic() - started) * 1000)
    text = reply["result"]["content"][0]["text"]
server.stdin.close()
server.wait()
fresh = subprocess.run([tactory, "call", "get_app_state", "--args", json.dumps({"app": app})], capture_output=True, text=True)
fresh_text = json.loads(fresh.stdout)["content"][0]["text"]
print("repeated get_app_state in one mcp session: first %.0f ms, then median %.0f ms of %d; answer %s a fresh process's" %
      (times[0], statistics.median(times[1:]), count - 1, "identical to" if text == fresh_text else "DIFFERENT from"))
