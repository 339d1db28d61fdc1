"""The update-ready prompt against a close of window `main`: once the window has begun to close,
the prompt is not shown, a "Restart to update" given to a prompt already up restarts nothing,
and the program ends as closed. Runs velarind_testkey like test_update.py, always as a copy in
the test's own folder."""

import os
import signal
import threading
import time

import harness
from test_update import RESTART, UpdateTestBase, new_program, program_stderr
from webapp import Response


class PromptAfterCloseTest(UpdateTestBase):
    VERSION = "0.1.3"

    def offer(self, package):
        """Offers `package`, correctly signed, as the next release; returns its path."""
        return self.publish(self.VERSION, package, self.sign(package, trusted=f"timestamp:1\tversion:{self.VERSION}"))

    def offer_held(self, package):
        """Offers `package` as the next release, sending all of it but its last byte until the
        returned event is set; returns (event, package path)."""
        release = threading.Event()
        self.addCleanup(release.set)  # a failed test must not leave a server thread waiting

        def body():
            yield package[:-1]
            release.wait(60)
            yield package[-1:]

        path = self.offer(package)
        self.app.route(path, lambda request: Response(
            200, body(), "application/octet-stream", headers=[("Content-Length", str(len(package)))]))
        return release, path

    def main_window_shown(self):
        return bool(self.visible_windows(f"^{harness.WINDOW_TITLE}$"))

    def window_exists(self, window):
        return self.xdotool("getwindowname", window, check=False) != ""

    def ended_as_closed(self, program, package):
        """The program ended as closed, without a restart; whether the release got installed: a
        close whose grace ran out first ends the program in the middle of the install."""
        self.assertEqual(program.wait(20), 0, program_stderr(program))
        self.assertFalse(self.marker.exists(), "the new release was started")
        self.assertEqual(program_stderr(program), "")
        installed = self.exe.read_bytes()
        self.assertIn(installed, (package, self.old), "the program's file is neither release")
        return installed == package

    def fresh_program(self):
        """The old program in place again, nothing beside it, for another try."""
        for path in self.bin.iterdir():
            path.unlink()
        self.exe.write_bytes(self.old)
        self.exe.chmod(0o755)

    def tries(self, attempt, what):
        """Runs attempt() until it returns true; each run that does not reach `what` (the
        machine was too slow for the close's grace) is tried again, from a fresh program."""
        for _ in range(3):
            if attempt():
                return
            print(f"  {what} did not happen within the close's grace; trying again")
            self.fresh_program()
        self.fail(f"{what} did not happen within the close's grace in three tries")

    def test_prompt_due_after_the_close_has_begun_is_not_shown(self):
        # The release arrives while the user's close of window `main` is under way: the close
        # has hidden the window but keeps the program for a moment, in which the install
        # finishes and the prompt becomes due.
        package = new_program()

        def attempt():
            release, path = self.offer_held(package)
            program = self.start()
            window = program.window()
            self.app.wait_for_request(lambda r: r.path == path, timeout=30)
            program.close()
            harness.wait_until(lambda: not self.main_window_shown(), 10, message="window main to begin its close")
            release.set()
            closed = time.monotonic()

            while program.running() and time.monotonic() - closed < 20:
                self.assertFalse(self.prompt_shown(), "the prompt opened over a window that is closing")
                time.sleep(0.02)
            print(f"  the program ended {time.monotonic() - closed:.1f}s after the release was sent")
            self.assertFalse(self.window_exists(window))
            return self.ended_as_closed(program, package)

        self.tries(attempt, "the install")

    def test_restart_answered_during_the_close_restarts_nothing(self):
        # A signal begins the close of window `main` with the prompt up; the user's "Restart to
        # update" comes after that, while the program waits out the close.
        package = new_program()
        self.offer(package)

        def attempt():
            program = self.start()
            prompt = self.find_prompt(program)
            window = program.window()
            # The pointer waits on the button, so that the click follows the close's start
            # closely: the close takes the prompt away once its grace is over.
            self.point_at_button(prompt, RESTART)
            os.kill(program.process.pid, signal.SIGTERM)
            harness.wait_until(lambda: not self.main_window_shown(), 10, message="window main to begin its close")
            self.xdotool("click", 1)

            harness.wait_until(lambda: not self.prompt_shown(), 10, message="the prompt to go")
            # The end of the close takes window `main`, and the prompt with it: while the window
            # is still there, the prompt went because it was answered.
            answered_during_close = self.window_exists(window)
            self.assertTrue(self.ended_as_closed(program, package), "the install was undone")
            return answered_during_close

        self.tries(attempt, "the click")


if __name__ == "__main__":
    harness.main()
