"""The examples of the guides (docs/*.md and README.md), collected so that a suite can run each as
written:
  - tool calls: the lines {"name": ..., "arguments": {...}} of a code block, run in order in one
    session; a fenced block's info string "json sim=FILE" runs them on that simulated desktop;
  - shell: a fenced block whose info string has the word "runnable" (```sh runnable);
  - simulated desktops: a fenced json block with "apps", which must load, and a ```json element
    block, the part of one element, which must load inside a window;
  - MCP host configurations: every other fenced json block, which must parse.
  python3 doc_examples.py TOP        prints what it found, one JSON object a line
"""

import json
import pathlib
import re
import sys

TOOLS = {"list_apps", "get_app_state", "click", "perform_secondary_action", "scroll", "drag", "type_text",
         "press_key", "set_value"}


def code_blocks(text):
    """(info string, lines, first line number) of every fenced or indented code block."""
    lines = text.split("\n")
    index = 0
    while index < len(lines):
        line = lines[index]
        fence = re.match(r"^(\s*)(```+)(.*)$", line)
        if fence:
            start, body = index + 1, []
            index += 1
            while index < len(lines) and not lines[index].strip().startswith(fence.group(2)):
                body.append(lines[index][len(fence.group(1)):])
                index += 1
            yield fence.group(3).strip(), body, start + 1
            index += 1
            continue
        if line.startswith("    ") and (index == 0 or not lines[index - 1].strip()):
            start, body = index, []
            while index < len(lines) and (lines[index].startswith("    ") or not lines[index].strip()):
                body.append(lines[index][4:])
                index += 1
            yield "", body, start + 1
            continue
        index += 1


def examples(top):
    top = pathlib.Path(top)
    for path in sorted(top.glob("docs/*.md")) + [top / "README.md"]:
        where = str(path.relative_to(top))
        for info, body, line in code_blocks(path.read_text()):
            words = info.split()
            if "runnable" in words:
                yield {"kind": "shell", "where": f"{where}:{line}", "script": "\n".join(body)}
                continue
            calls = [text.strip() for text in body if text.strip().startswith('{"name"')]
            if words[:1] == ["json"] and calls and len(calls) == len([text for text in body if text.strip()]):
                words = [word for word in words if word.startswith("sim=")]
                yield from call_block(where, line, calls, words[0][4:] if words else None)
                continue
            if words[:1] == ["json"]:
                text = "\n".join(body)
                if "element" in words:
                    # The members of one element: placed into a table of a window of an app.
                    text = ('{"apps": [{"pid": 1, "name": "Example", "bundleIdentifier": "com.example.rows", '
                            '"windows": [{"id": "window", "number": 1, '
                            '"frame": [0, 0, 600, 800], "children": [{"id": "example", "role": "AXTable", '
                            '"frame": [0, 100, 600, 700], ' + text + '}]}]}]}')
                try:
                    value = json.loads(text)
                except ValueError as error:
                    yield {"kind": "broken", "where": f"{where}:{line}", "error": str(error)}
                    continue
                if isinstance(value, dict) and "apps" in value:
                    yield {"kind": "desktop", "where": f"{where}:{line}", "desktop": value}
                continue
            if calls:
                yield from call_block(where, line, calls, None)


def call_block(where, line, texts, sim):
    calls = []
    for text in texts:
        try:
            call = json.loads(text)
        except ValueError as error:
            yield {"kind": "broken", "where": f"{where}:{line}", "error": str(error)}
            return
        if call.get("name") not in TOOLS or not isinstance(call.get("arguments"), dict):
            yield {"kind": "broken", "where": f"{where}:{line}", "error": "not a call of one of the tools: " + text}
            return
        calls.append(call)
    yield {"kind": "calls", "where": f"{where}:{line}", "calls": calls, "sim": sim}


if __name__ == "__main__":
    for example in examples(sys.argv[1]):
        print(json.dumps(example))
