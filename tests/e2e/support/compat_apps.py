# The compatibility suite's driver: starts each real app that is installed, gives it a short agent
# task through one `tactory mcp` session, by element index and by screenshot point, and checks each
# effect by reading it back on its own (pyatspi, xprop, the app's files). Around every call the
# pointer, the focused and active window and both selection owners are read: a change makes the
# cell wrong. Each call ends up in one cell of the matrix (app x tool):
#   works          the call succeeded and its effect reads back
#   not delivered  the call failed saying why, and nothing happened
#   wrong          success without the effect, a failure with it, or the user's desktop changed
#   hang           no answer within the call's time bound
#   compat_apps.py TACTORY WORKDIR [MATRIX.md]
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import compat_readback as readback  # noqa: E402
from compat_readback import Skip  # noqa: E402
from desktop_probe import DesktopProbe  # noqa: E402
from mcp_session import MCPSession  # noqa: E402

COLUMNS = ["get_app_state", "click (index)", "click (point)", "perform_secondary_action", "scroll", "drag",
           "type_text", "press_key", "set_value"]
RANK = {"works": 0, "not delivered": 1, "wrong": 2, "hang": 3}
EFFECT_TIMEOUT = 5.0
CALL_TIMEOUT = 30


class Suite:
    def __init__(self, tactory, work):
        self.work = work
        self.session = MCPSession(tactory)
        self.probe = DesktopProbe()
        self.cells = {}
        self.notes = []
        self.started = []

    # -- the apps' processes
    def start(self, command, wm_class, env=None, wait=20, by="--class"):
        if shutil.which(command[0]) is None:
            raise Skip(command[0] + " is not installed")
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, **(env or {})), start_new_session=True)
        self.started.append(process)
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            listed = subprocess.run(["xdotool", "search", "--onlyvisible", by, wm_class], capture_output=True,
                                    text=True).stdout.split()
            if listed:
                time.sleep(1.5)
                return int(listed[-1])
            time.sleep(0.2)
        raise Skip("no window of class " + wm_class + " appeared within %d s" % wait)

    def stop_all(self):
        for process in self.started:
            try:
                os.killpg(process.pid, 15)
            except OSError:
                pass
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, 9)

    def start_user_window(self):
        here = os.path.dirname(os.path.abspath(__file__))
        window = self.start(["/usr/bin/python3", os.path.join(here, "user_window.py")], "^user-window$", wait=10, by="--name")
        deadline = time.monotonic() + 10
        while self.probe.active_window() != window and time.monotonic() < deadline:
            subprocess.run(["xdotool", "windowactivate", str(window)], capture_output=True)
            time.sleep(0.3)
        return window

    @staticmethod
    def pid_of(window):
        out = subprocess.run(["xdotool", "getwindowpid", str(window)], capture_output=True, text=True).stdout.strip()
        return int(out) if out.isdigit() else None

    # -- the matrix
    def record(self, app, column, outcome, note=""):
        old = self.cells.get((app, column))
        if old is None or RANK[outcome] > RANK[old[0]]:
            self.cells[(app, column)] = (outcome, note)
        print("  %-22s %-26s %-13s %s" % (app, column, outcome, note[:160]))

    # -- one call with the user's desktop read around it
    def call(self, app, tool, arguments, timeout=CALL_TIMEOUT):
        before = self.probe.state()
        started = time.monotonic()
        try:
            error, text = self.session.call(tool, dict(arguments, app=app), timeout)
        except TimeoutError:
            return "hang", "", time.monotonic() - started, {}
        elapsed = time.monotonic() - started
        after = self.probe.state()
        changed = {key: (before[key], after[key]) for key in before if before[key] != after[key]}
        return ("error" if error else "ok"), text, elapsed, changed

    def state(self, app, column=True):
        status, text, elapsed, changed = self.call(app, "get_app_state", {})
        if os.environ.get("TACTORY_COMPAT_DUMP"):
            with open(os.path.join(os.environ["TACTORY_COMPAT_DUMP"], app + ".txt"), "w") as out:
                out.write(text)
        if column:
            if status == "hang":
                self.record(app, "get_app_state", "hang", "no answer in %d s" % CALL_TIMEOUT)
            elif changed:
                self.record(app, "get_app_state", "wrong", "changed the user's desktop: %s" % changed)
            elif status == "error":
                self.record(app, "get_app_state", "not delivered", text.split("\n")[0])
            else:
                self.record(app, "get_app_state", "works", "%.1f s, %d lines" % (elapsed, text.count("\n")))
        return text if status == "ok" else ""

    def index(self, app, pattern):
        for line in self.state(app, column=False).splitlines():
            match = re.match(r"^\t*(\d+) " + pattern, line)
            if match:
                return match.group(1)
        return None

    def check(self, app, column, tool, arguments, effect, what):
        """Calls the tool and reads its effect back; the outcome becomes the cell's."""
        status, text, elapsed, changed = self.call(app, tool, arguments)
        if status == "hang":
            return self.record(app, column, "hang", what + ": no answer in %d s" % CALL_TIMEOUT)
        if changed:
            return self.record(app, column, "wrong", what + ": changed the user's desktop: %s" % changed)
        deadline = time.monotonic() + (EFFECT_TIMEOUT if status == "ok" else 1.5)
        happened = False
        while True:
            try:
                happened = bool(effect())
            except Exception:
                happened = False
            if happened or time.monotonic() > deadline:
                break
            time.sleep(0.25)
        if status == "ok" and happened:
            return self.record(app, column, "works", what)
        if status == "ok":
            return self.record(app, column, "wrong", what + ": reported success, the effect never read back: "
                               + text[:200])
        if happened:
            return self.record(app, column, "wrong", what + ": reported failure, yet it happened: " + text[:200])
        return self.record(app, column, "not delivered", what + ": " + text.split("\n")[0][:200])

    def missing(self, app, column, what):
        self.record(app, column, "wrong", what + ": the snapshot shows no such element")

    def point_of(self, window, node):
        x, y = readback.center(node)
        origin = readback.window_origin(window)
        return x - origin[0], y - origin[1]

    # -- the matrix as Markdown
    def matrix(self, apps):
        rows = ["| app | " + " | ".join(COLUMNS) + " |", "|" + "---|" * (len(COLUMNS) + 1)]
        for app, label in apps:
            cells = [self.cells.get((app, column), ("–", ""))[0] for column in COLUMNS]
            rows.append("| " + label + " | " + " | ".join(cells) + " |")
        return "\n".join(rows) + "\n"


