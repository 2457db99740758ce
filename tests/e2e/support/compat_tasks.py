# The compatibility suite's apps and their tasks. Each entry is (identifier, row label, prepare, run):
# prepare starts the app (raising Skip when it is not installed) and returns what run needs; run
# gives it a short task, every step checked by reading its effect back outside Tactory.
import os
import re
import subprocess
import time

import compat_readback as readback
import pyatspi
from desktop_probe import keyboard_grabbable


def has_text(pid, pattern, role=None):
    return any(re.search(pattern, text) for text in readback.texts(pid, role or "text"))


def checked(pid, role, name=None, **find):
    node = readback.find(pid, role=role, name=name, **find)
    return node is not None and node.getState().contains(pyatspi.STATE_CHECKED)


def xfconf(prop):
    out = subprocess.run(["xfconf-query", "-c", "xsettings", "-p", prop], capture_output=True, text=True)
    return out.stdout.strip()


def file_holds(path, text):
    try:
        with open(path, encoding="utf-8", errors="replace") as handle:
            return text in handle.read()
    except OSError:
        return False


def popup_shown(pid):
    for window in readback.windows_of(pid):
        info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
        if "IsViewable" in info and "Override Redirect State: yes" in info:
            return True
    return False


def click_index(suite, app, column, pattern, effect, what=None):
    index = suite.index(app, pattern)
    if index is None:
        return suite.missing(app, column, pattern)
    suite.check(app, column, "click", {"element_index": index}, effect, what or "click " + pattern)


def click_into_text(suite, app, pattern, pid, find, what):
    """A click into a text by index, read back as its caret moving."""
    node = readback.find(pid, **find)
    caret = node.queryText().caretOffset if node else -2
    click_index(suite, app, "click (index)", pattern, lambda: node.queryText().caretOffset != caret,
                what + " (caret at %d before)" % caret)


def click_point(suite, app, window, pid, column, find, effect, what, in_window=False, **arguments):
    node = readback.find(pid, **find)
    if node is None:
        return suite.record(app, column, "wrong", what + ": pyatspi finds no " + str(find))
    # GTK 4 gives its objects' places in its window only.
    x, y = readback.window_point(window, node) if in_window else suite.point_of(window, node)
    suite.check(app, column, "click", dict({"x": x, "y": y}, **arguments), effect, what + " at (%d, %d)" % (x, y))


def start_plain(command, wm_class):
    def prepare(suite):
        window = suite.start(command, wm_class)
        return window, suite.pid_of(window)
    return prepare


# -- GTK 3: galculator
def galculator(suite, window, pid):
    app = "galculator"
    suite.state(app)
    display = lambda shown: (lambda: has_text(pid, "^" + re.escape(shown) + "$"))
    for label, shown in (("7", "7"), (r"\+", "7"), ("2", "2"), ("=", "9")):
        click_index(suite, app, "click (index)", "toggle button " + label + " ", display(shown), "click " + label)
    click_point(suite, app, window, pid, "click (point)", {"role": "toggle button", "name": "^1$"}, display("1"),
                "click 1 by point")
    suite.check(app, "press_key", "press_key", {"key": "ctrl+n"},
                lambda: readback.find(pid, role="toggle button", name="^ENT$"), "ctrl+n (RPN mode)")
    suite.check(app, "press_key", "press_key", {"key": "ctrl+a"},
                lambda: readback.find(pid, role="toggle button", name="^=$"), "ctrl+a (algebraic mode)")


# -- GTK 4: gnome-calculator
def gnome_calculator(suite, window, pid):
    app = "gnome-calculator"
    suite.state(app)
    display = lambda shown: (lambda: has_text(pid, "^" + re.escape(shown) + "$"))
    for label, shown in (("7 7", "7"), (r"\+ \+", "7+"), ("2 2", "7+2"), ("= =", "9")):
        click_index(suite, app, "click (index)", "push button " + label, display(shown), "click " + label.split()[0])
    # GTK 4 takes no synthetic pointer events: by point the click says so.
    click_point(suite, app, window, pid, "click (point)", {"role": "push button", "name": "^1 1$"},
                lambda: not has_text(pid, "^9$"), "click 1 by point", in_window=True, click_method="app_post")
    index = suite.index(app, r"text \(settable, string\)")
    suite.check(app, "set_value", "set_value", {"element_index": index, "value": "6*7"}, display("6*7"),
                "set the display to 6*7")


