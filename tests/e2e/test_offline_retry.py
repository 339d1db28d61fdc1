"""The offline page in window `main` and its Retry button, in the real window.

(Test names stay short: the test's folder name ends up in the session bus's socket path, which
has a length limit.)

The offline page is local: it cannot report to the web application the way the test pages do.
So these tests read what the window shows from its accessible tree (AT-SPI: the document's
title, its heading, paragraph and button, with the button's enabled state and position on the
screen), and from a screenshot. The web application starts stopped: inside the test's network
namespace nothing else answers, so "server down" is also "no network but loopback"."""

import subprocess

import harness
from harness import webapp
from offline_page import OFFLINE_TITLE, AccessibleProgramTest, walk

LIGHT_BACKGROUND = (250, 248, 243)   # #faf8f3
REFUSED_RETRY = "Command retry not allowed by ACL"


class OfflinePageTest(AccessibleProgramTest):
    start_server = False

    def pixels(self, shot, box):
        """The distinct colours in a box of a screenshot, as (r, g, b) tuples."""
        x, y, width, height = box
        out = subprocess.run(["convert", str(shot), "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                              "-depth", "8", "-unique-colors", "txt:-"],
                             check=True, capture_output=True, text=True, timeout=30).stdout
        colours = set()
        for line in out.splitlines()[1:]:
            values = line.split("(", 1)[1].split(")", 1)[0].split(",")
            colours.add(tuple(round(float(v)) for v in values[:3]))
        return colours

    def assert_drawn(self, program, page):
        """The screenshot shows the page: the page's background around one centred column, and
        dark text where the heading and the button are."""
        shot = self.dir / "offline.png"
        left, top, width, height = program.geometry()
        heading = next(n for a in self.tree(program) for n in walk(a) if n["role"] == "heading")
        above = (left, top, width, heading["extents"][1] - top - 4)
        below_top = page["button"]["extents"][1] + page["button"]["extents"][3] + 4
        below = (left, below_top, width, top + height - below_top)

        def painted():
            # The accessible tree is complete before the first paint of the page.
            self.display.screenshot(shot)
            return self.pixels(shot, above) == {LIGHT_BACKGROUND} == self.pixels(shot, below)

        harness.wait_until(painted, 10, interval=0.2,
                           message=lambda: f"the page's background around the column: {self.pixels(shot, above)}")

        def darkest(box):
            return min(sum(c) / 3 for c in self.pixels(shot, box))

        self.assertLess(darkest(heading["extents"]), 80, "the heading is not drawn")
        self.assertLess(darkest(page["button"]["extents"]), 120, "the button's label is not drawn")

    # --- cases ------------------------------------------------------------------------------

    def test_server_down_at_start(self):
        program = self.launch()
        page = self.wait_for_offline_page(program)
        self.assertEqual(page["title"], OFFLINE_TITLE)
        self.assertEqual(program.title(), OFFLINE_TITLE)
        self.assertEqual(program.size(), (1280, 820))
        self.assert_drawn(program, page)
        self.assertTrue(program.running())
        self.assertEqual(self.close_program(program), 0)

    def test_no_network_at_all(self):
        harness._run(["ip", "link", "set", "lo", "down"])
        self.addCleanup(self._loopback_up)
        program = self.launch()
        page = self.wait_for_offline_page(program)
        self.assert_drawn(program, page)
        self.assertEqual(self.close_program(program), 0)

    def _loopback_up(self):
        harness._run(["ip", "link", "set", "lo", "up"])
        addresses = harness._run(["ip", "-4", "addr", "show", "dev", "lo"]).stdout
        if "127.0.0.2/" not in addresses:
            harness._run(["ip", "addr", "add", "127.0.0.2/8", "dev", "lo"])

    def test_retry_server_still_down(self):
        program = self.launch()
        first = self.wait_for_offline_page(program)
        self.click(first["button"])
        # A new document (the button's accessible object is new) with the button enabled: the
        # page was loaded again, not merely re-enabled by its own timer.
        again = self.wait_for_offline_page(program, unlike=first["button"]["path"])
        self.assertEqual(again["title"], OFFLINE_TITLE)
        # And again: every press makes its own check.
        self.click(again["button"])
        self.wait_for_offline_page(program, unlike=again["button"]["path"])
        self.assertTrue(program.running())

    def test_retry_server_back(self):
        start_url = "https://velarind.app/app/inner?x=1"
        program = self.launch(start_url)
        page = self.wait_for_offline_page(program)
        self.app.start()
        self.click(page["button"])
        report = self.wait_for_page(lambda r: True, timeout=20)
        self.assertEqual(report["href"], start_url)
        self.assertTrue(program.running())
        self.assertEqual(self.close_program(program), 0)


class RetryRefusedTest(harness.ProgramTest):
    def test_start_origin_refused(self):
        self.app.route("/calls-retry", lambda req: webapp.Response(200, """<!doctype html>
<html><head><meta charset="utf-8"><title>calls retry</title></head><body><script>
function report(value) {
  return fetch("/report", {method: "POST", headers: {"Content-Type": "application/json"},
                           body: JSON.stringify(value)});
}
window.__shell__.invoke("retry").then(
  (value) => report({event: "retry", ok: true, value: value, href: location.href}),
  (error) => report({event: "retry", ok: false, error: String(error), href: location.href}));
</script></body></html>"""))
        program = self.start_program("https://velarind.app/calls-retry")
        report = self.app.wait_for_report(lambda r: r.get("event") == "retry", 20)
        self.assertEqual((report["ok"], report.get("error"), report["href"]),
                         (False, REFUSED_RETRY, "https://velarind.app/calls-retry"))
        self.assertEqual(self.close_program(program), 0)


if __name__ == "__main__":
    harness.main()
