# Drives native Wayland apps on a headless sway session through one `tactory mcp` session, each
# step by element index from a fresh get_app_state, and reads sway's focused window around every
# call: in the default configuration no call may change it.
#   wayland_actions.py TACTORY
import base64
import json
import os
import re
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mcp_session import MCPSession  # noqa: E402

EFFECT_TIMEOUT = 5.0


class Failure(Exception):
    pass


def sway_windows():
    tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree", "-r"], check=True, capture_output=True,
                                     text=True).stdout)
    found = []

    def walk(node):
        if "pid" in node and node.get("type") in ("con", "floating_con"):
            found.append(node)
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)
    walk(tree)
    return found


def focused_window():
    return [(w["id"], w.get("app_id")) for w in sway_windows() if w.get("focused")]


class Suite:
    def __init__(self, tactory):
        self.session = MCPSession(tactory)
        self.focus = focused_window()
        self.calls = 0

    def call(self, tool, arguments, expect_error=None):
        reply = self.session.request("tools/call", {"name": tool, "arguments": arguments}, 60)
        self.calls += 1
        label = tool + " " + json.dumps(arguments, ensure_ascii=False)
        if "error" in reply:
            raise Failure(label + ": " + json.dumps(reply["error"]))
        result = reply["result"]
        now = focused_window()
        if now != self.focus:
            raise Failure(label + " changed the focused window: " + str(self.focus) + " -> " + str(now))
        text = "\n".join(item["text"] for item in result["content"] if item["type"] == "text")
        images = [base64.b64decode(item["data"]) for item in result["content"] if item["type"] == "image"]
        if expect_error is not None:
            if not result.get("isError") or expect_error not in text:
                raise Failure(label + " should fail with \"" + expect_error + "\", got: " + text[:400])
        elif result.get("isError"):
            raise Failure(label + " failed: " + text[:800])
        return text, images

    def state(self, app):
        return self.call("get_app_state", {"app": app})

    # The element's index in a fresh state; read again for a while when it is not there (GTK 4 at
    # times publishes its window without children for a moment after a change).
    def index(self, app, pattern):
        deadline = time.monotonic() + EFFECT_TIMEOUT
        while True:
            text, _ = self.state(app)
            for line in text.splitlines():
                match = re.match(r"^\t*(\d+) " + pattern, line)
                if match:
                    return match.group(1)
            if time.monotonic() > deadline:
                raise Failure(app + " shows no element /" + pattern + "/ in:\n" + text)
            time.sleep(0.2)

    def wait_for(self, app, pattern, what):
        deadline = time.monotonic() + EFFECT_TIMEOUT
        while True:
            text, _ = self.state(app)
            if re.search(pattern, text, re.MULTILINE):
                return text
            if time.monotonic() > deadline:
                raise Failure(what + ": " + app + " never showed /" + pattern + "/:\n" + text)
            time.sleep(0.2)


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("the screenshot is not a PNG")
    return struct.unpack(">II", data[16:24])


# The window's screenshot has the window's proportions (it is scaled down to 1280 pixels at most),
# and says what covers it exactly when another window lies over it.
def check_capture(suite, app, app_id):
    text, images = suite.state(app)
    if len(images) != 1:
        raise Failure(app + ": get_app_state has no screenshot")
    width, height = png_size(images[0])
    windows = sway_windows()
    mine = [w for w in windows if w.get("app_id") == app_id and (app_id or w.get("name") == app)]
    if not mine:
        raise Failure(app_id + " is not in sway's tree")
    rect = mine[0]["rect"]
    if abs(width / height - rect["width"] / rect["height"]) > 0.01 or width > rect["width"]:
        raise Failure("%s: a %dx%d screenshot of a %dx%d window" % (app, width, height, rect["width"], rect["height"]))
    above = windows[windows.index(mine[0]) + 1:]  # later floating windows are on top
    covered = [w["name"] for w in above if w.get("visible") and not (
        w["rect"]["x"] >= rect["x"] + rect["width"] or rect["x"] >= w["rect"]["x"] + w["rect"]["width"] or
        w["rect"]["y"] >= rect["y"] + rect["height"] or rect["y"] >= w["rect"]["y"] + w["rect"]["height"])]
    note = re.search(r"^Screenshot: (.*)$", text, re.MULTILINE)
    if covered and (not note or not all('"' + name + '"' in note.group(1) for name in covered)):
        raise Failure(app + " is covered by " + str(covered) + " and its snapshot does not say so:\n" + text[-600:])
    if not covered and note:
        raise Failure(app + " is not covered and its snapshot says: " + note.group(1))
    return "%dx%d%s" % (width, height, ", covered by " + ", ".join(covered) if covered else "")


