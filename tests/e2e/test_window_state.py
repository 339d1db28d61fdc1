"""The window-state plug-in: geometry kept across runs, and defaults when the file is unusable."""

import json
import os

import harness
from harness import webapp

START = "https://velarind.app/app/page?x=1&y=%20z"

# Reports the page's size and the answer of one command call once the page has loaded.
CALLING_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>calling</title></head><body>
<script>
function report(value) {
  return fetch("/report", {method: "POST", body: JSON.stringify(value)});
}
window.addEventListener("load", () => {
  const size = {width: window.innerWidth, height: window.innerHeight};
  window.__shell__.invoke("open_settings", {}).then(
    (value) => report(Object.assign({event: "called", ok: true, value: value}, size)),
    (error) => report(Object.assign({event: "called", ok: false, error: String(error)}, size)));
});
</script></body></html>
"""


def check_restored(test, saved, expected):
    """A window saved as `saved` opens at `expected` (x, y, width, height), and a clean close
    saves where it was."""
    state = test.folders.window_state_file
    state.parent.mkdir(parents=True, exist_ok=True)
    state.write_text(json.dumps({"main": {**saved, "maximized": False}}))
    program, report = test.open_program(url=START)
    geometry = program.geometry()
    # Closed before anything is asserted, so that a failed case leaves no window to the next.
    test.assertEqual(test.close_program(program), 0, program.stderr)
    test.assertEqual(geometry, expected)
    test.assertEqual((report["width"], report["height"]), expected[2:])
    kept = json.loads(state.read_text())["main"]
    test.assertEqual((kept["x"], kept["y"], kept["width"], kept["height"]), expected)


class WindowStateTest(harness.ProgramTest):
    def test_geometry_changed_in_one_run_is_restored_in_the_next(self):
        program, _ = self.open_program(url=START)
        program.move(140, 90)
        program.resize(1000, 700)
        self.app.wait_for_report(lambda r: r["event"] == "resize" and (r["width"], r["height"]) == (1000, 700))
        harness.wait_until(lambda: program.geometry() == (140, 90, 1000, 700), 10,
                           message=lambda: f"the window to move and resize (now {program.geometry()})")
        self.assertEqual(self.close_program(program), 0, program.stderr)
        self.assertTrue(self.folders.window_state_file.is_file())

        program, report = self.open_program(url=START)
        self.assertEqual((report["width"], report["height"]), (1000, 700))
        self.assertEqual(program.geometry(), (140, 90, 1000, 700))

    def test_saved_position_on_no_monitor_is_moved_onto_the_screen(self):
        """Without a window manager nothing else would move it: the window is put, no further
        than needed, where all of it is on the screen."""
        check_restored(self, {"width": 1000, "height": 700, "x": 5000, "y": 4000}, (600, 300, 1000, 700))

    def test_saved_30000_square(self):
        self.check_saved_size_beyond_the_screen(30000, 30000)

    def test_saved_7680_by_4320(self):
        self.check_saved_size_beyond_the_screen(7680, 4320)

    # Too large along one side only, and running off the screen along the other: the fitted
    # window is moved up or left until all of it is on the screen.
    def test_too_wide_low(self):
        screen_w, screen_h = harness.SCREEN
        self.check_saved_size_beyond_the_screen(
            7680, 800, 0, 300, expected=(0, screen_h - 800, screen_w, 800))

    def test_too_high_right(self):
        screen_w, screen_h = harness.SCREEN
        self.check_saved_size_beyond_the_screen(
            1300, 4320, 900, 10, expected=(screen_w - 1300, 0, 1300, screen_h))

    def check_saved_size_beyond_the_screen(self, width, height, x=40, y=30, expected=None):
        """The window lies wholly on the screen (where `expected` says, if given), the page loads
        and a call is answered, and a clean close saves the geometry the window really had."""
        self.app.route("/calling", lambda r: webapp.Response(200, CALLING_PAGE))
        state = self.folders.window_state_file
        state.parent.mkdir(parents=True, exist_ok=True)
        state.write_text(json.dumps(
            {"main": {"width": width, "height": height, "x": x, "y": y, "maximized": False}}))
        program = self.start_program(url="https://velarind.app/calling")
        answer = self.app.wait_for_report(lambda r: r.get("event") == "called", 30)
        self.assertEqual((answer["ok"], answer["value"]), (True, None))
        x, y, w, h = program.geometry()
        self.assertTrue(720 <= w and 520 <= h, (w, h))
        screen_w, screen_h = harness.SCREEN
        self.assertTrue(0 <= x and x + w <= screen_w and 0 <= y and y + h <= screen_h, (x, y, w, h))
        if expected is not None:
            self.assertEqual((x, y, w, h), expected)
        self.assertEqual((answer["width"], answer["height"]), (w, h))
        self.assertEqual(self.close_program(program), 0, program.stderr)
        saved = json.loads(state.read_text())["main"]
        self.assertEqual((saved["x"], saved["y"], saved["width"], saved["height"]), (x, y, w, h))

    def test_unusable_state_file_gives_the_defaults(self):
        state = self.folders.window_state_file
        state.parent.mkdir(parents=True, exist_ok=True)
        contents = [
            b"{not json",
            b"\xff\xfe\x00garbage",
            json.dumps({"main": {"width": "wide", "height": None, "x": [], "y": {}}}).encode(),
            json.dumps([1, 2, 3]).encode(),
        ]
        for content in contents:
            with self.subTest(content=content):
                state.write_bytes(content)
                program, report = self.open_program(url=START)
                self.assertEqual((report["width"], report["height"]), (1280, 820))
                self.assertEqual(program.size(), (1280, 820))
                self.assertEqual(self.close_program(program), 0, program.stderr)

    def test_fifo_state_file(self):
        """A named pipe at the state path is no saved state: the window opens at once with the
        defaults, and the close replaces the pipe with a state file."""
        state = self.folders.window_state_file
        state.parent.mkdir(parents=True, exist_ok=True)
        os.mkfifo(state)
        program, report = self.open_program(url=START)
        self.assertEqual((report["width"], report["height"]), (1280, 820))
        self.assertEqual(program.size(), (1280, 820))
        self.assertEqual(self.close_program(program), 0, program.stderr)
        self.assertTrue(state.is_file() and not state.is_symlink())
        saved = json.loads(state.read_text())["main"]
        self.assertEqual((saved["width"], saved["height"]), (1280, 820))


class SmallScreenWindowStateTest(harness.ProgramTest):
    """A kiosk's 1400x900 screen, with no window manager to correct where a window opens."""

    screen = (1400, 900)

    def test_saved_window_mostly_off_the_screen(self):
        cases = [
            ({"width": 800, "height": 600, "x": 1390, "y": 890}, (600, 300, 800, 600)),  # 10x10 pixels left
            ({"width": 1000, "height": 700, "x": 1399, "y": 0}, (400, 0, 1000, 700)),  # one column left
            ({"width": 1000, "height": 700, "x": -900, "y": -650}, (0, 0, 1000, 700)),
            ({"width": 1000, "height": 700, "x": 400, "y": 200}, (400, 200, 1000, 700)),  # on it: as saved
        ]
        for saved, expected in cases:
            with self.subTest(saved=saved):
                check_restored(self, saved, expected)


if __name__ == "__main__":
    harness.main()
