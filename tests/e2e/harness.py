"""End-to-end harness: the real program in a real window against our own HTTPS web application.

Each test file is one process that ends with `harness.main()`. That call re-executes the file
inside a private mount and network namespace (`unshare --mount --net`; without root, inside a
user namespace as well), where:
  - loopback is up with a second address (GLib's resolver needs one besides 127.0.0.1),
  - /etc/hosts maps the program's host to 127.0.0.1 and the system CA bundle also holds a test
    CA made for this process, both through bind mounts seen only inside the namespace,
  - `environment().webapp` (webapp.WebApp) serves https://velarind.app on 127.0.0.1:443.
Nothing inside can reach another machine, and port 443 is the namespace's own, so test files
run in parallel.

Each test of a `ProgramTest` class gets its own Xvfb display, a fresh HOME and XDG folders, a
fake default browser, and a web application with no reports and only the built-in routes. When
a test fails, a screenshot of its display and the program's stderr are kept under the build
folder (the path is printed).

Set by CTest (tests/e2e/CMakeLists.txt): VELARIND_E2E_PROGRAM (the program), VELARIND_E2E_X11
(x11_helper.c: WM_DELETE_WINDOW, window icon), VELARIND_E2E_ARTIFACTS (where failure artifacts go).
"""

import atexit
import json
import os
import pathlib
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import webapp  # noqa: E402

HOST = "velarind.app"
DEFAULT_URL = f"https://{HOST}/"
SCREEN = (1600, 1000)
# Seconds a display server or bus may take to start: generous, since on a fully loaded machine a
# start is slow, not broken, and a real failure shows in its log either way.
SERVER_START = 60
WINDOW_TITLE = "Velarind"
IDENTIFIER = "app.velarind.desktop"

PROGRAM = os.environ.get("VELARIND_E2E_PROGRAM", "")
X11_HELPER = os.environ.get("VELARIND_E2E_X11", "")
ARTIFACTS = pathlib.Path(os.environ.get("VELARIND_E2E_ARTIFACTS", tempfile.gettempdir()))

_NAMESPACE_FLAG = "VELARIND_E2E_IN_NAMESPACE"


def wait_until(check, timeout=15, interval=0.05, message="condition"):
    """Polls check() until it returns a truthy value, which is returned. `message` (a text, or a
    function giving one when the time is up) says what was awaited."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() >= deadline:
            what = message() if callable(message) else message
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def _run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs)


def icon_file_image(size=256):
    """The image of icons/icon.ico with the given size, as RGBA bytes, top row first."""
    data = (HERE.parent.parent / "icons" / "icon.ico").read_bytes()
    for i in range(struct.unpack_from("<H", data, 4)[0]):
        width, _, _, _, _, _, _, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        if (width or 256) != size:
            continue
        stride = size * 4
        pixels = data[offset + 40:offset + 40 + stride * size]
        rgba = bytearray()
        for row in range(size - 1, -1, -1):  # stored bottom row first, as BGRA
            line = pixels[row * stride:(row + 1) * stride]
            for x in range(0, stride, 4):
                rgba += bytes((line[x + 2], line[x + 1], line[x], line[x + 3]))
        return bytes(rgba)
    raise AssertionError(f"icons/icon.ico has no {size}x{size} image")


# --- the namespace and what lives in it for the whole process ----------------------------------

class Environment:
    """Set up once per test process, inside the namespace."""

    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="velarind-e2e-"))
        atexit.register(shutil.rmtree, self.root, True)
        self._network()
        self.ca_cert, self.server_cert, self.server_key = self._certificates()
        self._bind_mounts()
        self.webapp = webapp.WebApp(self.server_cert, self.server_key)
        self.webapp.start()
        atexit.register(self.webapp.stop)
        self._tests = 0

    def _network(self):
        _run(["ip", "link", "set", "lo", "up"])
        _run(["ip", "addr", "add", "127.0.0.2/8", "dev", "lo"])

    def _certificates(self):
        d = self.root / "tls"
        d.mkdir()
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        _run(["openssl", "req", "-x509", *ec, "-keyout", d / "ca.key", "-out", d / "ca.crt",
              "-days", "2", "-subj", "/CN=Velarind end-to-end test CA",
              "-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        _run(["openssl", "req", *ec, "-keyout", d / "server.key", "-out", d / "server.csr",
              "-subj", f"/CN={HOST}"])
        (d / "server.ext").write_text(
            f"subjectAltName=DNS:{HOST},IP:127.0.0.1\n"
            "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
            "extendedKeyUsage=serverAuth\n")
        _run(["openssl", "x509", "-req", "-in", d / "server.csr", "-CA", d / "ca.crt",
              "-CAkey", d / "ca.key", "-CAcreateserial", "-out", d / "server.crt", "-days", "2",
              "-extfile", d / "server.ext"])
        return d / "ca.crt", d / "server.crt", d / "server.key"

    def _bind_mounts(self):
        hosts = self.root / "hosts"
        hosts.write_text(f"127.0.0.1 localhost\n::1 localhost\n127.0.0.1 {HOST}\n")
        _run(["mount", "--bind", hosts, "/etc/hosts"])
        system_bundle = pathlib.Path("/etc/ssl/certs/ca-certificates.crt")
        bundle = self.root / "ca-bundle.crt"
        bundle.write_text(system_bundle.read_text() + "\n" + self.ca_cert.read_text())
        _run(["mount", "--bind", bundle, system_bundle])

    def new_test_dir(self, name):
        self._tests += 1
        path = self.root / f"{self._tests:02d}-{name}"
        path.mkdir()
        return path


_environment = None


def environment():
    global _environment
    if _environment is None:
        if os.environ.get(_NAMESPACE_FLAG) != "1":
            raise RuntimeError("run end-to-end tests through harness.main()")
        _environment = Environment()
    return _environment


def main():
    """Entry point of every test file: re-executes inside the namespace, then runs unittest."""
    if os.environ.get(_NAMESPACE_FLAG) != "1":
        if not PROGRAM or not os.access(PROGRAM, os.X_OK):
            sys.exit("VELARIND_E2E_PROGRAM does not name the built program; run the tests through ctest")
        os.environ[_NAMESPACE_FLAG] = "1"
        # Without root, a user namespace in which we are root gives the same private mounts and
        # network.
        user = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
        os.execvp("unshare", ["unshare", *user, "--mount", "--net", "--", sys.executable, *sys.argv])
    unittest.main(module="__main__", verbosity=2)


# --- per test: display, folders, fake browser, program -----------------------------------------

class Display:
    """An Xvfb server on a free display number."""

    def __init__(self, log_path, size=SCREEN):
        read_end, write_end = os.pipe()
        with open(log_path, "wb") as log:
            self._process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size[0]}x{size[1]}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=log, stderr=log, start_new_session=True)
        os.close(write_end)
        try:
            number = _read_line(read_end, SERVER_START, f"Xvfb did not start; see {log_path}")
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
        self.name = f":{int(number)}"

    def env(self):
        return {"DISPLAY": self.name}

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", str(path)], env={**os.environ, **self.env()},
                       check=True, capture_output=True, timeout=20)

    def stop(self):
        _stop_process(self._process)


def _stop_process(process, grace=3):
    """Ends a process started with start_new_session=True, and its whole process group."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)  # also whatever the group still holds
    except ProcessLookupError:
        pass
    process.wait()


