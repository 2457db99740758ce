# Finds real apps by the names list_apps prints, through one `tactory mcp` session in the default
# configuration, and reads the user's side of the desktop around every call.
#   app_names.py TACTORY IDENTIFIER...   the identifiers of the running apps to look for; galculator
#                                        is also stopped once to see it reported as not answering
import os
import re
import signal
import subprocess
import sys
import time

from desktop_probe import DesktopProbe
from mcp_session import MCPSession

# The programs a second instance of one of the apps would run.
PROGRAMS = ("galculator", "tk-notes", "soffice", "oosplash", "libreoffice")

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def client_list():
    return subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], capture_output=True, text=True).stdout.strip()


def window_id(title):
    tree = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True).stdout
    found = re.search(r"Window id: (0x[0-9a-f]+)", tree)
    return int(found.group(1), 16) if found else None


def own_processes_on_this_display():
    """The processes of this user whose DISPLAY is this desktop's, with their command lines."""
    display = os.environ["DISPLAY"].encode()
    processes = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.stat("/proc/" + name).st_uid != os.getuid():
                continue
            with open("/proc/%s/environ" % name, "rb") as environ:
                if b"DISPLAY=" + display + b"\0" not in environ.read() + b"\0":
                    continue
            with open("/proc/%s/cmdline" % name, "rb") as cmdline:
                processes[int(name)] = cmdline.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
    return processes


def main():
    tactory, apps = sys.argv[1], sys.argv[2:]
    probe = DesktopProbe()
    user = window_id("user-window")
    for _ in range(50):
        if user and probe.active_window() == user:
            break
        time.sleep(0.1)
    check(user is not None and probe.active_window() == user, "the user's window is the active window")

    session = MCPSession(tactory)
    calls = []

    def call(tool, arguments, timeout=60):
        before = probe.state()
        started = time.monotonic()
        is_error, text = session.call(tool, arguments, timeout)
        elapsed = time.monotonic() - started
        after = probe.state()
        changed = [key for key in before if before[key] != after[key]]
        check(not changed, "%s %s leaves %s as they were" % (tool, arguments.get("app", ""),
                                                              ", ".join(changed) or "the user's desktop"))
        calls.append(tool)
        return is_error, text, elapsed

    instructions = session.request("initialize", {"protocolVersion": "2025-03-26", "capabilities": {},
                                                  "clientInfo": {"name": "app-names", "version": "1"}})
    text = instructions["result"]["instructions"]
    check(text.startswith("Computer Use tools let you interact with the apps of this Linux desktop")
          and "macOS" not in text and "AppleScript" not in text, "the instructions name the Linux desktop")

    clients_before = client_list()
    processes_before = own_processes_on_this_display()

    is_error, listing, _ = call("list_apps", {})
    rows = {}
    for line in listing.splitlines():
        row = re.match(r"^(.*) \u2014 (\S+) \[([^\]]*)\]", line)
        if row and "running" in row.group(3):
            rows[row.group(2)] = row.group(1)
    pids = {}
    for identifier in [app for app in apps if app != "libreoffice-calc"]:
        check(identifier in rows, "list_apps shows %s as running" % identifier)
        for query in (identifier, rows[identifier]) if identifier in rows else (identifier,):
            is_error, state, elapsed = call("get_app_state", {"app": query})
            header = re.match(r"^App=(\S+) \(pid (\d+)\)", state)
            check(not is_error and header is not None and header.group(1) == identifier,
                  "get_app_state %r answers the running %s (%.1f s): %s" % (query, identifier, elapsed, state[:120]))
            if header:
                check(pids.setdefault(identifier, header.group(2)) == header.group(2),
                      "%r names the same process as %s" % (query, identifier))
            if identifier == "tk-notes":
                check("exposes no accessibility tree" in state and elapsed < 3,
                      "the Tk app is named as having no accessibility tree at once (%.1f s)" % elapsed)

    # A spreadsheet that shows only its import dialog carries the toolkit's window class alone; it
    # is still the running instance of the entry's program, not an app to start again.
    if "libreoffice-calc" in apps:
        is_error, state, elapsed = call("get_app_state", {"app": "libreoffice-calc"})
        header = re.match(r"^App=(\S+) \(pid (\d+)\)", state)
        program = own_processes_on_this_display().get(int(header.group(2)), "") if header else ""
        check(not is_error and "soffice.bin" in program,
              "get_app_state 'libreoffice-calc' answers a running LibreOffice (%.1f s): %s" % (elapsed, state[:120]))

    # A stopped app is reported as not answering; nothing brings it forward. A session of its own,
    # which has read nothing of the app yet.
    session.close()
    if "galculator" in pids:
        pid = int(pids["galculator"])
        session = MCPSession(tactory)
        os.kill(pid, signal.SIGSTOP)
        try:
            is_error, state, elapsed = call("get_app_state", {"app": "galculator"})
            check(is_error and "did not answer" in state and elapsed < 5,
                  "a stopped galculator is reported as not answering (%.1f s): %s" % (elapsed, state[:160]))
            check("Apple" not in state and "cgWindow" not in state, "the error speaks of this desktop")
        finally:
            os.kill(pid, signal.SIGCONT)
            session.close()

    check(client_list() == clients_before, "no window was added or removed")
    started = {pid: line for pid, line in own_processes_on_this_display().items() if pid not in processes_before}
    second = {pid: line for pid, line in started.items() if any(program in line for program in PROGRAMS)}
    check(not second, "no second instance was started" + (": %s" % second if second else ""))
    if failures:
        print("linux-app-names: %d check(s) failed" % len(failures), file=sys.stderr)
        sys.exit(1)
    print("linux-app-names: %d calls, every check passed" % len(calls))


main()