def widget_factory(suite):
    app = "gtk3-widget-factory"
    index = suite.index(app, "check box checkbutton Value: off")
    suite.call("click", {"app": app, "element_index": index})
    suite.wait_for(app, "^\t*" + index + " check box checkbutton Value: on", "the check button")
    toggle = suite.index(app, "toggle button togglebutton Value: off")
    suite.call("click", {"app": app, "element_index": toggle})
    suite.wait_for(app, "^\t*" + toggle + " toggle button togglebutton Value: on", "the toggle button")
    slider = suite.index(app, r"slider \(settable, float\) Value: 50$")
    suite.call("set_value", {"app": app, "element_index": slider, "value": "30"})
    suite.wait_for(app, "^\t*" + slider + r" slider \(settable, float\) Value: 30$", "the slider")
    # Typing into an entry clicked first: the text goes in at the caret, after what it held.
    entry = suite.index(app, r"text \(settable, string\) Value: entry$")
    suite.call("click", {"app": app, "element_index": entry})
    suite.call("type_text", {"app": app, "text": " typed by tactory ✓ café"})
    suite.wait_for(app, r"text \(settable, string\) Value: entry typed by tactory ✓ café$", "the entry")


def widget_factory4(suite):
    app = "org.gtk.WidgetFactory4"
    # GTK 4.8's buttons act through accessibility (its check buttons have no action at all).
    suite.call("click", {"app": app, "element_index": suite.index(app, "push button togglebutton")})
    slider = suite.index(app, r"slider \(settable, float\) Value: 50$")
    suite.call("set_value", {"app": app, "element_index": slider, "value": "30"})
    suite.wait_for(app, "^\t*" + slider + r" slider \(settable, float\) Value: 30$", "GTK 4's slider")
    # (GTK 4.8's entries refuse text writes through accessibility: its text is typed in the GTK 3 step.)


def speedcrunch(suite):
    app = "speedcrunch"
    field = suite.index(app, r"text \(settable, string\)")
    suite.call("set_value", {"app": app, "element_index": field, "value": "6*7"})
    suite.wait_for(app, r"text \(settable, string\) Value: 6\*7$", "speedcrunch's expression")
    # A key for a window in the background: Wayland has no way to deliver it, and the answer says so.
    suite.call("press_key", {"app": app, "key": "Return"},
               expect_error="Wayland delivers key events only to the focused window")


# An X11 app under Xwayland: in sway's window list as the native ones, its extents on the screen already.
def galculator(suite):
    app = "galculator"
    for label in ("7", r"\+", "2", "="):
        suite.call("click", {"app": app, "element_index": suite.index(app, "toggle button " + label + " ")})
    suite.wait_for(app, r"^\t*\d+ text Value: 9$", "galculator 7 + 2 =")


def main():
    suite = Suite(sys.argv[1])
    started = time.monotonic()
    try:
        text, _ = suite.call("list_apps", {})
        for name in ("gtk3-widget-factory", "org.gtk.WidgetFactory4", "speedcrunch", "galculator"):
            if name not in text:
                raise Failure("list_apps does not list " + name + ":\n" + text)
        for app, app_id in (("gtk3-widget-factory", "gtk3-widget-factory"),
                            ("org.gtk.WidgetFactory4", "org.gtk.WidgetFactory4"),
                            ("speedcrunch", "org.speedcrunch.speedcrunch"), ("galculator", None)):
            print("  %s: captured %s" % (app, check_capture(suite, app, app_id)))
        for step in (widget_factory, widget_factory4, speedcrunch, galculator):
            step_started = time.monotonic()
            step(suite)
            print("  %s: passed in %.1f s" % (step.__name__.replace("_", "-"), time.monotonic() - step_started))
    except Failure as failure:
        print("wayland-sway: " + str(failure), file=sys.stderr)
        return 1
    finally:
        suite.session.close()
    print("  %d calls in %.1f s, sway's focused window unchanged by each" % (suite.calls, time.monotonic() - started))
    return 0


sys.exit(main())