# -- Qt 5: speedcrunch
def speedcrunch(suite, window, pid):
    app = "speedcrunch"
    suite.state(app)
    index = suite.index(app, r"text \(settable, string\)")
    suite.check(app, "set_value", "set_value", {"element_index": index, "value": "6*7"}, lambda: has_text(pid, r"^6\*7$"),
                "set the editor to 6*7")
    suite.check(app, "press_key", "press_key", {"key": "Return"}, lambda: has_text(pid, r"= 42"), "Return computes")
    # Show Menu on a menu bar item lists its menu's items without a real popup, which would grab
    # the keyboard; Escape closes it. Both times another client can grab the keyboard and pointer.
    session = suite.index(app, "Session$")
    listed = lambda: "menu item Load" in suite.state(app, column=False)
    suite.check(app, "perform_secondary_action", "perform_secondary_action",
                {"element_index": session, "action": "AXShowMenu"},
                lambda: listed() and not popup_shown(pid) and keyboard_grabbable(pointer_too=True), "open the Session menu")
    suite.check(app, "press_key", "press_key", {"key": "Escape"},
                lambda: not listed() and not popup_shown(pid) and keyboard_grabbable(pointer_too=True), "Escape closes it")


# -- GTK 3 editor: mousepad, and Qt 5 editor: featherpad (their files read back)
def editor(app, pattern):
    def run(suite, window, pid, path):
        suite.state(app)
        index = suite.index(app, pattern)
        if index is None:
            return suite.missing(app, "set_value", pattern)
        suite.check(app, "set_value", "set_value", {"element_index": index, "value": "set by tactory\n"},
                    lambda: has_text(pid, "^set by tactory\n$"), "set the text")
        suite.check(app, "type_text", "type_text", {"text": "typed ✓ "},
                    lambda: has_text(pid, "typed ✓ "), "type at the caret")
        status, text, _, changed = suite.call(app, "press_key", {"key": "ctrl+s"})
        deadline = time.monotonic() + 3
        while not file_holds(path, "typed") and time.monotonic() < deadline:
            time.sleep(0.2)
        saved = file_holds(path, "typed")
        if changed:
            suite.record(app, "press_key", "wrong", "ctrl+s changed the user's desktop: %s" % changed)
        elif status == "hang":
            suite.record(app, "press_key", "hang", "ctrl+s")
        elif saved:
            suite.record(app, "press_key", "works", "ctrl+s saved the file")
        elif status == "error" or "may have ignored" in text:
            said = [line for line in text.split("\n") if "ignored" in line or "not delivered" in line]
            suite.record(app, "press_key", "not delivered", "ctrl+s: " + (said or text.split("\n"))[0][:200])
        else:
            suite.record(app, "press_key", "wrong", "ctrl+s reported done, the file is unchanged: " + text[:200])
        return window, pid
    return run


def prepare_editor(command, wm_class, name, contents):
    def prepare(suite):
        path = os.path.join(suite.work, name)
        with open(path, "w") as out:
            out.write(contents)
        window = suite.start(command + [path], wm_class)
        return window, suite.pid_of(window), path
    return prepare


def featherpad(suite, window, pid, path):
    editor("featherpad", r"text \(settable, string\) Value: hello")(suite, window, pid, path)
    app = "featherpad"
    click_index(suite, app, "click (index)", "check box Description: Match Case",
                lambda: checked(pid, "check box", description="Match Case"), "tick Match Case")
    click_point(suite, app, window, pid, "click (point)", {"role": "check box", "description": "Whole Word"},
                lambda: checked(pid, "check box", description="Whole Word"), "tick Whole Word by point")


def mousepad(suite, window, pid, path):
    editor("mousepad", r"text \(settable, string\) Value: hello")(suite, window, pid, path)
    app = "mousepad"
    text = readback.find(pid, role="text")
    if text is None:
        return suite.missing(app, "scroll", "the document's text")
    long_text = "".join("line %d\n" % number for number in range(300))
    suite.call(app, "set_value", {"element_index": suite.index(app, r"text \(settable, string\)"), "value": long_text})
    bar = lambda: max([readback.value_of(node) or 0 for node in readback.walk(readback.application(pid))
                       if node.getRoleName() == "scroll bar"] + [0])
    suite.check(app, "scroll", "scroll", {"element_index": suite.index(app, r"text \(settable, string\)"),
                                          "direction": "down", "pages": 2}, lambda: bar() > 0, "scroll the text down")
    x, y = suite.point_of(window, text)
    suite.check(app, "drag", "drag", {"from_x": x - 100, "from_y": y - 40, "to_x": x + 100, "to_y": y + 40},
                lambda: text.queryText().getNSelections() > 0, "drag to select text")
    caret = text.queryText().caretOffset if text else -1
    click_point(suite, app, window, pid, "click (point)", {"role": "text"},
                lambda: text.queryText().caretOffset != caret, "click into the text by point")


# -- GTK 4 editor: gnome-text-editor
def text_editor(suite, window, pid, path):
    app = "org.gnome.TextEditor"
    suite.state(app)
    click_into_text(suite, app, r"text \(settable, string\) Value: hello", pid, {"role": "text", "text": "hello"},
                    "click into the text")
    suite.check(app, "type_text", "type_text", {"text": "typed ✓ "}, lambda: has_text(pid, "typed ✓ "),
                "type at the caret")
    index = suite.index(app, r"text \(settable, string\) Value: hello")
    if index is None:
        return suite.missing(app, "set_value", "the document's text")
    suite.check(app, "set_value", "set_value", {"element_index": index, "value": "set by tactory"},
                lambda: has_text(pid, "^set by tactory$"), "set the text")


