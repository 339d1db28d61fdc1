"""Closing window `main` while its page keeps calling commands.

From the moment the user closes the window, no call of the page has any effect: every call
still waiting and every new one is refused, and the process ends with code 0 once the window's
one-second grace (which lets the page's last cookie write land) is over."""

import os
import time

import harness
from harness import webapp

GRACE = 1.0

# Calls open_external every few milliseconds without waiting for answers, and reports the first
# refusal it gets.
FLOOD_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>flood</title></head><body><h1>flood</h1><script>
function report(value) {
  return fetch("/report", {method: "POST", headers: {"Content-Type": "application/json"},
                           body: JSON.stringify(value)}).catch(() => {});
}
let calls = 0;
let refused = false;
setInterval(() => {
  const call = calls++;
  window.__shell__.invoke("open_external", {url: "https://example.org/flood/" + call}).catch((error) => {
    if (!refused) {
      refused = true;
      report({event: "refused", call: call, error: error});
    }
  });
}, 2);
</script></body></html>
"""


class ClosingTest(harness.ProgramTest):
    def browsers_running(self):
        """Fake browsers of this test that have not ended yet."""
        mark = str(self.dir / "fake-browser.json").encode()
        running = 0
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    running += mark in f.read()
            except OSError:
                pass
        return running

    def test_flood_then_close(self):
        self.app.route("/flood", lambda r: webapp.Response(200, FLOOD_PAGE))
        program = self.start_program("https://velarind.app/flood")
        program.window()
        # The flood is under way: the browser is being started again and again.
        harness.wait_until(lambda: len(self.browser.entries()) >= 5, 30,
                           message=lambda: f"five opens (had {len(self.browser.entries())})")
        time.sleep(2)  # calls pile up faster than the browser opens
        closed = time.clock_gettime(time.CLOCK_BOOTTIME)
        program.close()
        code = program.wait(30)
        lived = time.clock_gettime(time.CLOCK_BOOTTIME) - closed
        harness.wait_until(lambda: self.browsers_running() == 0, 30, message="the browsers to end")
        after = sorted(round(e["launched"] - closed, 3) for e in self.browser.entries() if e["launched"] > closed)
        summary = (f"ended {lived:.2f}s after the close; {len(self.browser.entries())} opens, "
                   f"{len(after)} launched after the close: {after[:20]}")
        self.assertEqual(code, 0, program.stderr)
        self.assertLess(lived, GRACE + 1.5, summary)
        self.assertEqual([t for t in after if t > GRACE], [], summary)
        # The page was told why.
        refusal = self.app.wait_for_report(lambda r: r.get("event") == "refused", 5)
        self.assertEqual(refusal["error"], "window main is closing")

if __name__ == "__main__":
    harness.main()
