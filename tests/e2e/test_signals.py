"""The ending signals (logout, Ctrl+C, a closed terminal, `kill`) close window `main` as the user's
close does: its size and position are saved and the process ends with code 0, whatever dialog
is open. Until the window exists there is nothing to save: they keep their default action and
end the program at once, whatever start-up is waiting for."""

import json
import os
import shutil
import signal
import socket
import subprocess

import harness
from harness import webapp

START = "https://velarind.app/app"

# A click anywhere in the page opens the print dialog or the file chooser, as its address says.
DIALOG_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>dialogs</title></head>
<body style="margin:0;height:100vh">
<input id="file" type="file" style="position:fixed;left:-1000px">
<script>
fetch("/report", {method: "POST", body: JSON.stringify({event: "load"})});
window.addEventListener("resize", () => fetch("/report", {method: "POST",
  body: JSON.stringify({event: "resize", width: innerWidth, height: innerHeight})}));
document.body.addEventListener("click", () => {
  if (location.hash === "#print") window.print();
  else document.getElementById("file").click();
});
</script></body></html>
"""

# name: (the page that opens it, the title of the dialog's window)
DIALOGS = {
    "print": ("/dialogs#print", "^Print$"),
    "file chooser": ("/dialogs#file", "^Select File$"),
}


class SignalTest(harness.ProgramTest):
    def saved_geometry(self):
        saved = json.loads(self.folders.window_state_file.read_text())["main"]
        return saved["x"], saved["y"], saved["width"], saved["height"]

    def place(self, program, geometry):
        """Moves and resizes the window and waits until the program has seen it."""
        x, y, width, height = geometry
        start = len(self.app.reports())
        program.move(x, y)
        program.resize(width, height)
        harness.wait_until(lambda: program.geometry() == geometry, 10,
                           message=lambda: f"the window at {geometry} (now {program.geometry()})")
        # The page learns its new size from the program once the program has handled the
        # window's configure events, the move's (sent first) included.
        self.app.wait_for_report(lambda r: r.get("event") == "resize" and (r["width"], r["height"]) == (width, height),
                                 10, start)

    def open_dialog(self, dialog, geometry):
        """Starts the program on the page for `dialog`, places its window and opens the dialog.
        A program still running when the test case ends is ended then, dialog and all."""
        path, title = DIALOGS[dialog]
        program, _ = self.open_program(url="https://velarind.app" + path)
        self.addCleanup(program.kill)
        self.place(program, geometry)
        program.click(200, 200)
        harness.wait_until(lambda: program.visible_window(title), 20, message=f"the {dialog} dialog to open")
        return program

    def send(self, program, number, count=1, group=False):
        for _ in range(count):
            if group:
                os.killpg(program.process.pid, number)
            else:
                program.process.send_signal(number)

    def test_each_signal_closes_and_saves(self):
        # (signal, how many are sent in a row, to the whole process group or to the program
        # alone, where the window is put). Ctrl+C and a closed terminal reach the whole group,
        # the web engine's own processes too. A second signal during the close grace changes
        # nothing: the close under way ends the program.
        cases = [
            (signal.SIGTERM, 1, False, (140, 90, 1000, 700)),
            (signal.SIGINT, 1, False, (60, 120, 900, 640)),
            (signal.SIGHUP, 1, False, (200, 40, 1100, 760)),
            (signal.SIGINT, 1, True, (70, 110, 980, 620)),
            (signal.SIGHUP, 1, True, (210, 30, 1060, 740)),
            (signal.SIGTERM, 2, False, (90, 70, 960, 680)),
            (signal.SIGINT, 3, True, (30, 50, 1020, 600)),
        ]
        for number, count, group, geometry in cases:
            with self.subTest(signal=number.name, count=count, group=group):
                program, _ = self.open_program(url=START)
                self.place(program, geometry)
                self.send(program, number, count, group)
                self.assertEqual(program.wait(10), 0, program.stderr)
                self.assertEqual(self.saved_geometry(), geometry)

    def test_signal_with_a_dialog_open_closes_and_saves(self):
        # The print dialog runs an event loop of its own until it is answered; the file chooser
        # does not. Neither may keep the program alive once it has been asked to end.
        self.app.route("/dialogs", lambda r: webapp.Response(200, DIALOG_PAGE))
        cases = [
            ("print", signal.SIGTERM, False, (120, 80, 1000, 700)),
            ("print", signal.SIGINT, False, (60, 100, 940, 660)),
            ("print", signal.SIGHUP, False, (100, 60, 1060, 720)),
            ("print", signal.SIGINT, True, (80, 90, 980, 640)),
            ("file chooser", signal.SIGTERM, False, (140, 70, 1020, 680)),
            ("file chooser", signal.SIGINT, True, (90, 110, 960, 700)),
        ]
        for dialog, number, group, geometry in cases:
            with self.subTest(dialog=dialog, signal=number.name, group=group):
                program = self.open_dialog(dialog, geometry)
                self.send(program, number, group=group)
                self.assertEqual(program.wait(10), 0, program.stderr)
                self.assertEqual(self.saved_geometry(), geometry)

    def test_signal_once_the_window_is_up_saves(self):
        # The earliest moment the window can be seen: the page may not have loaded yet.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                self.folders.window_state_file.unlink(missing_ok=True)
                program = self.start_program(url=START)
                program.window()
                geometry = program.geometry()
                program.process.send_signal(number)
                self.assertEqual(program.wait(10), 0, program.stderr)
                self.assertEqual(self.saved_geometry(), geometry)

    def no_window_and_nothing_written(self, program):
        self.assertIsNone(program.visible_window(f"^{harness.WINDOW_TITLE}$"))
        self.assertEqual(sorted(p.name for p in self.folders.data.iterdir()), ["applications"])

    def test_signal_while_the_probe_waits_ends_at_once(self):
        # The setup step's reachability probe holds the main thread before any window exists:
        # a server whose queue of waiting connections is full takes no new one, and a name
        # server that never answers holds the name lookup for minutes (30 s a try, 5 tries).
        # The program is gone while the probe would still be waiting: it died of the signal.
        server = socket.socket()
        self.addCleanup(server.close)
        server.bind(("127.0.0.3", 0))
        server.listen(0)
        port = server.getsockname()[1]
        filler = socket.create_connection(("127.0.0.3", port))
        self.addCleanup(filler.close)

        def connecting():
            with open("/proc/net/tcp") as table:
                rows = [line.split() for line in table.readlines()[1:]]
            return any(row[2].endswith(f":{port:04X}") and row[3] == "02" for row in rows)  # SYN_SENT

        name_server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(name_server.close)
        name_server.bind(("127.0.0.4", 53))
        name_server.settimeout(0)

        def asked():
            try:
                return name_server.recv(512)
            except BlockingIOError:
                return None

        resolv = self.dir / "resolv.conf"
        resolv.write_text("nameserver 127.0.0.4\noptions timeout:30 attempts:5\n")
        subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
        self.addCleanup(subprocess.run, ["umount", "/etc/resolv.conf"], check=True)

        blockers = {
            "unanswered connection": (f"https://127.0.0.3:{port}/", connecting),
            "silent name server": ("https://silent.velarind.test/", asked),
        }
        for blocker, (url, waiting) in blockers.items():
            for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(blocker=blocker, signal=number.name):
                    shutil.rmtree(self.folders.app_data, ignore_errors=True)
                    while asked():  # the last run's retries
                        pass
                    program = self.start_program(url=url)
                    harness.wait_until(waiting, 15, message=f"the program's probe to wait ({blocker})")
                    self.no_window_and_nothing_written(program)
                    program.process.send_signal(number)
                    self.assertEqual(program.wait(20), -number, program.stderr)
                    self.no_window_and_nothing_written(program)

    def test_signal_before_the_event_loop_ends_at_once(self):
        # A display that takes the connection and never answers holds the program in the
        # windowing system's set-up, before its event loop exists.
        number = 919
        display = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(display.close)
        display.bind(f"\0/tmp/.X11-unix/X{number}")
        display.listen(1)
        display.settimeout(20)
        program = self.start_program(url=START, env={"DISPLAY": f":{number}"})
        connection, _ = display.accept()
        self.addCleanup(connection.close)
        connection.settimeout(10)
        self.assertTrue(connection.recv(1))  # the program waits for the display's answer now
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(10), -signal.SIGTERM, program.stderr)


if __name__ == "__main__":
    harness.main()
