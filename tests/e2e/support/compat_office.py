# The compatibility suite's big apps: LibreOffice Calc and Writer, firefox-esr and Chromium, each with
# a profile of its own under the suite's work folder, so the user's own is never touched.
import os
import re
import shutil
import subprocess
import time

import compat_readback as readback
import pyatspi
from compat_readback import Skip
from compat_tasks import checked, click_index, click_into_text, has_text

PAGE = """<!doctype html><html><head><title>start</title></head><body>
<input id="field" aria-label="Field" value="hello">
<button onclick="document.title='pressed'">Press</button>
<a href="#next" onclick="document.title='linked'">Next page</a>
<label><input type="checkbox"> Agree</label>
<div style="height:3000px"></div></body></html>
"""


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            return int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1))
    except (OSError, AttributeError):
        return None


def answers(pid, within=1.0):
    started = time.monotonic()
    app = readback.application(pid)
    return app is not None and time.monotonic() - started < within


def loaded(shows, within=60):
    """Waits until a document the app opens shows (a first start makes its profile)."""
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        try:
            if shows():
                time.sleep(1)
                return
        except Exception:
            pass
        time.sleep(0.5)
    raise Skip("the document never appeared in the app's accessibility tree")


# A profile that starts without the tip of the day, which would stand in front of the document.
PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"
 xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse">
