# Menus, page tabs, table cells, clicks by screenshot point and the state after a click, on real
# apps through one `tactory mcp` session, each effect read back independently (AT-SPI from a
# process of its own, the X server) and the user's side of the desktop read around every call.
#   menus_and_clicks.py TACTORY
import json
import os
import random
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_probe import DesktopProbe, keyboard_grabbable  # noqa: E402
from mcp_session import MCPSession  # noqa: E402

READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_reader.py")
EFFECT_TIMEOUT = 5.0


class Failure(Exception):
    pass


def read(app, *query):
    out = subprocess.run(["/usr/bin/python3", READER, app] + list(query), capture_output=True, text=True, timeout=30)
    return json.loads(out.stdout) if out.stdout.strip() else None


class Suite:
    def __init__(self, tactory, cursor):
        environment = dict(os.environ)
        environment.pop("TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", None)
        environment["TACTORY_VISUAL_CURSOR"] = "1" if cursor else "0"
        self.session = MCPSession(tactory, environment)
        self.probe = DesktopProbe()
        self.actions = 0

    def state(self, app):
        error, text = self.session.call("get_app_state", {"app": app}, timeout=60)
        if error:
            raise Failure("get_app_state " + app + ": " + text)
        return text

    def index(self, app, pattern, text=None):
        text = text or self.state(app)
        for line in text.splitlines():
            match = re.match(r"^\t*(\d+) " + pattern, line)
            if match:
                return match.group(1)
        raise Failure(app + " shows no element /" + pattern + "/ in:\n" + text)

    # One call, with the user's desktop read before and after: nothing of it may change. With
    # `app_takes_primary`, the app's own doing may claim PRIMARY (GTK selects the text of the entry
    # it focuses when a page of a stack is shown, as when a person switches pages).
    def act(self, tool, arguments, expect_error=None, app_takes_primary=False):
        before = self.probe.state()
        error, text = self.session.call(tool, arguments, timeout=60)
        after = self.probe.state()
        self.actions += 1
        label = tool + " " + json.dumps(arguments, ensure_ascii=False)
        changed = {key: (before[key], after[key]) for key in before if before[key] != after[key]}
        if app_takes_primary:
            changed.pop("PRIMARY owner", None)
        if changed:
            raise Failure(label + " changed the user's desktop: " + json.dumps(changed))
        if expect_error is not None:
            if not error or expect_error not in text:
                raise Failure(label + " should fail with \"" + expect_error + "\", got: " + text[:400])
        elif error:
            raise Failure(label + " failed: " + text[:600])
        return text

    def click(self, app, pattern, text=None):
        return self.act("click", {"app": app, "element_index": self.index(app, pattern, text)})

    def notify_turn_ended(self):
        self.session.process.stdin.write(b'{"jsonrpc":"2.0","method":"notifications/turn-ended"}\n')
        self.session.process.stdin.flush()

    def close(self):
        self.session.close()


def expect(condition, what):
    if not condition:
        raise Failure(what)


def eventually(read_value, wanted, what):
    deadline = time.monotonic() + EFFECT_TIMEOUT
    while True:
        value = read_value()
        if wanted(value):
            return value
        if time.monotonic() > deadline:
            raise Failure(what + ": read " + json.dumps(value))
        time.sleep(0.1)


def display_value(text):
    match = re.search(r"^\t*\d+ text \(settable, string\)(?: Value: (.*))?$", text, re.MULTILINE)
    return (match.group(1) or "") if match else None


# The state returned after each click on a digit shows what the display shows.
def calculator_digits(suite, count=20):
    app = "gnome-calculator"
    text = suite.state(app)
    for _ in range(count):
        digit = str(random.randint(1, 9))
        text = suite.click(app, "push button " + digit + " " + digit + "$", text)
        shown = display_value(text)
        live = (read("gnome-calculator", "text") or [""])[0]
        expect(shown == live, "after clicking %s the state shows %r, the display %r" % (digit, shown, live))


def gtk3_menus(suite):
    app = "gtk3-widget-factory"
    text = suite.state(app)
    if "radio button Page 2 Value: on" not in text:
        text = suite.act("click", {"app": app, "element_index": suite.index(app, "radio button Page 2 ", text)},
                         app_takes_primary=True)
    text = suite.click(app, "File$", text)
    expect(re.search(r"^\t\t\t\d+ menu item Quit$", text, re.MULTILINE), "the open File menu lists its items:\n" + text)
    expect(keyboard_grabbable(), "another client cannot grab the keyboard while File is open")
    # A submenu opens inside its menu; Escape closes one level at a time.
    text = suite.click(app, "Edit$", text)
    expect("menu item Quit" not in text and "menu item Paste" in text, "Edit replaces File")
    text = suite.click(app, "menu Checks & Radios", text)
    expect(re.search(r"^\t{4}\d+ radio menu item", text, re.MULTILINE), "the submenu lists its items")
    text = suite.act("press_key", {"app": app, "key": "Escape"})
    expect("menu item Paste" in text and "radio menu item" not in text, "Escape closes the submenu alone")
    text = suite.act("press_key", {"app": app, "key": "Escape"})
    expect("menu item Paste" not in text, "a second Escape closes Edit")
    # Without a menu of ours, Escape goes its usual way (GTK 3 ignores it).
    suite.act("press_key", {"app": app, "key": "Escape"}, expect_error="not delivered")
    # An item of a held menu is performed without any popup, and the menu closes.
    before = read(app, "checked", "Toolbar")
    for _ in range(2):
        text = suite.click(app, "View$")
        text = suite.click(app, "check menu item Toolbar", text)
        expect("check menu item Toolbar" not in text, "the View menu closes after its item")
        expect(keyboard_grabbable(), "a menu item left a grab")
    eventually(lambda: read(app, "checked", "Toolbar"), lambda value: value == before, "Toolbar toggled twice")