class SessionBus:
    """A private D-Bus session bus, as a desktop session has one. Without it GLib would
    autolaunch a bus through X11 whenever the program (or gio) launches an application."""

    def __init__(self, runtime_dir, log_path):
        read_end, write_end = os.pipe()
        with open(log_path, "wb") as log:
            self._process = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                 f"--address=unix:path={runtime_dir / 'bus'}", f"--print-address={write_end}"],
                pass_fds=(write_end,), stdout=log, stderr=log, start_new_session=True)
        os.close(write_end)
        try:
            self.address = _read_line(read_end, SERVER_START, f"dbus-daemon did not start; see {log_path}")
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def stop(self):
        _stop_process(self._process)


def _read_line(fd, timeout, failure):
    """One line written by a starting server to a pipe (display number, bus address)."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        if not select.select([fd], [], [], max(0.0, deadline - time.monotonic()))[0]:
            raise AssertionError(failure)
        chunk = os.read(fd, 256)
        if not chunk:
            raise AssertionError(failure)
        data += chunk
    return data.decode().strip()


class UserFolders:
    """A fresh HOME and XDG folders; program runs of one test share them (like one user)."""

    def __init__(self, root):
        self.home = root / "home"
        self.data = root / "data"
        self.config = root / "config"
        self.cache = root / "cache"
        # Unix socket paths (the session bus's among them) hold at most 107 bytes: the runtime
        # folder gets a short path of its own instead of one below the test's folder, whose
        # name grows with the test's name. mkdtemp makes it private (0700), as it has to be.
        self.runtime = pathlib.Path(tempfile.mkdtemp(prefix="vr-", dir="/tmp"))
        self.downloads = self.home / "Downloads"
        for d in (self.home, self.data, self.config, self.cache, self.downloads):
            d.mkdir(parents=True)
        (self.config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')

    @property
    def app_data(self):
        """The program's per-user data folder."""
        return self.data / IDENTIFIER

    @property
    def window_state_file(self):
        return self.app_data / ".window-state.json"

    def env(self):
        return {
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "XDG_DOWNLOAD_DIR": str(self.downloads),
        }