# -- a file manager: Thunar
def prepare_thunar(suite):
    folder = os.path.join(suite.work, "files")
    os.makedirs(os.path.join(folder, "inner"), exist_ok=True)
    for name in ("alpha.txt", "beta.txt"):
        open(os.path.join(folder, "inner", name), "w").close()
    window = suite.start(["thunar", os.path.join(folder, "inner")], "thunar")
    return window, suite.pid_of(window), folder


def thunar(suite, window, pid, folder):
    app = "thunar"
    suite.state(app)
    location = lambda path: (lambda: has_text(pid, "^" + re.escape(path.rstrip("/")) + "/?$"))
    click_index(suite, app, "click (index)", "push button Open Parent", location(folder), "Open Parent")
    index = suite.index(app, r"text \(settable, string\) Value: /")
    target = os.path.join(folder, "inner")
    if index is None:
        return suite.missing(app, "set_value", "the location bar")
    suite.check(app, "set_value", "set_value", {"element_index": index, "value": target},
                lambda: has_text(pid, "^" + re.escape(target)), "type a location")
    suite.check(app, "press_key", "press_key", {"key": "Return"},
                lambda: "inner" in readback.window_title(window), "Return opens it")


# -- a settings panel: Xfce's Appearance (its settings read back from xfconf)
def appearance(suite, window, pid):
    app = "xfce-ui-settings"
    suite.state(app)
    # The check boxes sit on the Settings tab's page, hidden until the tab is chosen: by point on
    # the tab, and by index on a check box of the page it shows.
    selected = lambda: readback.find(pid, role="page tab", name="^Settings$").getState().contains(pyatspi.STATE_SELECTED)
    click_point(suite, app, window, pid, "click (point)", {"role": "page tab", "name": "^Settings$"}, selected,
                "select the Settings tab by point")
    if not selected():
        click_index(suite, app, "click (index)", "page tab Settings", selected, "select the Settings tab")
    before = xfconf("/Gtk/ButtonImages")
    click_index(suite, app, "click (index)", "check box Show images on buttons",
                lambda: xfconf("/Gtk/ButtonImages") not in ("", before), "toggle Show images on buttons")
    index = suite.index(app, r"spin button \(settable, float\)")
    if index is None:
        return suite.missing(app, "set_value", "the DPI spin button")
    suite.check(app, "set_value", "set_value", {"element_index": index, "value": "120"},
                lambda: readback.value_of(readback.find(pid, role="spin button")) == 120, "DPI 120")


# -- no accessibility: tkcon (Tk)
def prepare_tkcon(suite):
    window = suite.start(["tkcon"], "tkcon")
    return (window,)


def tkcon(suite, window):
    app = "Tkcon"
    text = suite.state(app)
    if "exposes no accessibility tree" not in text:
        suite.record(app, "get_app_state", "wrong", "not named as an app without an accessibility tree")
    marker = os.path.join(suite.work, "tk-typed")
    suite.check(app, "type_text", "type_text", {"text": "close [open %s w]\n" % marker},
                lambda: os.path.exists(marker), "type a command")


TASKS = [
    ("galculator", "galculator (GTK 3)", start_plain(["galculator"], "galculator"), galculator),
    ("gnome-calculator", "gnome-calculator (GTK 4)", start_plain(["gnome-calculator"], "gnome-calculator"),
     gnome_calculator),
    ("speedcrunch", "SpeedCrunch (Qt 5)", start_plain(["speedcrunch"], "speedcrunch"), speedcrunch),
    ("mousepad", "Mousepad (GTK 3 editor)", prepare_editor(["mousepad"], "mousepad", "mousepad.txt", "hello\n"),
     mousepad),
    ("featherpad", "FeatherPad (Qt 5 editor)", prepare_editor(["featherpad"], "featherpad", "featherpad.txt", "hello\n"),
     featherpad),
    ("org.gnome.TextEditor", "Text Editor (GTK 4 editor)",
     prepare_editor(["gnome-text-editor", "--standalone"], "gnome-text-editor", "gte.txt", "hello\n"), text_editor),
    ("thunar", "Thunar (file manager)", prepare_thunar, thunar),
    ("xfce-ui-settings", "Appearance (settings panel)",
     start_plain(["xfce4-appearance-settings"], "xfce4-appearance-settings"), appearance),
    ("Tkcon", "tkcon (Tk, no accessibility)", prepare_tkcon, tkcon),
]

from compat_office import OFFICE_TASKS  # noqa: E402

TASKS += OFFICE_TASKS
