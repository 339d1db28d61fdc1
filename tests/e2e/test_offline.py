import json, subprocess, time, os
import harness

class OfflineTest(harness.ProgramTest):
    start_server = False

    def test_explore(self):
        env = {"NO_AT_BRIDGE": "0"}
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    env={**self.x_env(), **self.bus.env()}, start_new_session=True)
        self.addCleanup(harness._stop_process, launcher)
        time.sleep(1)
        program = self.start_program(env=env)
        program.window()
        time.sleep(4)
        self.display.screenshot("/tmp/retry-offline.png")
        r = subprocess.run(["/usr/bin/python3", str(harness.HERE / "a11y_tree.py"), str(program.process.pid)],
                           env={**self.x_env(), **self.bus.env()}, capture_output=True, text=True, timeout=30)
        print(r.stdout[:20000], r.stderr[-3000:], r.returncode)
        print(program.stderr)

if __name__ == "__main__":
    harness.main()