from compat_tasks import TASKS  # noqa: E402

BEGIN, END = "<!-- matrix -->", "<!-- /matrix -->"


def write_matrix(path, table, suite):
    """Puts the matrix, and the notes of every cell that is not a plain success, between the page's
    markers (a page without them gets them at its end)."""
    notes = ["", "| app | tool | outcome | what the suite saw |", "|---|---|---|---|"]
    for (app, column), (outcome, note) in sorted(suite.cells.items()):
        if outcome != "works":
            cleaned = note.split("\n")[0].replace("|", "\\|")
            notes.append("| %s | %s | %s | %s |" % (app, column, outcome, cleaned[:300]))
    block = BEGIN + "\n" + table + "\n".join(notes) + "\n" + END
    try:
        with open(path) as page:
            text = page.read()
    except OSError:
        text = ""
    if BEGIN in text and END in text:
        text = text[:text.index(BEGIN)] + block + text[text.index(END) + len(END):]
    else:
        text += "\n" + block + "\n"
    with open(path, "w") as page:
        page.write(text)


def main():
    tactory, work = sys.argv[1], sys.argv[2]
    matrix_path = sys.argv[3] if len(sys.argv) > 3 else None
    suite = Suite(tactory, work)
    done, ready = [], []
    try:
        # Every app is up before the user's window, which is started last so that it holds the focus.
        only = os.environ.get("TACTORY_COMPAT_APPS", "").split(",")
        for name, label, prepare, run in TASKS:
            if only != [""] and name not in only:
                continue
            try:
                ready.append((name, label, run, prepare(suite)))
            except Skip as skip:
                print("-- " + label + ": skipped: " + str(skip))
        suite.start_user_window()
        for name, label, run, prepared in ready:
            print("-- " + label)
            try:
                run(suite, *prepared)
            except Skip as skip:
                print("  stopped: " + str(skip))
            except Exception as error:
                # A read-back that broke leaves the task unfinished; the suite goes on with the next app.
                suite.record(name, "get_app_state", "wrong", "the task stopped: %s: %s" % (type(error).__name__, error))
            done.append((name, label))
    finally:
        suite.session.close()
        suite.stop_all()
    table = suite.matrix(done)
    print(table)
    if matrix_path:
        write_matrix(matrix_path, table, suite)
    bad = [(app, column, cell) for (app, column), cell in suite.cells.items() if cell[0] in ("wrong", "hang")]
    for app, column, (outcome, note) in bad:
        print("compat-apps: %s / %s reads %s: %s" % (app, column, outcome, note), file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