def qt_menus(suite):
    app = "speedcrunch"
    text = suite.click(app, "Session$")
    expect(re.search(r"^\t+\d+ menu item Quit$", text, re.MULTILINE), "the open Session menu lists its items:\n" + text)
    expect(keyboard_grabbable(), "another client cannot grab the keyboard while Session is open")
    text = suite.click(app, "menu item Export", text)
    expect("menu item HTML" in text, "the Export submenu lists its items")
    suite.act("press_key", {"app": app, "key": "Escape"})
    text = suite.act("press_key", {"app": app, "key": "Escape"})
    expect("menu item Quit" not in text, "two Escapes close Export and Session")


def gtk4_popover(suite):
    app = "gnome-calculator"
    for close in ("Escape", "turn-ended"):
        text = suite.state(app)
        inner = "\n".join(line for line in text.splitlines() if line.startswith("\t\t"))
        text = suite.act("click", {"app": app, "element_index": suite.index(app, "push button Primary menu$", inner)})
        expect(re.search(r"menu item About Calculator", text), "the open popover lists its items:\n" + text)
        # GTK 4's popover is real and grabs; the tools close it.
        if close == "Escape":
            text = suite.act("press_key", {"app": app, "key": "Escape"})
            expect("menu item About Calculator" not in text, "Escape closes the popover")
        else:
            suite.notify_turn_ended()
        eventually(keyboard_grabbable, lambda free: free, "another client grabs the keyboard after " + close)


def tabs_and_cells(suite):
    app = "gtk3-widget-factory"
    text = suite.state(app)
    expect("radio button Page 1 Value: on" in text, "the widget factory starts on its first page")
    tab = suite.index(app, "page tab page 3", text)
    text = suite.act("click", {"app": app, "element_index": tab})
    expect(re.search(r"^\t+" + tab + r" page tab \(selected\) page 3", text, re.MULTILINE), "the tab is selected:\n" + text)
    expect("page 3" in read(app, "selected-tabs"), "the tab list shows page 3")
    windows = read(app, "windows")
    text = suite.click(app, "table cell Otto", text)
    expect(re.search(r"table cell \(selected\) Otto", text), "the cell's row is selected")
    expect([1] in read(app, "selected-rows"), "the table selects Otto's row")
    expect(read(app, "windows") == windows, "the cell opened a window")
    # A combo box's menu is listed without its popup (which would grab the keyboard) and chosen from.
    text = suite.click(app, "combo box Right$", text)
    expect(re.search(r"^\t+\d+ menu item Left$", text, re.MULTILINE), "the combo box lists its menu:\n" + text)
    expect(keyboard_grabbable(), "another client cannot grab the keyboard while the combo box is open")
    text = suite.click(app, "menu item Left$", text)
    expect(re.search(r"^\t*\d+ combo box Left$", text, re.MULTILINE) and "menu item Left" not in text,
           "the combo box shows the item chosen and closes")


def point_clicks(suite):
    app = "speedcrunch"
    frames = read("SpeedCrunch", "extents", "text")
    window = frames["window"]
    editor = max(frames["objects"], key=lambda frame: frame[1])  # the expression editor is the lower text
    x, y = editor[0] + editor[2] / 2 - window[0], editor[1] + editor[3] / 2 - window[1]
    suite.state(app)
    suite.act("click", {"app": app, "x": x, "y": y})
    suite.act("type_text", {"app": app, "text": "40+2"})
    eventually(lambda: read("SpeedCrunch", "text"), lambda texts: texts and "40+2" in texts, "typing after a click by point")
    # A scroll inside a GTK 3 notebook page reaches its text view's bar.
    app = "gtk3-demo"
    text = suite.click(app, "page tab Source")
    source = re.search(r"^\t*(\d+) text Value: #include", text, re.MULTILINE)
    expect(source, "the Source page shows its text")
    suite.act("scroll", {"app": app, "element_index": source.group(1), "direction": "down", "pages": 1})
    eventually(lambda: read(app, "scroll-values"), lambda values: values and max(values) > 0, "the source page scrolled")


def refusals(suite):
    for count in (0, -2):
        suite.act("click", {"app": "galculator", "element_index": "0", "click_count": count},
                  expect_error="click_count must be at least 1")


def main():
    tactory = sys.argv[1]
    started = time.monotonic()
    steps = [("cursor off", False, (calculator_digits, tabs_and_cells, gtk3_menus, qt_menus, gtk4_popover, point_clicks,
                                    refusals)),
             ("cursor on", True, (calculator_digits,))]
    actions = 0
    for label, cursor, functions in steps:
        suite = Suite(tactory, cursor)
        try:
            suite.state("galculator")
            for step in functions:
                step_started = time.monotonic()
                step(suite)
                print("  %s (%s): passed in %.1f s" % (step.__name__.replace("_", "-"), label, time.monotonic() - step_started))
        except Failure as failure:
            print("menus-and-clicks (" + label + "): " + str(failure), file=sys.stderr)
            return 1
        finally:
            actions += suite.actions
            suite.close()
    print("  %d calls in %.1f s, the user's desktop read around each" % (actions, time.monotonic() - started))
    return 0


sys.exit(main())
