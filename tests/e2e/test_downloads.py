"""Downloads started by a page: saved as a browser would save them, also under names too long
for the file system, and a download that fails says so on stderr, once."""

import os
import time
import urllib.parse

import harness
from harness import webapp

CJK = "\u6587"  # three bytes in UTF-8
# Room kept beside a name: a number suffix up to " (9999)" and the engine's temporary.
RESERVED = len(" (9999)") + len(".wkdownload")


def attachment(name):
    quoted = urllib.parse.quote(name.encode(), safe="")
    return ("Content-Disposition", f"attachment; filename*=UTF-8''{quoted}")


def clicking_page(paths):
    """A page that clicks a download link for each path in turn. A click while the engine still
    turns the previous one into a download can cancel that one, as in a browser, so each click
    waits for /turn to say that the downloads before it have started."""
    links = "".join(f'<a href="{p}" download>{p}</a> ' for p in paths)
    script = """
        (async () => {
          const links = Array.from(document.querySelectorAll("a"));
          for (let i = 0; i < links.length; i++) {
            await fetch("/turn?started=" + i);
            links[i].click();
          }
        })();"""
    return webapp.Response(200, f"""<!doctype html>
<html><head><meta charset="utf-8"><title>downloads</title></head>
<body>{links}<script>{script}</script></body></html>""")


def failure_lines(stderr):
    return [line for line in stderr.splitlines() if line.startswith("download of ")]


class DownloadTest(harness.ProgramTest):
    def setUp(self):
        super().setUp()
        self.app.route("/turn", self.turn)

    def turn(self, request):
        """Answers once `started` downloads have their file in the download folder."""
        started = int(request.arg("started"))
        if started > 0:
            folder = self.folders.downloads
            harness.wait_until(lambda: len([n for n in os.listdir(folder) if not n.endswith(".wkdownload")])
                               >= started, 30, message=f"{started} downloads to start")
        return webapp.Response(204, b"")

    def serve(self, path, name, content):
        self.app.route(path, lambda r: webapp.Response(200, content, "application/octet-stream",
                                                       [attachment(name)]))

    def wait_for_files(self, expected, program, timeout=30):
        folder = self.folders.downloads

        def saved():
            names = set(os.listdir(folder))
            return names == set(expected) and all(
                (folder / name).read_bytes() == content for name, content in expected.items())
        harness.wait_until(saved, timeout, message=lambda: f"{sorted(expected)} with the served bytes "
                           f"(downloads: {sorted(os.listdir(folder))}; stderr: {program.stderr}; "
                           f"requests: {[r.path for r in self.app.requests()]})")

    def test_long_names(self):
        budget = os.pathconf(self.folders.downloads, "PC_NAME_MAX") - RESERVED
        cjk_content = os.urandom(300_000)
        ascii_content = b"ascii\n" * 1000
        fitting_content = b"fits\n"
        cjk_name = CJK * 82 + ".txt"                       # 250 bytes
        ascii_name = "a" * 296 + ".bin"                    # 300 bytes
        fitting_name = "b" * (budget - 4) + ".csv"         # exactly the budget: kept
        self.serve("/cjk", cjk_name, cjk_content)
        self.serve("/ascii", ascii_name, ascii_content)
        self.serve("/fitting", fitting_name, fitting_content)
        self.app.route("/downloads", lambda r: clicking_page(["/cjk", "/ascii", "/cjk", "/fitting"]))
        program = self.start_program("https://velarind.app/downloads")
        cjk_stem = CJK * ((budget - 4) // 3)
        self.wait_for_files({
            cjk_stem + ".txt": cjk_content,
            cjk_stem + " (1).txt": cjk_content,
            "a" * (budget - 4) + ".bin": ascii_content,
            fitting_name: fitting_content,
        }, program)
        self.assertEqual(failure_lines(program.stderr), [])

    def test_cut_off_body(self):
        def cut_off(request):
            def body():
                yield b"x" * 50_000  # of the 200000 bytes the answer promises
            return webapp.Response(200, body(), "application/octet-stream",
                                   [attachment("report.pdf"), ("Content-Length", "200000")])
        self.app.route("/cut", cut_off)
        self.app.route("/downloads", lambda r: clicking_page(["/cut"]))
        program = self.start_program("https://velarind.app/downloads")
        harness.wait_until(lambda: failure_lines(program.stderr), 30,
                           message=lambda: f"a failure line (stderr: {program.stderr})")
        time.sleep(1)  # a second line would come at once
        [line] = failure_lines(program.stderr)
        self.assertRegex(line, r"^download of .*/report\.pdf failed: \S")
        self.assertFalse((self.folders.downloads / "report.pdf").exists())

    def test_folder_not_usable(self):
        # A file where the download folder should be: nothing can be saved.
        self.folders.downloads.rmdir()
        self.folders.downloads.write_bytes(b"")
        self.serve("/file", "boards.csv", b"1,2,3\n")
        self.app.route("/downloads", lambda r: clicking_page(["/file"]))
        program = self.start_program("https://velarind.app/downloads")
        harness.wait_until(lambda: failure_lines(program.stderr), 30,
                           message=lambda: f"a failure line (stderr: {program.stderr})")
        time.sleep(1)
        [line] = failure_lines(program.stderr)
        self.assertRegex(line, r"^download of .*boards\.csv failed: \S")


if __name__ == "__main__":
    harness.main()
