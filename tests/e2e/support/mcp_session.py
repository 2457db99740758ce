"""A line-by-line MCP client for the end-to-end suites: starts `tactory mcp`, sends one request at a
time and waits, with a time bound, for the reply with the request's id."""

import json
import os
import select
import subprocess
import time


class MCPSession:
    def __init__(self, binary, env=None):
        self.process = subprocess.Popen([binary, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env or os.environ.copy())
        self.next_id = 1
        self.buffer = b""
        self.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                    "clientInfo": {"name": "e2e", "version": "1"}})

    def alive(self):
        return self.process.poll() is None

    def request(self, method, params, timeout=30):
        request_id = self.next_id
        self.next_id += 1
        line = json.dumps({"jsonrpc": "2.0", "id": request_id, "method": method, "params": params}) + "\n"
        self.process.stdin.write(line.encode())
        self.process.stdin.flush()
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.buffer:
                reply, self.buffer = self.buffer.split(b"\n", 1)
                message = json.loads(reply)
                if message.get("id") == request_id:
                    return message
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no reply to {method} within {timeout} s")
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    raise EOFError(f"tactory mcp ended (status {self.process.wait()}) before it answered {method}")
                self.buffer += chunk

    def call(self, tool, arguments, timeout=30):
        """The tool's result: (is_error, text of its content)."""
        reply = self.request("tools/call", {"name": tool, "arguments": arguments}, timeout)
        if "error" in reply:
            return True, reply["error"].get("message", "")
        result = reply["result"]
        text = " ".join(item.get("text", "") for item in result.get("content", []) if item.get("type") == "text")
        return bool(result.get("isError")), text

    def close(self):
        if self.alive():
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
