# Independent read-back for the compatibility suite: what an app shows, read with pyatspi on the
# desktop's accessibility bus (never through Tactory), and where a window sits, read from the X
# server with xwininfo. Every walk is bounded: an object that reports more children than a screen
# could show (a spreadsheet's sheet) is not entered.
import re
import subprocess

import pyatspi

MAX_CHILDREN = 400


class Skip(Exception):
    """An app the suite cannot run here (not installed, no window)."""
MAX_OBJECTS = 6000


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(min(desktop.childCount, MAX_CHILDREN)):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def walk(root):
    seen, stack = 0, [root]
    while stack and seen < MAX_OBJECTS:
        node = stack.pop()
        if node is None:
            continue
        seen += 1
        yield node
        try:
            count = node.childCount
        except Exception:
            continue
        if count < 0 or count > MAX_CHILDREN:
            continue
        for index in reversed(range(count)):
            try:
                stack.append(node.getChildAtIndex(index))
            except Exception:
                pass


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, min(text.characterCount, 100000))
    except Exception:
        return None


def value_of(node):
    try:
        return node.queryValue().currentValue
    except Exception:
        return None


def states(node):
    try:
        return node.getState()
    except Exception:
        return None


def find(pid, role=None, name=None, text=None, description=None, showing=False):
    """The first object of the app's tree with that role name and name, description and text patterns."""
    app = application(pid)
    if app is None:
        return None
    for node in walk(app):
        try:
            if role is not None and node.getRoleName() != role:
                continue
            if name is not None and not re.search(name, node.name or ""):
                continue
            if description is not None and not re.search(description, node.description or ""):
                continue
            if text is not None and not re.search(text, text_of(node) or ""):
                continue
            if showing and not node.getState().contains(pyatspi.STATE_SHOWING):
                continue
            return node
        except Exception:
            continue
    return None


def texts(pid, role="text"):
    app = application(pid)
    found = []
    for node in walk(app) if app is not None else []:
        try:
            if node.getRoleName() == role:
                found.append(text_of(node) or "")
        except Exception:
            continue
    return found


def center(node):
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def frame_extents(window_id):
    """The client-side shadow a GTK window draws around itself (left, right, top, bottom)."""
    out = subprocess.run(["xprop", "-id", str(window_id), "_GTK_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    numbers = [int(number) for number in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
    return numbers if len(numbers) == 4 else [0, 0, 0, 0]


def window_point(window_id, node):
    """The object's centre in screenshot pixels, from its place in its window."""
    extents = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    left, _, top, _ = frame_extents(window_id)
    return extents.x + extents.width // 2 - left, extents.y + extents.height // 2 - top


def window_origin(window_id):
    info = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True).stdout
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    return x, y


def windows_of(pid):
    listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "."], capture_output=True,
                            text=True).stdout.split()
    return [int(window) for window in listed]


def window_title(window_id):
    out = subprocess.run(["xprop", "-id", str(window_id), "_NET_WM_NAME"], capture_output=True, text=True).stdout
    match = re.search(r'= "(.*)"', out)
    return match.group(1) if match else ""

