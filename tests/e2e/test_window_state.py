"""The window-state plug-in: geometry kept across runs, and defaults when the file is unusable."""

import json

import harness

START = "https://velarind.app/app/page?x=1&y=%20z"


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

    def test_saved_position_on_no_monitor_is_not_applied(self):
        state = self.folders.window_state_file
        state.parent.mkdir(parents=True, exist_ok=True)
        state.write_text(json.dumps(
            {"main": {"width": 1000, "height": 700, "x": 5000, "y": 4000, "maximized": False}}))
        program, report = self.open_program(url=START)
        self.assertEqual((report["width"], report["height"]), (1000, 700))
        x, y, _, _ = program.geometry()
        self.assertTrue(0 <= x < harness.SCREEN[0] and 0 <= y < harness.SCREEN[1], (x, y))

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


if __name__ == "__main__":
    harness.main()
