"""The update-ready prompt against a close of window `main`: once the user has begun to close
the window, the prompt is not shown and nothing restarts; the program ends as closed. Runs
velarind_testkey like test_update.py, always as a copy in the test's own folder."""

import os
import signal
import time

import harness
import test_update
from test_update import UpdateTestBase, new_program, program_stderr


class PromptAfterCloseTest(UpdateTestBase):
    VERSION = "0.1.3"

    def test_close_before_prompt(self):
        package = new_program()
        self.publish(self.VERSION, package, self.sign(package, trusted=f"timestamp:1\tversion:{self.VERSION}"))
        # The prompt stops the program once it has found window `main`; the user's close comes
        # in then, and the prompt goes on once the close has begun (prompt_pause.cpp).
        program = self.start({"VELARIND_TEST_PROMPT_PAUSE": "main_window_found"})
        harness.wait_until(lambda: test_update.CrashSafetyTest.stopped(program), 30, message="the prompt to pause")
        program.close()
        os.kill(program.process.pid, signal.SIGCONT)
        closed = time.monotonic()

        while program.running() and time.monotonic() - closed < 20:
            self.assertFalse(self.prompt_shown(), "the prompt opened over a window that is closing")
            time.sleep(0.05)
        self.assertEqual(program.wait(1), 0, program_stderr(program))
        print(f"  the program ended {time.monotonic() - closed:.1f}s after the close")
        self.assertFalse(self.marker.exists(), "the new release was started")
        self.assertEqual(self.exe.read_bytes(), package)  # installed: the next start runs it
        self.assertEqual(program_stderr(program), "")


if __name__ == "__main__":
    harness.main()
