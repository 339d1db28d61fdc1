"""Downloads started by a page: saved as a browser would save them, also under names too long
for the file system and when several of one name run at once; a download that fails says so on
stderr, once, and so does one that the end of the run cuts short, which leaves no file behind."""

import os
import queue
import signal
import threading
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


BURST = 8

# Asks /round for the next round, then opens BURST frames on one download address at once.
BURST_PAGE = f"""<!doctype html>
<html><head><meta charset="utf-8"><title>burst</title></head><body><script>
(async () => {{
  for (;;) {{
    const answer = await fetch("/round");
    if (answer.status !== 200) break;
    const round = await answer.text();
    for (let i = 0; i < {BURST}; i++) {{
      const frame = document.createElement("iframe");
      frame.src = "/same?round=" + round + "&n=" + i;
      document.body.appendChild(frame);
    }}
  }}
}})();
</script></body></html>"""


def numbered(stem, extension, count, taken=()):
    """The first `count` names that a download of stem + extension may take, past `taken`."""
    names = [f"{stem}{extension}"] + [f"{stem} ({n}){extension}" for n in range(1, 10_000)]
    return [name for name in names if name not in taken][:count]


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
        self.assertEqual(os.listdir(self.folders.downloads), [])  # neither the name nor the temporary

    def test_failure_beside_a_running_one(self):
        # While "x.bin" runs, a frame's download of the same name fails; then a top-level
        # navigation downloads that name once more. The failure gives its name back and leaves the
        # running download alone.
        finish = threading.Event()
        self.addCleanup(finish.set)

        def slow(request):
            def body():
                yield b"S" * 70_000
                finish.wait(60)
                yield b"T" * 1_000
            return webapp.Response(200, body(), "application/octet-stream",
                                   [attachment("x.bin"), ("Content-Length", "71000")])

        def cut(request):
            def body():
                yield b"C" * 50_000
            return webapp.Response(200, body(), "application/octet-stream",
                                   [attachment("x.bin"), ("Content-Length", "200000")])
        program = None

        def failed(request):
            harness.wait_until(lambda: failure_lines(program.stderr), 30,
                               message=lambda: f"the cut download to fail (stderr: {program.stderr})")
            return webapp.Response(204, b"")
        self.app.route("/slow", slow)
        self.app.route("/cut", cut)
        self.app.route("/failed", failed)
        self.app.route("/whole", lambda r: webapp.Response(200, b"W" * 5_000, "application/octet-stream",
                                                           [attachment("x.bin")]))
        self.app.route("/downloads", lambda r: webapp.Response(200, """<!doctype html>
<html><head><meta charset="utf-8"><title>downloads</title></head><body><a href="/slow" download>slow</a><script>
(async () => {
  document.querySelector("a").click();
  await fetch("/turn?started=1");
  const frame = document.createElement("iframe");
  frame.src = "/cut";
  document.body.appendChild(frame);
  await fetch("/failed");
  location.assign("/whole");
})();
</script></body></html>"""))
        program = self.start_program("https://velarind.app/downloads")
        folder = self.folders.downloads
        harness.wait_until(lambda: (folder / "x (1).bin").exists() and (folder / "x (1).bin").read_bytes() == b"W" * 5_000,
                           40, message=lambda: f"the second x.bin (downloads: {sorted(os.listdir(folder))}; "
                           f"stderr: {program.stderr})")
        self.assertEqual(sorted(os.listdir(folder)), ["x (1).bin", "x.bin", "x.bin.wkdownload"])
        finish.set()
        self.wait_for_files({"x.bin": b"S" * 70_000 + b"T" * 1_000, "x (1).bin": b"W" * 5_000}, program)
        [line] = failure_lines(program.stderr)
        self.assertRegex(line, r"^download of .*/x \(1\)\.bin failed: \S")
        self.assertEqual(self.close_program(program), 0)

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

    def test_same_name_at_once(self):
        # All BURST frames of a round ask at once. Rounds: (files in the folder before the round,
        # files another program puts there when the round's first request arrives). An engine
        # temporary left behind keeps its name taken.
        rounds = [
            ({}, {}),
            ({}, {}),
            ({}, {}),
            ({"same.txt": b"from an earlier run\n", "same (3).txt": b"kept\n"}, {}),
            ({"same (1).txt.wkdownload": b"partial\n"}, {"same (2).txt": b"another program\n", "same (6).txt": b""}),
            ({}, {}),
        ]
        rounds_asked = queue.Queue()
        first_request = {}  # round -> what the round's first request does before any is answered
        first_lock = threading.Lock()

        def next_round(request):
            try:
                return webapp.Response(200, str(rounds_asked.get(timeout=120)), "text/plain")
            except queue.Empty:
                return webapp.Response(204, b"")

        def same(request):
            number, n = int(request.arg("round")), int(request.arg("n"))
            with first_lock:
                if arrived := first_request.pop(number, None):
                    arrived()
            return webapp.Response(200, body_of(number, n), "text/plain", [attachment("same.txt")])

        def body_of(number, n):
            return f"round {number}, frame {n}\n".encode() * 20_000

        self.app.route("/round", next_round)
        self.app.route("/same", same)
        self.app.route("/burst", lambda r: webapp.Response(200, BURST_PAGE))
        program = self.start_program("https://velarind.app/burst")
        folder = self.folders.downloads
        for number, (before, meanwhile) in enumerate(rounds):
            with self.subTest(round=number, before=sorted(before), meanwhile=sorted(meanwhile)):
                for name in os.listdir(folder):
                    (folder / name).unlink()
                for name, content in before.items():
                    (folder / name).write_bytes(content)

                def arrived(meanwhile=meanwhile):
                    for name, content in meanwhile.items():
                        (folder / name).write_bytes(content)
                first_request[number] = arrived
                rounds_asked.put(number)
                others = {**before, **meanwhile}
                names = numbered("same", ".txt", BURST, taken={n.removesuffix(".wkdownload") for n in others})
                expected = set(names) | set(others)

                def saved():
                    present = set(os.listdir(folder))
                    return present == expected and sorted((folder / n).read_bytes() for n in names) == sorted(
                        body_of(number, n) for n in range(BURST))
                harness.wait_until(saved, 60, message=lambda: f"{sorted(names)} each with one frame's bytes "
                                   f"(downloads: {sorted(os.listdir(folder))}; stderr: {program.stderr})")
                for name, content in others.items():
                    self.assertEqual((folder / name).read_bytes(), content, name)
                self.assertEqual(failure_lines(program.stderr), [])

    def test_end_of_run_during_downloads(self):
        # Each download is served slowly until the program hangs up; the second name holds a
        # control character. Cases: how the run ends, the signal sent to the program's whole
        # process group (None: the user's close).
        names = ["big-report.pdf", "second\x1breport.pdf"]
        cases = [("close", None), ("terminate", signal.SIGTERM), ("Ctrl+C", signal.SIGINT),
                 ("terminal closed", signal.SIGHUP)]
        hang_up = threading.Event()
        self.addCleanup(hang_up.set)

        def slow(request):
            def body():
                yield b"%PDF" + b"x" * 65_536
                while not hang_up.wait(0.05):
                    yield b"x" * 1024
            return webapp.Response(200, body(), "application/pdf", [attachment(names[int(request.arg("n"))])])
        self.app.route("/slow", slow)
        self.app.route("/downloads", lambda r: clicking_page([f"/slow?n={n}" for n in range(len(names))]))
        folder = self.folders.downloads
        for how, number in cases:
            with self.subTest(how=how):
                for name in os.listdir(folder):  # what an earlier case left
                    (folder / name).unlink()
                program = self.start_program("https://velarind.app/downloads")
                self.addCleanup(program.kill)

                def running():
                    temporaries = [folder / name for name in os.listdir(folder) if name.endswith(".wkdownload")]
                    return len(temporaries) == len(names) and all(p.stat().st_size > 65_536 for p in temporaries)
                harness.wait_until(running, 30, message=lambda: f"both downloads to run (downloads: "
                                   f"{sorted(os.listdir(folder))}; stderr: {program.stderr})")
                if number is None:
                    program.close()
                else:
                    os.killpg(program.process.pid, number)
                self.assertEqual(program.wait(15), 0, program.stderr)
                self.assertEqual(sorted(os.listdir(folder)), [])
                # The engine's own processes may add warnings of their own.
                lines = failure_lines(program.stderr)
                self.assertEqual(len(lines), len(names), program.stderr)
                for line in lines:
                    self.assertRegex(line, r"^download of .*report\.pdf did not finish", program.stderr)
                    self.assertTrue(line.isprintable(), repr(line))
                self.assertTrue(any("big-report.pdf" in line for line in lines), program.stderr)


if __name__ == "__main__":
    harness.main()
