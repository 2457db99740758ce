#!/usr/bin/python3
# Reads an app's accessible objects independently of tactory, for the end-to-end suites that check
# an effect: prints one JSON value per query.
#   atspi_reader.py APP text              the texts of the app's editable texts
#   atspi_reader.py APP selected-tabs     the names of the selected page tabs
#   atspi_reader.py APP selected-rows     the selected rows of each table
#   atspi_reader.py APP windows           how many windows the app lists
#   atspi_reader.py APP extents ROLE      the screen frames of the showing objects of a role, and of the app's first frame
#   atspi_reader.py APP checked NAME      whether the menu items called NAME are checked
#   atspi_reader.py APP scroll-values     the values of the app's showing scroll bars
import json
import sys

import pyatspi


def objects(app, limit=20000):
    found, stack = [], [child for child in app]
    while stack and len(found) < limit:
        node = stack.pop()
        if node is None:
            continue
        found.append(node)
        try:
            stack.extend(child for child in node)
        except Exception:
            pass
    return found


def main():
    name, query = sys.argv[1], sys.argv[2]
    apps = [app for app in pyatspi.Registry.getDesktop(0) if app is not None and app.name == name]
    if not apps:
        print(json.dumps(None))
        return
    app = apps[0]
    everything = objects(app)
    role = lambda node: node.getRoleName()
    state = lambda node, s: node.getState().contains(s)
    if query == "text":
        print(json.dumps([n.queryText().getText(0, -1) for n in everything if state(n, pyatspi.STATE_EDITABLE) and role(n) == "text"]))
    elif query == "selected-tabs":
        print(json.dumps([n.name for n in everything if role(n) == "page tab" and state(n, pyatspi.STATE_SELECTED)]))
    elif query == "selected-rows":
        print(json.dumps([list(n.queryTable().getSelectedRows()) for n in everything if role(n) in ("table", "tree table")]))
    elif query == "windows":
        print(json.dumps(len([w for w in app if state(w, pyatspi.STATE_SHOWING)])))
    elif query == "extents":
        frame = [n for n in app if role(n) == "frame"][0].queryComponent().getExtents(0)
        frames = []
        for n in everything:
            if role(n) == sys.argv[3] and state(n, pyatspi.STATE_SHOWING):
                e = n.queryComponent().getExtents(0)
                frames.append([e.x, e.y, e.width, e.height])
        print(json.dumps({"window": [frame.x, frame.y, frame.width, frame.height], "objects": frames}))
    elif query == "checked":
        print(json.dumps([state(n, pyatspi.STATE_CHECKED) for n in everything if n.name == sys.argv[3]]))
    elif query == "scroll-values":
        print(json.dumps([n.queryValue().currentValue for n in everything if role(n) == "scroll bar" and state(n, pyatspi.STATE_SHOWING)]))


main()
