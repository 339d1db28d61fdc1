"""Prints the accessible tree of the program's window as JSON, read over AT-SPI.

Run as its own process (the AT-SPI library binds itself to one session bus and display per
process) with DISPLAY and DBUS_SESSION_BUS_ADDRESS of the test. Usage: a11y_tree.py PID
Output: a list of nodes {role, name, text, states, children} for the applications whose process
id is PID; an empty list when there is none yet."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 60


def text_of(node):
    try:
        text = node.get_text_iface()
        if text is None:
            return ""
        return text.get_text(0, text.get_character_count())
    except Exception:
        return ""


def states_of(node):
    try:
        state_set = node.get_state_set()
        return sorted(Atspi.StateType(s).value_nick for s in state_set.get_states())
    except Exception:
        return []


def dump(node, depth=0):
    try:
        role = node.get_role_name()
        name = node.get_name() or ""
        count = node.get_child_count()
    except Exception:
        return None
    children = []
    if depth < MAX_DEPTH:
        for i in range(count):
            try:
                child = node.get_child_at_index(i)
            except Exception:
                continue
            if child is not None:
                sub = dump(child, depth + 1)
                if sub is not None:
                    children.append(sub)
    return {"role": role, "name": name, "text": text_of(node), "states": states_of(node),
            "children": children}


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
        except Exception:
            continue
        node = dump(app)
        if node is not None:
            out.append(node)
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