<value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse">
<value>true</value></prop></item>
</oor:items>
"""


def office_home(suite, name):
    home = os.path.join(suite.work, name + "-home")
    user = os.path.join(home, ".config", "libreoffice", "4", "user")
    os.makedirs(user, exist_ok=True)
    with open(os.path.join(user, "registrymodifications.xcu"), "w") as out:
        out.write(PROFILE)
    return {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")}


def prepare_office(kind, library, name, contents, options, shown):
    """LibreOffice opening a document of its own, with a profile of its own."""
    def prepare(suite):
        if shutil.which("libreoffice") is None or not os.path.exists("/usr/lib/libreoffice/program/" + library):
            raise Skip("LibreOffice " + kind.capitalize() + " is not installed")
        path = os.path.join(suite.work, name)
        with open(path, "w") as out:
            out.write(contents)
        window = suite.start(["libreoffice", "--" + kind, "--norestore"] + options + [path], "libreoffice-" + kind,
                             env=office_home(suite, kind), wait=90)
        pid = suite.pid_of(window)
        loaded(lambda: shown(window, pid))
        return window, pid
    return prepare


def cell(pid, row, column):
    table = readback.find(pid, role="table", showing=True)
    return readback.text_of(table.queryTable().getAccessibleAt(row, column)) if table else None


def calc(suite, window, pid):
    app = "libreoffice-calc"
    memory = rss_kb(pid)
    status, text, elapsed, changed = suite.call(app, "get_app_state", {})
    after = rss_kb(pid)
    note = "%.1f s; the app's memory %s -> %s MB; it answers afterwards: %s" % (
        elapsed, memory and memory // 1024, after and after // 1024, answers(pid))
    if status == "hang" or changed:
        suite.record(app, "get_app_state", "hang" if status == "hang" else "wrong", note + " " + text[:200])
    elif status == "error":
        suite.record(app, "get_app_state", "not delivered", note + "; " + text[:200])
    elif "alpha" not in text or elapsed > 2:
        suite.record(app, "get_app_state", "wrong", note + "; the visible cells' contents are not shown")
    else:
        suite.record(app, "get_app_state", "works", note)
    suite.check(app, "type_text", "type_text", {"text": "42\n"}, lambda: cell(pid, 0, 0) == "42", "type 42 into A1")
    index = suite.index(app, r"text \(settable, string\).*Name Box")
    if index is not None:
        suite.check(app, "set_value", "set_value", {"element_index": index, "value": "C3\n"},
                    lambda: has_text(pid, "^C3$"), "the name box to C3")


def writer(suite, window, pid):
    app = "libreoffice-writer"
    suite.state(app)
    click_into_text(suite, app, r"paragraph \(settable, string\) Dear reader", pid,
                    {"role": "paragraph", "text": "Dear"}, "click into the paragraph")
    suite.check(app, "type_text", "type_text", {"text": "typed ✓ "},
                lambda: has_text(pid, "typed ✓ ", role="paragraph"), "type into the paragraph")
    index = suite.index(app, r"paragraph \(settable, string\)")
    if index is None:
        return suite.missing(app, "set_value", "the paragraph")
    suite.check(app, "set_value", "set_value", {"element_index": index, "value": "Set by tactory."},
                lambda: has_text(pid, "^Set by tactory.$", role="paragraph"), "set the paragraph")


def prepare_browser(command, wm_class, profile_flag):
    def prepare(suite):
        if shutil.which(command[0]) is None:
            raise Skip(command[0] + " is not installed")
        page = os.path.join(suite.work, "page.html")
        with open(page, "w") as out:
            out.write(PAGE)
        profile = os.path.join(suite.work, command[0] + "-profile")
        os.makedirs(profile, exist_ok=True)
        window = suite.start(command + [profile_flag + profile, "file://" + page], wm_class,
                             env={"GNOME_ACCESSIBILITY": "1", "MOZ_ACCESSIBILITY_ATK": "1"}, wait=60)
        # The page loads after the window maps.
        deadline = time.monotonic() + 20
        while "start" not in readback.window_title(window) and time.monotonic() < deadline:
            time.sleep(0.3)
        time.sleep(2)
        return window, suite.pid_of(window)
    return prepare


def browser(app):
    def run(suite, window, pid):
        suite.state(app)
        titled = lambda title: (lambda: title in readback.window_title(window))
        click_index(suite, app, "click (index)", "push button Press", titled("pressed"), "press the button")
        click_index(suite, app, "click (index)", r"link \[Next page\]", titled("linked"), "follow the link")
        click_index(suite, app, "click (index)", "check box Agree", lambda: checked(pid, "check box", "Agree"),
                    "tick Agree")
        field = suite.index(app, r"(entry|text).*Field")
        if field is None:
            return suite.missing(app, "set_value", "the page's field")
        entry = lambda pattern: (lambda: has_text(pid, pattern, role="entry") or has_text(pid, pattern))
        suite.check(app, "set_value", "set_value", {"element_index": field, "value": "set by tactory"},
                    entry("^set by tactory$"), "set the field")
        # A click into a text puts its caret at the point (after the last character, beside them).
        click_into_text(suite, app, r"(entry|text).*Field", pid, {"role": "entry", "name": "Field"},
                        "click into the field")
        suite.check(app, "type_text", "type_text", {"text": " typed"}, entry("typed$"), "type into the field")
        button = readback.find(pid, role="push button", name="^Press$")
        top = readback.center(button)[1] if button else None
        document = suite.index(app, "(document web|document frame|scroll pane)")
        if document is None:
            return suite.missing(app, "scroll", "the page's document")
        suite.check(app, "scroll", "scroll", {"element_index": document, "direction": "down", "pages": 1},
                    lambda: readback.center(button)[1] < top - 50, "scroll the page")
    return run


OFFICE_TASKS = [
    ("libreoffice-writer", "LibreOffice Writer",
     prepare_office("writer", "libswlo.so", "letter.txt", "Dear reader,\n", [],
                    lambda window, pid: readback.find(pid, role="paragraph", text="Dear")), writer),
    ("firefox-esr", "firefox-esr", prepare_browser(["firefox-esr", "--no-remote"], "firefox-esr", "--profile="),
     browser("firefox-esr")),
    ("chromium", "Chromium (--force-renderer-accessibility)",
     prepare_browser(["chromium", "--force-renderer-accessibility", "--no-first-run", "--no-sandbox"], "chromium",
                     "--user-data-dir="), browser("chromium")),
    # Last: the spreadsheet's first read is the one that costs it most.
    # Only the title is waited for: walking a sheet's tree is what this row measures.
    ("libreoffice-calc", "LibreOffice Calc",
     prepare_office("calc", "libsclo.so", "sheet.csv", "name,amount\nalpha,1\nbeta,2\ngamma,3\n",
                    ["--infilter=CSV:44,34,76,1"], lambda window, pid: "sheet.csv" in readback.window_title(window)),
     calc),
]
