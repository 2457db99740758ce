#!/usr/bin/python3
# The method calls a monitor of the accessibility bus saw going to one app (dbus-monitor --monitor
# output on standard input), as the call lines atspi-replay-floor reads: destination, path,
# interface, member and the arguments (u:, i:, s:), separated by tabs. The app's cache call comes
# first when it was made.
#   recorded-calls.py DESTINATION < monitor.txt > calls.txt
import re
import sys

destination = sys.argv[1]
calls, current = [], None
for line in sys.stdin:
    header = re.match(r"method call time=\S+ sender=\S+ -> destination=(\S+) serial=\d+ path=([^;]+); "
                      r"interface=([^;]+); member=(\S+)", line)
    if header:
        current = list(header.groups()) if header.group(1) == destination else None
        if current:
            calls.append(current)
        continue
    if not line.startswith("   ") or current is None:
        if not line.startswith("   "):
            current = None
        continue
    argument = line.strip()
    if argument.startswith("uint32 "):
        current.append("u:" + argument[7:])
    elif argument.startswith("int32 "):
        current.append("i:" + argument[6:])
    elif argument.startswith('string "') and argument.endswith('"'):
        current.append("s:" + argument[8:-1])
calls.sort(key=lambda call: call[3] != "GetItems")
for call in calls:
    print("\t".join(call))