class FakeBrowser:
    """The user's default browser and mail program for this test (fake_browser.py).

    GIO picks it from $XDG_CONFIG_HOME/mimeapps.list and $XDG_DATA_HOME/applications. Every URL
    it is asked to open is logged; `follow(True)` makes it also fetch http(s) URLs, following
    redirects, like a browser following a link (its entries then carry "hops")."""

    SCHEMES = ("http", "https", "mailto")

    def __init__(self, folders, root):
        self._config = root / "fake-browser.json"
        self._log = root / "fake-browser.log"
        self._log.touch()
        self.follow(False)
        apps = folders.data / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        types = "".join(f"x-scheme-handler/{s};" for s in self.SCHEMES)
        (apps / "fake-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Fake browser\nNoDisplay=true\n"
            f'Exec=/usr/bin/python3 "{HERE / "fake_browser.py"}" "{self._config}" %u\n'
            f"MimeType={types}\n")
        (folders.config / "mimeapps.list").write_text(
            "[Default Applications]\n"
            + "".join(f"x-scheme-handler/{s}=fake-browser.desktop\n" for s in self.SCHEMES))

    def follow(self, enabled):
        self._config.write_text(json.dumps({"log": str(self._log), "follow": enabled}))

    def entries(self):
        return [json.loads(line) for line in self._log.read_text().splitlines() if line.strip()]

    def urls(self):
        return [e["url"] for e in self.entries()]

    def wait_for_entry(self, predicate=lambda e: True, timeout=15):
        return wait_until(lambda: next((e for e in self.entries() if predicate(e)), None), timeout,
                          message=f"the fake browser to open a matching URL (opened: {self.urls()})")


class Program:
    """One run of the program. stdout and stderr go to files in the test's folder."""

    def __init__(self, test, env, run_dir, executable=None, cwd=None):
        self._test = test
        self.stdout_path = run_dir / "stdout.txt"
        self.stderr_path = run_dir / "stderr.txt"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            command = [str(part) for part in executable] if isinstance(executable, (list, tuple)) \
                else [str(executable or PROGRAM)]
            self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err, start_new_session=True, cwd=cwd)
        self._window = None

    @property
    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    @property
    def stdout(self):
        return self.stdout_path.read_text(errors="replace")

    def wait(self, timeout=15):
        """The exit code; AssertionError when the program is still running after timeout."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end within {timeout}s; stderr:\n{self.stderr}")

    def running(self):
        return self.process.poll() is None

    def kill(self):
        _stop_process(self.process, grace=2)

    # window operations (xdotool on the window named "Velarind")
    def _xdotool(self, *args):
        return _run(["xdotool", *map(str, args)], env=self._test.x_env()).stdout

    def window(self, timeout=20):
        """The X window id of window `main`, once it is mapped."""
        if self._window is None:
            def find():
                if not self.running():
                    raise AssertionError(f"the program ended (code {self.process.returncode}) "
                                         f"before its window appeared; stderr:\n{self.stderr}")
                return self.visible_window(f"^{WINDOW_TITLE}$")
            self._window = wait_until(find, timeout, message="the program's window")
        return self._window

    def geometry(self):
        """(x, y, width, height) of the window, in screen pixels."""
        fields = dict(line.split("=", 1) for line in
                      self._xdotool("getwindowgeometry", "--shell", self.window()).split())
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])

    def size(self):
        return self.geometry()[2:]

    def title(self):
        return self._xdotool("getwindowname", self.window()).rstrip("\n")

    def resize(self, width, height):
        self._xdotool("windowsize", self.window(), width, height)

    def move(self, x, y):
        self._xdotool("windowmove", self.window(), x, y)

    def click(self, x, y):
        """A click of the left button at (x, y) inside the window, as the user's hand makes it."""
        self._xdotool("mousemove", "--window", self.window(), x, y, "click", "1")

    def visible_window(self, name):
        """The X window id of a visible window whose title matches the regular expression
        `name` (a dialog of the program's, say); None when there is none."""
        ids = self._test.visible_windows(name)
        return ids[0] if ids else None

    def close(self):
        """Closes the window the normal way (WM_DELETE_WINDOW, like a title bar's close button)."""
        _run([X11_HELPER, "close", self.window()], env=self._test.x_env())

    def icons(self):
        """The window's icon images (_NET_WM_ICON): a list of (width, height, RGBA bytes)."""
        path = self._test.dir / "net-wm-icon.bin"
        _run([X11_HELPER, "icon", self.window(), path], env=self._test.x_env())
        data = path.read_bytes()
        values = struct.unpack(f"<{len(data) // 4}I", data)
        images, at = [], 0
        while at + 2 <= len(values):
            width, height = values[at], values[at + 1]
            pixels = values[at + 2:at + 2 + width * height]
            rgba = bytearray()
            for argb in pixels:
                rgba += bytes(((argb >> 16) & 255, (argb >> 8) & 255, argb & 255, argb >> 24))
            images.append((width, height, bytes(rgba)))
            at += 2 + width * height
        return images


