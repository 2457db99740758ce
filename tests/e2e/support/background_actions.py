# Drives real apps on the headless desktop through one `tactory mcp` session, each step by element
# index from a fresh get_app_state, and reads the user's side of the desktop around every action
# (the pointer, the focused X window, the active window, the CLIPBOARD and PRIMARY owners).
#   background_actions.py TACTORY default   the default configuration: nothing may change
#   background_actions.py TACTORY global    TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS on: reports which
#                                           calls moved the pointer, and checks that only the calls
#                                           the logic sends down the global path did
import json
import os
import re
import subprocess
import sys
import threading
import time

from desktop_probe import DesktopProbe

# How long a step waits for an app to show the effect of an action: DoAction returns before the
# effect (GTK 4 takes more than 200 ms), so the state is read again until it shows or this passes.
EFFECT_TIMEOUT = 5.0


class Failure(Exception):
    pass


class McpSession:
    def __init__(self, tactory, environment):
        self.process = subprocess.Popen([tactory, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=environment, text=True, bufsize=1)
        self.next_id = 0
        self.request("initialize", {"protocolVersion": "2025-03-26", "capabilities": {},
                                    "clientInfo": {"name": "background-actions", "version": "1"}})
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def send(self, message):
        self.process.stdin.write(json.dumps(message) + "\n")
        self.process.stdin.flush()

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise Failure("tactory mcp ended while " + method + " was waiting")
            reply = json.loads(line)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure(method + ": " + json.dumps(reply["error"]))
                return reply["result"]

    def call(self, tool, arguments):
        result = self.request("tools/call", {"name": tool, "arguments": arguments})
        text = "\n".join(item["text"] for item in result["content"] if item["type"] == "text")
        return result.get("isError", False), text

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


# Watches the real pointer while a call runs, on a connection of its own: a pointer put back at the
# end of a call still shows here as having moved.
class PointerWatch:
    def __init__(self):
        self.probe = DesktopProbe()
        self.running = False

    def __enter__(self):
        self.start = self.probe.pointer()
        self.moved = False
        self.running = True
        self.thread = threading.Thread(target=self.watch)
        self.thread.start()
        return self

    def watch(self):
        while self.running:
            if self.probe.pointer() != self.start:
                self.moved = True
            time.sleep(0.002)

    def __exit__(self, *exception):
        self.running = False
        self.thread.join()


class Suite:
    def __init__(self, tactory, mode):
        self.mode = mode
        environment = dict(os.environ)
        environment.pop("TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", None)
        if mode == "global":
            environment["TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS"] = "1"
            # The cursor's glide is no part of what this round shows.
            environment["TACTORY_VISUAL_CURSOR"] = "0"
        self.session = McpSession(tactory, environment)
        self.probe = DesktopProbe()
        self.pointer = PointerWatch()
        self.moved = []
        self.actions = 0

    def state(self, app):
        error, text = self.session.call("get_app_state", {"app": app})
        if error:
            raise Failure("get_app_state " + app + ": " + text)
        return text

    def index(self, app, pattern):
        text = self.state(app)
        for line in text.splitlines():
            match = re.match(r"^\t*(\d+) " + pattern, line)
            if match:
                return match.group(1)
        raise Failure(app + " shows no element /" + pattern + "/ in:\n" + text)

    # One action, with the user's desktop read before and after it.
    def act(self, tool, arguments, expect_error=None, may_move=False, what=""):
        before = self.probe.state()
        with self.pointer as watch:
            error, text = self.session.call(tool, arguments)
        after = self.probe.state()
        self.actions += 1
        label = tool + " " + json.dumps(arguments, ensure_ascii=False) + (" (" + what + ")" if what else "")
        changed = {key: (before[key], after[key]) for key in before if before[key] != after[key]}
        if watch.moved:
            changed["pointer during the call"] = (before["pointer"], "moved")
        if self.mode == "default" and changed:
            raise Failure(label + " changed the user's desktop: " + json.dumps(changed))
        if self.mode == "global":
            # The pointer goes back where it was a moment after the gesture; what the global path
            # changes is the focus.
            deadline = time.monotonic() + 2
            while after["pointer"] != before["pointer"] and time.monotonic() < deadline:
                time.sleep(0.05)
                after = self.probe.state()
            changed = {key: (before[key], after[key]) for key in before if before[key] != after[key]}
            if watch.moved:
                changed["pointer during the call"] = (before["pointer"], "moved")
            pointer_back = before["pointer"] == after["pointer"]
            if changed:
                self.moved.append(label + ": " + ", ".join(sorted(changed)))
            if not may_move and changed:
                raise Failure(label + " left the accessibility path: " + json.dumps(changed))
            if not pointer_back:
                raise Failure(label + " left the pointer at " + str(after["pointer"]) + ", not " + str(before["pointer"]))
            for key in ("CLIPBOARD owner", "PRIMARY owner"):
                if before[key] != after[key]:
                    raise Failure(label + " touched the " + key.split()[0] + " selection")
        if expect_error is not None:
            if not error or expect_error not in text:
                raise Failure(label + " should fail with \"" + expect_error + "\", got: " + text[:400])
        elif error:
            raise Failure(label + " failed: " + text)
        return text

    def wait_until(self, app, shows, what):
        deadline = time.monotonic() + EFFECT_TIMEOUT
        while True:
            text = self.state(app)
            if shows(text):
                return text
            if time.monotonic() > deadline:
                raise Failure(what + ": " + app + " never showed it:\n" + text)
            time.sleep(0.2)

    def wait_for(self, app, pattern, what):
        return self.wait_until(app, lambda text: re.search(pattern, text, re.MULTILINE), what + " /" + pattern + "/")

    def click(self, app, pattern, **options):
        return self.act("click", {"app": app, "element_index": self.index(app, pattern)}, what=pattern, **options)


def galculator(suite):
    app = "galculator"
    for label in ("7", r"\+", "2", "="):
        suite.click(app, "toggle button " + label + " ")
    suite.wait_for(app, r"^\t*\d+ text Value: 9$", "galculator 7 + 2 =")
    # A key combination that a menu item of the app carries as its accelerator performs that item:
    # Ctrl+N is Reverse Polish notation (its = becomes ENT); Command is Control, so Cmd+A brings
    # the algebraic notation back.
    suite.act("press_key", {"app": app, "key": "ctrl+n"})
    suite.wait_for(app, r"^\t*\d+ toggle button ENT ", "galculator's Ctrl+N")
    suite.act("press_key", {"app": app, "key": "cmd+a"})
    suite.wait_for(app, r"^\t*\d+ toggle button = ", "galculator's Cmd+A")
    # xdotool's key names are taken; a combination no action of the app carries is not delivered.
    suite.act("press_key", {"app": app, "key": "ctrl+minus"}, expect_error="GTK 3 ignores synthetic key events")


def gnome_calculator(suite):
    app = "gnome-calculator"
    for label in ("7 7", r"\+ \+", "2 2", "= ="):
        suite.click(app, "push button " + label)
    suite.wait_for(app, r"text \(settable, string\) Value: 9$", "gnome-calculator 7 + 2 =")
    # A click into GTK 4's display puts the caret there; the typed text follows what it shows.
    suite.click(app, r"text \(settable, string\) Value: 9$", may_move=True)
    suite.act("type_text", {"app": app, "text": "*2"})
    suite.click(app, "push button = =")
    suite.wait_for(app, r"text \(settable, string\) Value: 18$", "gnome-calculator 9*2 =")
    # Its display is a multi-line GTK 4 text: Return becomes a line break there, and the result says
    # that the app's own handling of Return (the calculation) did not run.
    text = suite.act("press_key", {"app": app, "key": "Return"})
    if "the app's own handling of the key" not in text:
        raise Failure("press_key Return into gnome-calculator's display does not say what it did:\n" + text)
    # Mouse events posted to GTK 4 at a point of its canvas that no accessible object takes are not
    # delivered, and the click says so; by default the click then refuses the real pointer.
    if suite.mode == "default":
        suite.act("click", {"app": app, "x": 3, "y": 3, "click_method": "app_post"}, expect_error="GTK 4 ignores synthetic mouse events")
        suite.act("click", {"app": app, "x": 3, "y": 3}, expect_error="global pointer fallback is disabled")


def speedcrunch(suite):
    app = "speedcrunch"
    suite.act("set_value", {"app": app, "element_index": suite.index(app, r"text \(settable, string\)"), "value": "6*7"})
    suite.act("press_key", {"app": app, "key": "Return"})
    suite.wait_for(app, r"^\t*\d+ text Value: 6\*7\\n= 42", "speedcrunch 6*7 Return")
    # Show Menu opens the Session menu without a popup of its own (which would grab the keyboard):
    # its items are listed; Escape sent to the app closes it.
    text = suite.act("perform_secondary_action", {"app": app, "element_index": suite.index(app, "Session$"), "action": "AXShowMenu"})
    if not re.search(r"^\t+\d+ menu item Quit$", text, re.MULTILINE):
        raise Failure("speedcrunch's Session menu is not listed while open:\n" + text)
    wait_for_popup("speedcrunch", False)
    text = suite.act("press_key", {"app": app, "key": "Escape"})
    if "menu item Quit" in text:
        raise Failure("Escape left speedcrunch's Session menu open")
    # Qt runs a window's shortcuts only while it is active: sent to it in the background, the key
    # is reported as one the app may have ignored.
    text = suite.act("press_key", {"app": app, "key": "ctrl+minus"})
    if "may have ignored it" not in text:
        raise Failure("ctrl+minus to speedcrunch in the background is reported as a plain success:\n" + text)


# Whether an app shows a small override-redirect popup (an open menu), read from the X server.
def wait_for_popup(wm_class, shown):
    deadline = time.monotonic() + EFFECT_TIMEOUT
    while True:
        tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
        ids = [line.split()[0] for line in tree.splitlines() if '("' + wm_class + '"' in line]
        viewable = False
        for window in ids:
            info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
            if "IsViewable" in info and "Override Redirect State: yes" in info:
                viewable = True
        if viewable == shown:
            return
        if time.monotonic() > deadline:
            raise Failure(wm_class + ("'s menu never opened" if shown else "'s menu never closed"))
        time.sleep(0.2)


# The value of the second (vertical) scroll bar beside the first tree table: the bars are the
# table's siblings in its scroll pane.
def list_scroll_position(text):
    lines = text.splitlines()
    for number, line in enumerate(lines):
        match = re.match(r"^(\t+)\d+ tree table", line)
        if not match:
            continue
        depth = len(match.group(1))
        bars = [re.match(r"^\t{%d}\d+ scroll bar \(settable, float\) (\S+)" % depth, later) for later in lines[number + 1:]]
        values = [bar.group(1) for bar in bars if bar]
        return float(values[1]) if len(values) > 1 else None
    return None


def widget_factory(suite):
    app = "gtk3-widget-factory"
    # A check button toggles: the first enabled one that is off.
    index = suite.index(app, "check box checkbutton Value: off")
    suite.act("click", {"app": app, "element_index": index})
    suite.wait_for(app, "^\t*" + index + " check box checkbutton Value: on", "the check button")
    # A slider takes a number.
    slider = suite.index(app, r"slider \(settable, float\) Value: 50$")
    suite.act("set_value", {"app": app, "element_index": slider, "value": "30"})
    suite.wait_for(app, "^\t*" + slider + r" slider \(settable, float\) Value: 30$", "the slider")
    # A combo box opens its menu; the item chosen in it becomes the combo box's title.
    suite.click(app, "combo box Left$")
    suite.click(app, "menu item Middle$")
    suite.wait_for(app, r"^\t*\d+ combo box Middle$", "the combo box")
    # Typing into an entry clicked first: the text goes in at the caret, after what it held.
    suite.click(app, r"text \(settable, string\) Value: entry$", may_move=True)
    suite.act("type_text", {"app": app, "text": " typed by tactory ✓ café"})
    suite.wait_for(app, r"text \(settable, string\) Value: entry typed by tactory ✓ café$", "the entry")
    # Return activates the entry, as the key would. A text longer than GTK's entries hold is cut by
    # the app, and the result says how much went in.
    suite.act("press_key", {"app": app, "key": "Return"})
    text = suite.act("type_text", {"app": app, "text": "x" * 70000})
    if not re.search(r"The field holds only \d+ of the \d+ characters it was given", text):
        raise Failure("a text cut by the entry is not reported:\n" + text[-600:])
    # A key to a GTK 3 app that no action of it carries is not delivered.
    if suite.mode == "default":
        suite.act("press_key", {"app": "galculator", "key": "F7"}, expect_error="GTK 3 ignores synthetic key events")
    # Page 3 holds a family tree longer than its scroll pane: a scroll moves it.
    suite.click(app, "radio button Page 3")
    suite.wait_for(app, r"^\t*\d+ tree table", "page 3")
    if list_scroll_position(suite.state(app)) != 0:
        raise Failure("the tree on page 3 starts scrolled")
    suite.act("scroll", {"app": app, "element_index": suite.index(app, "tree table"), "direction": "down", "pages": 1},
              may_move=True)
    suite.wait_until(app, lambda text: (list_scroll_position(text) or 0) > 0, "the scroll of the tree")
    # (The suite stays on page 3: back on page 1 GTK gives the first entry the focus, which selects
    # its text and so claims PRIMARY, the app's own doing, as when a person switches pages.)


def main():
    tactory, mode = sys.argv[1], sys.argv[2]
    suite = Suite(tactory, mode)
    started = time.monotonic()
    try:
        for step in (galculator, gnome_calculator, speedcrunch, widget_factory):
            step_started = time.monotonic()
            step(suite)
            print("  %s: passed in %.1f s" % (step.__name__.replace("_", "-"), time.monotonic() - step_started))
    except Failure as failure:
        print("background-actions (" + mode + "): " + str(failure), file=sys.stderr)
        return 1
    finally:
        suite.session.close()
    print("  %d actions in %.1f s, the user's desktop read around each" % (suite.actions, time.monotonic() - started))
    if mode == "global":
        print("  calls that moved the pointer or the focus: " + (", ".join(suite.moved) if suite.moved else "none"))
    return 0


sys.exit(main())
