"""The ending signals (logout, Ctrl+C, a closed terminal, `kill`) close window `main` as the user's
close does: its size and position are saved and the process ends with code 0. Before the event
loop runs they keep their default action."""

import json
import os
import signal
import socket
import time

import harness

START = "https://velarind.app/app"


class SignalTest(harness.ProgramTest):
    def saved_geometry(self):
        saved = json.loads(self.folders.window_state_file.read_text())["main"]
        return saved["x"], saved["y"], saved["width"], saved["height"]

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
                x, y, width, height = geometry
                program.move(x, y)
                program.resize(width, height)
                harness.wait_until(lambda: program.geometry() == geometry, 10,
                                   message=lambda: f"the window at {geometry} (now {program.geometry()})")
                time.sleep(0.3)  # the window's own configure event has reached the program
                for _ in range(count):
                    if group:
                        os.killpg(program.process.pid, number)
                    else:
                        program.process.send_signal(number)
                    time.sleep(0.1)
                self.assertEqual(program.wait(10), 0, program.stderr)
                self.assertEqual(self.saved_geometry(), geometry)

    def test_signal_during_setup_ends_cleanly(self):
        # A server whose queue of waiting connections is full takes no new one: the setup
        # step's reachability probe waits for it, before any window exists.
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

        program = self.start_program(url=f"https://127.0.0.3:{port}/")
        harness.wait_until(connecting, 15, message="the program's probe to wait for the server")
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(20), 0, program.stderr)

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
