"""A top-level load in window `main` that fails after the server took the connection: the window
shows the offline page, and its Retry brings the start URL once the server is fine. What is not
such a failure leaves the window alone: the server's own error page, a navigation that became a
download, a navigation replaced by another, a frame whose load fails.

The server that takes the connection and then fails stands in for the web application on its
address (127.0.0.1:443): the reachability check only connects, so it passes. What the window
shows is read from its accessible tree (offline_page.py)."""

import contextlib
import os
import socket
import ssl
import threading

import harness
from harness import webapp
from offline_page import AccessibleProgramTest, documents

START_URL = "https://velarind.app/app/inner?x=1"
TEST_PAGE_TITLE = "Velarind test page"
# A server that takes the connection and never starts the TLS handshake is given up on by the
# web engine's own time-out on setting up a connection (about 10 s here); generous.
SILENT_SERVER_WAIT = 120
BIG_HEADER = 1 << 20


def read_request(conn):
    """Reads up to the end of a request's header block; the request is never looked at."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            break
        data += chunk


def answer(*parts, at_once=False):
    """Answers the request (or, `at_once`, the connection before anything comes) with `parts`,
    then closes: what a server that breaks off sends."""
    def behave(conn):
        if not at_once:
            read_request(conn)
        for part in parts:
            conn.sendall(part)
    return behave


def stay_silent(conn):
    """Reads whatever comes and answers nothing, until the client hangs up or the server stops."""
    while conn.recv(65536):
        pass


# How a server that took the connection fails the load: (what it does with each connection,
# the TLS it speaks: None for plain TCP).
FAILURES = {
    "plain text": (answer(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", at_once=True), None),
    "closes at once": (lambda conn: None, None),
    "untrusted certificate": (stay_silent, "untrusted"),
    "header too big": (answer(b"HTTP/1.1 200 OK\r\nX-Big: " + b"a" * BIG_HEADER + b"\r\n\r\n"), "trusted"),
    "cut in the header": (answer(b"HTTP/1.1 200 OK\r\nContent-Ty"), "trusted"),
    "cut in the body": (answer(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n"
                               b"<!doctype html><title>cut</title><p>half"), "trusted"),
    "silent": (stay_silent, None),
}


class FailingServer:
    """Takes connections on the web application's address and treats each one as `behave`
    says. `tls` is an SSLContext that wraps each connection first, or None for plain TCP."""

    def __init__(self, behave, tls):
        self._behave = behave
        self._tls = tls
        self._listener = socket.create_server(("127.0.0.1", 443), reuse_port=False)
        self._connections = []
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                self._connections.append(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            if self._tls is not None:
                conn = self._tls.wrap_socket(conn, server_side=True)
            self._behave(conn)
        except (OSError, ssl.SSLError):
            pass  # the check's connection closes at once; clients hang up when they like
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def stop(self):
        if not self._thread.is_alive():
            return
        try:
            self._listener.shutdown(socket.SHUT_RDWR)  # wakes the accept; closing alone does not
        except OSError:
            pass
        self._listener.close()
        with self._lock:
            for conn in self._connections:
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        self._thread.join()


class LoadFailureTest(AccessibleProgramTest):
    start_server = False

    def tls(self, trust):
        """A server's TLS context with the test's certificate ("trusted"), or with one for the
        same host that no authority the system trusts has signed ("untrusted")."""
        env = harness.environment()
        cert, key = env.server_cert, env.server_key
        if trust == "untrusted":
            cert, key = self.dir / "untrusted.crt", self.dir / "untrusted.key"
            harness._run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", f"/CN={harness.HOST}",
                          "-addext", f"subjectAltName=DNS:{harness.HOST}"])
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        return context

    def start_failing(self, case):
        behave, trust = FAILURES[case]
        server = FailingServer(behave, self.tls(trust) if trust else None)
        self.addCleanup(server.stop)
        return server

    @contextlib.contextmanager
    def running(self):
        """The program on the start URL, ended when the block ends: a window left open would
        be found in place of the next one."""
        program = self.launch(START_URL)
        try:
            yield program
        finally:
            program.kill()

    def fine_again(self, server):
        server.stop()
        self.app.start()

    def retry_brings_start_url(self, page):
        start = len(self.app.reports())
        self.click(page["button"])
        report = self.wait_for_page(lambda r: True, timeout=30, start=start)
        self.assertEqual(report["href"], START_URL)

    def assert_web_page_shown(self, program):
        """The window's document is the web application's test page (not the offline page)."""
        seen = []

        def shown():
            titles = [d["name"] for d in documents(self.tree(program))]
            seen.append(titles)
            return titles if titles == [TEST_PAGE_TITLE] else None
        # Generous: reading the accessible tree can take seconds a time on a loaded machine.
        harness.wait_until(shown, 60, interval=0.2,
                           message=lambda: f"the web application's page in the window (documents seen: {seen[-3:]})")

    # --- failures ---------------------------------------------------------------------------

    def check_first_load_fails(self, case, timeout=40):
        server = self.start_failing(case)
        try:
            with self.running() as program:
                page = self.wait_for_offline_page(program, timeout=timeout)
                self.fine_again(server)
                self.retry_brings_start_url(page)
                self.assertEqual(self.close_program(program), 0)
        finally:
            server.stop()

    def test_first_load(self):
        for case in ("plain text", "closes at once", "untrusted certificate", "header too big",
                     "cut in the header", "cut in the body"):
            with self.subTest(case):
                self.app.stop()
                self.app.reset()
                self.check_first_load_fails(case)

    def test_silent(self):
        """Nothing comes back, not even the server's side of the TLS handshake."""
        self.check_first_load_fails("silent", timeout=SILENT_SERVER_WAIT)

    def test_later_link(self):
        """A link followed after the server began to fail, long after the first load; and Retry
        while it still fails."""
        page = reporting_page('report("load");', '<a href="/later" style="position:fixed;inset:0">later</a>')
        self.app.route("/app/inner", lambda r: webapp.Response(200, page))
        self.app.start()
        with self.running() as program:
            self.wait_for_page(lambda r: r["href"] == START_URL)
            self.assert_web_page_shown(program)
            self.app.stop()
            server = self.start_failing("cut in the header")
            left, top, width, height = program.geometry()
            self.click_at(left + width // 2, top + height // 2)
            page = self.wait_for_offline_page(program)
            # Retry while the server still fails: the check passes, the start URL fails, and
            # the offline page comes back as a new document.
            self.click(page["button"])
            page = self.wait_for_offline_page(program, unlike=page["button"]["path"])
            self.fine_again(server)
            self.app.route("/app/inner", lambda r: webapp.Response.page())
            self.retry_brings_start_url(page)
            self.assertEqual(self.close_program(program), 0)

    # --- not failures -----------------------------------------------------------------------

    def test_http_error(self):
        self.app.start()
        for status in (404, 500):
            with self.subTest(status):
                self.app.route("/app/inner", lambda r, status=status: webapp.Response(status, webapp.REPORT_PAGE))
                start = len(self.app.reports())
                with self.running() as program:
                    self.wait_for_page(lambda r: r["href"] == START_URL, start=start)
                    self.assert_web_page_shown(program)
                    self.assertEqual(self.close_program(program), 0)

    def test_download(self):
        """A top-level navigation whose answer becomes a download; the page stays."""
        content = os.urandom(100_000)
        saved = self.folders.downloads / "data.bin"
        self.app.route("/data", lambda r: webapp.Response(200, content, "application/octet-stream",
                                                          [("Content-Disposition", 'attachment; filename="data.bin"')]))
        self.app.route("/app/inner", lambda r: webapp.Response(200, reporting_page("""
addEventListener("load", () => { location.href = "/data"; });
document.addEventListener("click", () => report("click"));""")))
        self.app.start()
        with self.running() as program:
            harness.wait_until(lambda: saved.exists() and saved.read_bytes() == content, 40,
                               message="the download")
            # The page still answers a click: it is still the document in the window.
            left, top, width, height = program.geometry()
            self.click_at(left + width // 2, top + height // 4)
            report = self.app.wait_for_report(lambda r: r.get("event") == "click", 20)
            self.assertEqual(report["href"], START_URL)
            self.assert_web_page_shown(program)
            self.assertEqual(self.close_program(program), 0)

    def test_frame(self):
        """A frame whose load fails in the network, added once the window's page is up: the
        page stays, with the engine's error page in the frame. Cases: (where the frame's
        address is, what serves the web application's address by then)."""
        cases = {"a port nobody listens on": ("https://velarind.app:4443/frame", None),
                 "the failing web application": ("/frame", "cut in the header")}
        for case, (address, failure) in cases.items():
            with self.subTest(case):
                self.app.reset()
                self.app.route("/app/inner", lambda r, address=address: webapp.Response(200, reporting_page(
                    f'report("load"); document.addEventListener("click", () => {{ const frame = '
                    f'document.createElement("iframe"); frame.src = "{address}"; document.body.appendChild(frame); }});',
                    '<div style="position:fixed;inset:0"></div>')))
                self.app.start()
                with self.running() as program:
                    self.wait_for_page(lambda r: r["href"] == START_URL)
                    server = None
                    if failure is not None:
                        self.app.stop()
                        server = self.start_failing(failure)
                    left, top, width, height = program.geometry()
                    self.click_at(left + width // 2, top + height // 2)

                    def framed():
                        titles = [d["name"] for d in documents(self.tree(program))]
                        return titles if len(titles) == 2 else None
                    titles = harness.wait_until(framed, 30, interval=0.2, message="the frame's error page")
                    self.assertEqual(titles[0], TEST_PAGE_TITLE)
                    if server is not None:
                        self.fine_again(server)
                    self.assertEqual(self.close_program(program), 0)

    def test_replaced(self):
        """A load still under way when another navigation starts: the page's own location
        change while the page is still coming, or a second link clicked while the first one
        waits for its answer."""
        release = threading.Event()
        self.addCleanup(release.set)

        def slow_page(request):
            def blocks():
                # Padded past what the engine gathers before it starts the parser.
                yield reporting_page('location.href = "/next";', "<!--" + " " * 8192 + "-->").encode()
                release.wait(60)
            return webapp.Response(200, blocks())

        def slow_answer(request):
            release.wait(60)
            return webapp.Response.page()

        self.app.start()
        for case in ("location change", "two links"):
            with self.subTest(case):
                self.app.reset()
                release.clear()
                self.app.route("/slow", slow_answer)
                self.app.route("/app/inner", slow_page if case == "location change"
                               else lambda r: webapp.Response(200, TWO_LINKS_PAGE))
                with self.running() as program:
                    if case == "two links":
                        self.wait_for_page(lambda r: r["href"] == START_URL)
                        left, top, width, height = program.geometry()
                        self.click_at(left + width // 2, top + height // 4)
                        self.app.wait_for_request(lambda r: r.path == "/slow", 30)
                        self.click_at(left + width // 2, top + 3 * height // 4)
                    self.wait_for_page(lambda r: r["href"] == "https://velarind.app/next", timeout=30)
                    release.set()  # the replaced load's answer comes after all, to nobody
                    self.assert_web_page_shown(program)
                    self.assertEqual(self.close_program(program), 0)


def reporting_page(script, content=""):
    """A test page with `content`, whose `script` can call report(event), which tells the web
    application the event and the page's address."""
    return f"""<!doctype html><html><head><meta charset="utf-8"><title>{TEST_PAGE_TITLE}</title></head>
<body style="margin:0">{content}<script>
function report(event) {{
  return fetch("/report", {{method: "POST", headers: {{"Content-Type": "application/json"}},
                           body: JSON.stringify({{event: event, href: location.href}})}});
}}
{script}
</script></body></html>"""


TWO_LINKS_PAGE = reporting_page('report("load");', """
<a href="/slow" style="position:fixed;left:0;right:0;top:0;height:50%">slow</a>
<a href="/next" style="position:fixed;left:0;right:0;bottom:0;height:50%">next</a>""")


if __name__ == "__main__":
    harness.main()
