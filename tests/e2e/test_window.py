"""Window `main` on a first run: start address, size, minimum size, icon, normal close."""

import harness

START = "https://velarind.app/app/page?x=1&y=%20z"


class WindowTest(harness.ProgramTest):
    def test_first_run_opens_the_start_url_at_1280_by_820(self):
        program, report = self.open_program(url=START)
        self.assertEqual(report["href"], START)
        self.assertEqual((report["width"], report["height"]), (1280, 820))
        self.assertEqual(program.size(), (1280, 820))
        # The window keeps its own title whatever the page's title is.
        self.assertEqual(program.title(), "Velarind")

    def test_window_carries_the_program_icon(self):
        program, _ = self.open_program(url=START)
        images = {(w, h): rgba for w, h, rgba in program.icons()}
        self.assertIn((256, 256), images, f"icon sizes: {list(images)}")
        self.assertTrue(images[(256, 256)] == harness.icon_file_image(256),
                        "the 256x256 window icon differs from icons/icon.ico")

    def test_first_run_cannot_be_made_smaller_than_720_by_520(self):
        program, _ = self.open_program(url=START)
        program.resize(300, 200)
        harness.wait_until(lambda: program.size() == (720, 520), 10,
                           message=lambda: f"the window to settle at its minimum size (now {program.size()})")
        report = self.app.wait_for_report(lambda r: r["event"] == "resize")
        self.assertEqual((report["width"], report["height"]), (720, 520))

    def test_closing_the_window_ends_the_process_with_code_0(self):
        program, _ = self.open_program(url=START)
        self.assertEqual(self.close_program(program), 0, program.stderr)


if __name__ == "__main__":
    harness.main()
