#!/usr/bin/python3
"""Prints, as JSON, the texts the accessibility tree shows in the top-level window of ROLE (an
AT-SPI role name such as "alert") of the application APP: {"name", "labels", "buttons"}, or
null when it has no such window. Used by the window tests to read a native dialog's texts as
the user sees them (the toolkit names a message dialog after its kind, not its title)."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth, found):
    if node is None or depth > 12:
        return
    role = node.get_role()
    name = node.get_name() or ""
    if role == Atspi.Role.PUSH_BUTTON:
        found["buttons"].append(name)
        return
    if role == Atspi.Role.LABEL and name:
        found["labels"].append(name)
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1, found)


def main():
    app_name, role = sys.argv[1], sys.argv[2]
    desktop = Atspi.get_desktop(0)
    seen = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is None:
                continue
            seen.append([app.get_name(), window.get_role_name(), window.get_name()])
            if app.get_name() == app_name and window.get_role_name() == role:
                found = {"name": window.get_name(), "labels": [], "buttons": []}
                walk(window, 0, found)
                print(json.dumps(found, ensure_ascii=False))
                return
    # Not there: what there is goes to stderr, for the test's message.
    print(json.dumps(seen, ensure_ascii=False), file=sys.stderr)
    print("null")


if __name__ == "__main__":
    main()
