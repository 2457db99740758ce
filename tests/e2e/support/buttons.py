#!/usr/bin/python3
# Prints the labels of the push buttons of a running app, one a line, as the accessibility bus
# shows them:
#   buttons.py PID
import sys

import pyatspi


def walk(node, labels, depth=0):
    if node is None or depth > 64:
        return
    try:
        if node.getRoleName() == "push button":
            labels.append(node.name)
        for index in range(node.childCount):
            walk(node.getChildAtIndex(index), labels, depth + 1)
    except Exception:
        return


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    labels = []
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                walk(app, labels)
        except Exception:
            continue
    for label in labels:
        print(label)
    return 0


sys.exit(main())
