"""The test web application: a small threaded HTTPS server for the program's host.

Its pages report what they see (address, inner window size, cookies) to POST /report; the
test reads the reports through `WebApp.wait_for_report`. Every request is logged too, so a test
can check what the program sent (for example the Cookie header).

Routes: `app.route(path, handler)` adds or replaces a handler for an exact path; the handler
gets a `Request` and returns a `Response`. Paths without a route get the reporting page, so any
start URL works without setup. Built in:
    GET  /cookie/set?name=N&value=V   sets a persistent cookie, then serves the reporting page
    POST /report                      stores the JSON body as a report
    GET  /download/mac/latest.json    the update manifest: 204 (no update) unless a test routes it
The server can be stopped and started again at any time (for example to test a retry).
"""

import http.server
import json
import socket
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

REPORT_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Velarind test page</title></head>
<body style="margin:0;background:#e8f0e8;font:16px sans-serif">
<h1 id="where">test page</h1>
<script>
(function () {
  function report(event) {
    var body = JSON.stringify({
      event: event,
      href: location.href,
      width: window.innerWidth,
      height: window.innerHeight,
      cookie: document.cookie,
      title: document.title
    });
    fetch("/report", {method: "POST", headers: {"Content-Type": "application/json"}, body: body})
      .catch(function () {});
  }
  document.getElementById("where").textContent = location.href;
  window.__report__ = report;
  if (document.readyState === "complete") report("load");
  else window.addEventListener("load", function () { report("load"); });
  var timer = null;
  window.addEventListener("resize", function () {
    clearTimeout(timer);
    timer = setTimeout(function () { report("resize"); }, 100);
  });
})();
</script>
</body></html>
"""


# Where the program asks for a newer release of itself, once per start.
UPDATE_MANIFEST_PATH = "/download/mac/latest.json"


@dataclass
class Request:
    method: str
    path: str                      # without the query
    query: dict                    # name -> list of values
    headers: dict                  # lower-case name -> value (last one wins)
    body: bytes
    host: str
    query_string: str = ""         # the raw query, as sent (order and encoding kept)

    @property
    def cookies(self):
        out = {}
        for part in self.headers.get("cookie", "").split(";"):
            name, sep, value = part.strip().partition("=")
            if sep:
                out[name] = value
        return out

    def arg(self, name, default=None):
        values = self.query.get(name)
        return values[0] if values else default


@dataclass
class Response:
    status: int = 200
    body: bytes | str = b""        # or an iterable of byte blocks, streamed (see _Handler._stream)
    content_type: str = "text/html; charset=utf-8"
    headers: list = field(default_factory=list)   # extra (name, value) pairs

    @staticmethod
    def page(extra_headers=()):
        return Response(200, REPORT_PAGE, headers=list(extra_headers))

    @staticmethod
    def json(value, status=200):
        return Response(status, json.dumps(value), "application/json")

    @staticmethod
    def redirect(location, status=302):
        return Response(status, b"", headers=[("Location", location)])


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelarindTest/1"

    def log_message(self, *args):  # keep test output readable
        pass

    def _serve(self):
        app = self.server.app
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        request = Request(
            method=self.command,
            path=url.path,
            query=urllib.parse.parse_qs(url.query, keep_blank_values=True),
            headers={k.lower(): v for k, v in self.headers.items()},
            body=body,
            host=(self.headers.get("Host") or "").split(":")[0],
            query_string=url.query,
        )
        app._log_request(request)
        try:
            response = app._dispatch(request)
        except Exception as error:  # a broken handler shows up as a 500, and in the test output
            print(f"webapp: handler for {request.path} failed: {error!r}")
            response = Response(500, f"handler failed: {error!r}", "text/plain")
        if not isinstance(response.body, (bytes, str)):
            self._stream(response)
            return
        payload = response.body.encode() if isinstance(response.body, str) else response.body
        self.send_response(response.status)
        self.send_header("Content-Type", response.content_type)
        self.send_header("Content-Length", str(len(payload)))
        self._no_store_unless_named(response)
        for name, value in response.headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)

    def _no_store_unless_named(self, response):
        """Nothing is cached, unless the handler names a Cache-Control of its own."""
        if not any(name.lower() == "cache-control" for name, _ in response.headers):
            self.send_header("Cache-Control", "no-store")

    def _stream(self, response):
        """Sends a body given as an iterable of byte blocks as they come: chunked, unless the
        response names its own Content-Length. A client that stops reading ends it."""
        chunked = not any(name.lower() == "content-length" for name, _ in response.headers)
        self.send_response(response.status)
        self.send_header("Content-Type", response.content_type)
        self._no_store_unless_named(response)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        for name, value in response.headers:
            self.send_header(name, value)
        self.end_headers()
        self.close_connection = True
        try:
            for block in response.body:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block) if chunked else block)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass  # the client hung up

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = _serve


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, app, address, tls):
        self.app = app
        self.tls = tls
        self.connections = set()
        self.connections_lock = threading.Lock()
        super().__init__(address, _Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so that a slow or broken client
        # never holds up the accept loop.
        try:
            request = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        with self.connections_lock:
            self.connections.add(request)
        try:
            super().finish_request(request, client_address)
        finally:
            with self.connections_lock:
                self.connections.discard(request)
            request.close()

    def handle_error(self, request, client_address):
        pass  # clients (the web engine) drop connections whenever they like

    def drop_connections(self):
        with self.connections_lock:
            for conn in list(self.connections):
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


class WebApp:
    def __init__(self, cert_file, key_file, host="127.0.0.1", port=443):
        self._address = (host, port)
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(cert_file, key_file)
        self._routes = {}
        self._lock = threading.Condition()
        self._reports = []
        self._requests = []
        self._server = None
        self._thread = None
        self.reset()

    # --- life cycle -------------------------------------------------------------------------
    def start(self):
        if self._server:
            return
        self._server = _Server(self, self._address, self._tls)
        self._thread = threading.Thread(target=self._server.serve_forever, name="webapp", daemon=True)
        self._thread.start()

    def stop(self):
        """Stops accepting and drops open connections: the server is then unreachable."""
        if not self._server:
            return
        self._server.shutdown()
        self._server.server_close()
        self._server.drop_connections()
        self._thread.join()
        self._server = self._thread = None

    @property
    def running(self):
        return self._server is not None

    def reset(self):
        """Forgets reports and requests and removes the routes that tests added."""
        with self._lock:
            self._reports.clear()
            self._requests.clear()
            self._routes = {"/report": self._report, "/cookie/set": self._set_cookie,
                            UPDATE_MANIFEST_PATH: lambda request: Response(204, b"")}

    # --- routes -----------------------------------------------------------------------------
    def route(self, path, handler):
        """handler(Request) -> Response, for requests to exactly `path` (any method)."""
        with self._lock:
            self._routes[path] = handler

    def _dispatch(self, request):
        with self._lock:
            handler = self._routes.get(request.path)
        if handler:
            return handler(request)
        if request.method in ("GET", "HEAD"):
            return Response.page()
        return Response(404, "no such route", "text/plain")

    def _report(self, request):
        try:
            report = json.loads(request.body or b"null")
        except ValueError:
            return Response(400, "bad JSON", "text/plain")
        report["_cookie_header"] = request.headers.get("cookie", "")
        with self._lock:
            self._reports.append(report)
            self._lock.notify_all()
        return Response(204, b"")

    def _set_cookie(self, request):
        name = request.arg("name", "session")
        value = request.arg("value", "1")
        cookie = f"{name}={value}; Path=/; Max-Age=86400; Secure; SameSite=Lax"
        return Response.page([("Set-Cookie", cookie)])

    # --- what the test reads ----------------------------------------------------------------
    def _log_request(self, request):
        with self._lock:
            self._requests.append(request)
            self._lock.notify_all()

    def reports(self):
        with self._lock:
            return list(self._reports)

    def requests(self):
        with self._lock:
            return list(self._requests)

    def wait_for_report(self, predicate=lambda r: True, timeout=15, start=0):
        """The first report (from index `start` on) that satisfies predicate; AssertionError
        with every report seen when none does in time."""
        return self._wait(lambda: next((r for r in self._reports[start:] if predicate(r)), None),
                          timeout, lambda: f"no matching report; reports: {self._reports}")

    def wait_for_request(self, predicate, timeout=15):
        return self._wait(lambda: next((r for r in self._requests if predicate(r)), None),
                          timeout, lambda: "no matching request; paths: "
                          + str([(r.method, r.path) for r in self._requests]))

    def _wait(self, find, timeout, describe):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                found = find()
                if found is not None:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(describe())
                self._lock.wait(left)
