"""The offline page as a test sees it: read from the program's accessible tree over AT-SPI.

The offline page is local: it cannot report to the web application the way the test pages do.
So what the window shows is read from its accessible tree (the document's title, its heading,
paragraph and button, with the button's enabled state and position on the screen).
`AccessibleProgramTest` starts the test's accessibility bus and lets the program register with
it."""

import json
import subprocess

import harness

OFFLINE_TITLE = "Velarind"
HEADING = "Can't reach Velarind"
PARAGRAPH = "Check your connection, then try again."
BUTTON = "Retry"

A11Y_TREE = harness.HERE / "a11y_tree.py"


def walk(node):
    yield node
    for child in node["children"]:
        yield from walk(child)


def documents(tree):
    return [n for app in tree for n in walk(app) if n["role"] == "document web"]


def offline_page(tree):
    """The offline page's parts, when the window's document is that page: {title, nodes, button},
    `nodes` being the (role, name or text) of the document's content in order. None otherwise."""
    found = documents(tree)
    if len(found) != 1:
        return None
    document = found[0]
    nodes = [n for n in walk(document) if n["role"] in ("heading", "paragraph", "push button", "link",
                                                         "image", "entry")]
    buttons = [n for n in nodes if n["role"] == "push button"]
    return {
        "title": document["name"],
        "nodes": [(n["role"], n["name"] or n["text"]) for n in nodes],
        "button": buttons[0] if len(buttons) == 1 else None,
    }


def expected_nodes():
    return [("heading", HEADING), ("paragraph", PARAGRAPH), ("push button", BUTTON)]


class AccessibleProgramTest(harness.ProgramTest):
    """A ProgramTest whose program shows its window's content on the test's accessibility bus."""

    def setUp(self):
        super().setUp()
        # The accessibility bus of the test's session; the program's toolkit and its web engine
        # register with it once NO_AT_BRIDGE lets them.
        self.a11y_bus = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            env={**self.x_env(), **self.bus.env()}, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(harness._stop_process, self.a11y_bus)
        # The web engine looks for the accessibility bus once, when its process starts: a
        # program started before the bus answers never shows up in the tree.
        harness.wait_until(self.a11y_bus_ready, 30, interval=0.2, message="the accessibility bus")

    def a11y_bus_ready(self):
        result = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
             "--method", "org.a11y.Bus.GetAddress"],
            env={**self.x_env(), **self.bus.env()}, capture_output=True, text=True, timeout=10)
        return result.returncode == 0 and "unix:" in result.stdout

    def launch(self, url=None):
        return self.start_program(url, env={"NO_AT_BRIDGE": "0"})

    def tree(self, program):
        result = subprocess.run(["/usr/bin/python3", str(A11Y_TREE), str(program.process.pid)],
                                env={**self.x_env(), **self.bus.env()}, capture_output=True,
                                text=True, timeout=30)
        if result.returncode != 0:
            return []
        return json.loads(result.stdout or "[]")

    def wait_for_offline_page(self, program, timeout=40, unlike=None):
        """The offline page once it is shown with its button enabled; `unlike` (a button's
        path) waits for a new document rather than the one that button belongs to."""
        seen = []

        def check():
            if not program.running():
                raise AssertionError(f"the program ended; stderr:\n{program.stderr}")
            tree = self.tree(program)
            page = offline_page(tree)
            seen[:] = [page, [n["text"] for d in documents(tree) for n in walk(d) if n["text"]]]
            if page is None or page["button"] is None or page["nodes"] != expected_nodes():
                return None
            if "enabled" not in page["button"]["states"]:
                return None
            if unlike is not None and page["button"]["path"] == unlike:
                return None
            return page

        return harness.wait_until(check, timeout, interval=0.2,
                                  message=lambda: f"the offline page (last seen: {seen})")

    def click(self, node):
        x, y, width, height = node["extents"]
        self.click_at(x + width // 2, y + height // 2)

    def click_at(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=self.x_env(),
                       check=True, capture_output=True, timeout=10)
