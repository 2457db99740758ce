#!/usr/bin/python3
# Presses a push button of a running app through the accessibility bus, as a person's click would:
#   press-button.py PID LABEL
import sys
import time

import pyatspi


def find(node, label, depth=0):
    if node is None or depth > 64:
        return None
    try:
        if node.getRoleName() == "push button" and node.name == label:
            return node
        for index in range(node.childCount):
            found = find(node.getChildAtIndex(index), label, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def main():
    pid, label = int(sys.argv[1]), sys.argv[2]
    for _ in range(50):
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is None or app.get_process_id() != pid:
                    continue
            except Exception:
                continue
            button = find(app, label)
            if button is not None:
                action = button.queryAction()
                for number in range(action.nActions):
                    if action.getName(number) == "click":
                        action.doAction(number)
                        return 0
        time.sleep(0.1)
    print(f"press-button: no button {label!r} in process {pid}", file=sys.stderr)
    return 1


sys.exit(main())
