"""Prints the accessible tree of one process's windows as JSON, read over AT-SPI.

Run it as a process of its own: the AT-SPI library binds itself to one session bus and display
per process, and each test has its own. Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS of the test.

Usage: a11y_tree.py PID
Output: a list with one node per application of process PID (empty when it has none yet). A
node is {role, name, text, states, path, extents, children}: `path` is the object's D-Bus path,
which a web page's nodes get anew with every document; `extents` is [x, y, width, height] on the
screen, or null."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 60


def text_of(node, interfaces):
    if "Text" not in interfaces:
        return ""
    try:
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    except Exception:
        return ""


def extents_of(node, interfaces):
    if "Component" not in interfaces:
        return None
    try:
        box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
        return [box.x, box.y, box.width, box.height]
    except Exception:
        return None


def states_of(node):
    try:
        return sorted(Atspi.StateType(s).value_nick for s in node.get_state_set().get_states())
    except Exception:
        return []


def dump(node, depth=0):
    # A node can vanish while it is read (the page is being replaced): it is then left out.
    try:
        role = node.get_role_name()
        name = node.get_name() or ""
        count = node.get_child_count()
        interfaces = node.get_interfaces()
    except Exception:
        return None
    children = []
    if depth < MAX_DEPTH:
        for i in range(count):
            try:
                child = node.get_child_at_index(i)
            except Exception:
                continue
            sub = dump(child, depth + 1) if child is not None else None
            if sub is not None:
                children.append(sub)
    return {"role": role, "name": name, "text": text_of(node, interfaces), "states": states_of(node),
            "path": getattr(node, "path", ""), "extents": extents_of(node, interfaces),
            "children": children}


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        node = dump(app)
        if node is not None:
            out.append(node)
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