class ProgramTest(unittest.TestCase):
    """Base class of the tests that run the program.

    self.app      the web application (webapp.WebApp), running unless start_server is False
    self.folders  the user's HOME and XDG folders (UserFolders)
    self.browser  the fake default browser (FakeBrowser)
    self.display  the test's X display (Display), of the class's `screen` size
    self.start_program(url=..., env=...) -> Program
    """

    start_server = True
    screen = SCREEN  # the display's size in pixels

    def setUp(self):
        self.env = environment()
        self.app = self.env.webapp
        self.app.reset()
        if self.start_server:
            self.app.start()
        else:
            self.app.stop()
        self.dir = self.env.new_test_dir(self._testMethodName)
        self.folders = UserFolders(self.dir)
        self.addCleanup(shutil.rmtree, self.folders.runtime, True)  # after the bus has stopped
        self.browser = FakeBrowser(self.folders, self.dir)
        self.display = Display(self.dir / "xvfb.log", self.screen)
        self.addCleanup(self.display.stop)
        self.bus = SessionBus(self.folders.runtime, self.dir / "dbus.log")
        self.addCleanup(self.bus.stop)
        self._programs = []

    def tearDown(self):
        if self._failed():
            self._keep_artifacts()
        for program in self._programs:
            program.kill()

    def _failed(self):
        # unittest records a failure (of the test or of one of its subtests) in the result
        # before tearDown runs.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(getattr(test, "test_case", test) is self
                   for test, _ in (*result.failures, *result.errors))

    def _keep_artifacts(self):
        test_file = pathlib.Path(sys.argv[0]).stem
        target = ARTIFACTS / f"{test_file}.{type(self).__name__}.{self._testMethodName}"
        target.mkdir(parents=True, exist_ok=True)
        time.sleep(0.5)  # let a page that has just loaded be painted
        try:
            self.display.screenshot(target / "screen.png")
            print(f"\nscreenshot of the failed test: {target / 'screen.png'}", file=sys.stderr)
        except (subprocess.SubprocessError, OSError) as error:
            print(f"\nno screenshot: {error}", file=sys.stderr)
        for i, program in enumerate(self._programs):
            for path in (program.stderr_path, program.stdout_path):
                shutil.copy(path, target / f"run{i + 1}-{path.name}")
        print(f"program output of the failed test: {target}", file=sys.stderr)

    def x_env(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), **self.display.env()}

    def visible_windows(self, name=".*"):
        """The X window ids of the display's visible windows whose titles match the regular
        expression `name` (by default all of them)."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=self.x_env(),
                           capture_output=True, text=True)
        return r.stdout.split()

    def program_env(self, url=None, extra=None):
        """The program's environment: nothing of the test runner's own, only what a desktop
        session gives. url=None leaves VELARIND_URL unset; str or bytes sets it (bytes for
        values that are not valid Unicode)."""
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            **self.display.env(),
            **self.bus.env(),
            **self.folders.env(),
        }
        if url is not None:
            env["VELARIND_URL"] = os.fsdecode(url) if isinstance(url, bytes) else url
        env.update(extra or {})
        return env

    def start_program(self, url=None, env=None, executable=None, cwd=None):
        """executable: another build of the program (default: VELARIND_E2E_PROGRAM), or the whole
        command that starts it (a list: a loader, the program, arguments); cwd: the folder it is
        started from (default: the test runner's)."""
        run_dir = self.dir / f"run{len(self._programs) + 1}"
        run_dir.mkdir()
        program = Program(self, self.program_env(url, env), run_dir, executable, cwd)
        self._programs.append(program)
        return program

    def run_to_exit(self, url=None, env=None, timeout=15):
        """Runs the program until it ends by itself; returns (exit code, stderr)."""
        program = self.start_program(url, env)
        code = program.wait(timeout)
        return code, program.stderr

    def wait_for_page(self, predicate=lambda r: True, timeout=20, start=0):
        """The first load report of the web application's page (from report index `start` on)
        that satisfies predicate."""
        return self.app.wait_for_report(lambda r: r.get("event") == "load" and predicate(r),
                                        timeout, start)

    def open_program(self, url=None, env=None, timeout=20, cwd=None):
        """Starts the program and waits for its page's first load report: (program, report)."""
        start = len(self.app.reports())
        program = self.start_program(url, env, cwd=cwd)
        report = self.app.wait_for_report(lambda r: r.get("event") == "load", timeout, start)
        return program, report

    def close_program(self, program, timeout=15):
        """Closes the window the normal way and returns the exit code."""
        program.close()
        return program.wait(timeout)
