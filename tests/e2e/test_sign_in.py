"""Desktop sign-in through the system browser, in the real window.

The web application here plays both ends of the sign-in. /api/auth/desktop/start records what
the program sent and sends the browser on to the program's loopback listener with a one-time
code; /api/auth/desktop/redeem checks that the code is one it issued and that the verifier
belongs to the recorded challenge before it sets a session cookie. The fake system browser
follows the start address like a browser. A driver page of the start URL's origin makes the
bridge calls the test queues, so one program run serves several sign-ins.

The verifiers the redeem address brought are looked for in everything the program wrote to its
standard output and standard error, and in what the system browser was given."""

import base64
import hashlib
import json
import re
import secrets
import socket
import subprocess
import threading
import time

import harness
from harness import webapp

ORIGIN = f"https://{harness.HOST}"
START = "/api/auth/desktop/start"
REDEEM = "/api/auth/desktop/redeem"

SIGNED_IN_PAGE = (
    '<!doctype html>\n<meta charset="utf-8">\n<title>Velarind</title>\n'
    '<body style="font: 15px -apple-system, system-ui, sans-serif; display: grid; place-items: center; '
    'height: 90vh; margin: 0; color: #1f1d1a; background: #faf8f3">\n'
    "<p>You're signed in. Go back to Velarind.</p>\n</body>")

NOT_FOUND = (b"HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
             b"Cache-Control: no-store\r\nConnection: close\r\n\r\n")

# Reports its load (with what the server adds, such as whether the user is signed in), then
# polls the server for bridge calls to make and reports each answer.
DRIVER_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>driver</title></head>
<body style="margin:0;background:#e8f0e8;font:16px sans-serif"><h1>%(heading)s</h1>
<script>
function report(value) {
  return fetch("/report", {method: "POST", headers: {"Content-Type": "application/json"},
                           body: JSON.stringify(value)}).catch(() => {});
}
report(Object.assign({event: "load", href: location.href, cookie: document.cookie}, %(extra)s));
async function poll() {
  try {
    const calls = await (await fetch("/api/test/calls", {method: "POST", cache: "no-store"})).json();
    for (const call of calls) {
      try {
        const value = await window.__shell__.invoke(call.name, call.args);
        await report({event: "answer", id: call.id, ok: true, value: value});
      } catch (error) {
        await report({event: "answer", id: call.id, ok: false, error: error});
      }
    }
  } catch (error) {}
  setTimeout(poll, 100);
}
poll();
</script></body></html>
"""


def driver_page(extra=None, headers=()):
    extra = extra or {}
    heading = "signed in" if extra.get("signedIn") else "driver"
    return webapp.Response(200, DRIVER_PAGE % {"heading": heading, "extra": json.dumps(extra)},
                           headers=list(headers))


def form(text):
    """application/x-www-form-urlencoded serializer of the WHATWG URL Standard."""
    out = []
    for byte in text.encode():
        c = chr(byte)
        if c.isascii() and (c.isalnum() or c in "*-._"):
            out.append(c)
        elif c == " ":
            out.append("+")
        else:
            out.append(f"%{byte:02X}")
    return "".join(out)


def s256(verifier):
    return base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()


def http_get(port, path):
    """The raw answer of the listener to one GET request, read until it closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
        conn.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        data = b""
        while chunk := conn.recv(4096):
            data += chunk
        return data


def refuses(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
    except ConnectionRefusedError:
        return True
    return False


class SignInTest(harness.ProgramTest):
    def setUp(self):
        super().setUp()
        self.lock = threading.Lock()
        self.pending = []     # bridge calls the driver page has still to make
        self.call_id = 0
        self.flights = []     # one record per request to the start address
        self.redeems = []     # one record per request to the redeem address
        self.hold = False     # when True, the start address waits for flight["release"]
        self.app.route("/app", lambda r: driver_page())
        self.app.route("/api/test/calls", self._take_calls)
        self.app.route(START, self._start)
        self.app.route(REDEEM, self._redeem)
        self.browser.follow(True)
        self.program = None

    def tearDown(self):
        # However the test ended: no verifier the program made may be in what it printed, in
        # what it handed to the system browser, or in a file of the user's.
        try:
            if self.program is not None:
                verifiers = [r["verifier"] for r in self.redeems if r["verifier"]]
                output = self.program.stdout + self.program.stderr
                handed_out = json.dumps(self.browser.entries())
                for verifier in verifiers:
                    self.assertNotIn(verifier, output)
                    self.assertNotIn(verifier, handed_out)
                # Files the program or its web engine keeps for the user.
                for folder in (self.folders.home, self.folders.data, self.folders.config, self.folders.cache,
                               self.folders.runtime):
                    for path in folder.rglob("*"):
                        if path.is_file():
                            data = path.read_bytes()
                            for verifier in verifiers:
                                self.assertNotIn(verifier.encode(), data, f"in {path}")
        finally:
            super().tearDown()

    # --- the web application's side ---------------------------------------------------------

    def _take_calls(self, request):
        with self.lock:
            calls, self.pending = self.pending, []
        return webapp.Response.json(calls)

    def _start(self, request):
        flight = {
            "query": request.query_string,
            "challenge": request.arg("challenge"),
            "port": int(request.arg("port")),
            # A one-time code that needs form encoding on its way out and back.
            "code": secrets.token_urlsafe(16) + " /+%",
            "release": threading.Event(),
        }
        if not self.hold:
            flight["release"].set()
        with self.lock:
            self.flights.append(flight)
        # The fake browser gives up on an answer after 10 s.
        flight["release"].wait(8)
        return webapp.Response.redirect(f"http://127.0.0.1:{flight['port']}/done?code={form(flight['code'])}")

    def _redeem(self, request):
        code, verifier = request.arg("code"), request.arg("verifier")
        with self.lock:
            flight = next((f for f in self.flights if f["code"] == code and not f.get("redeemed")), None)
            signed_in = (flight is not None and verifier is not None
                         and s256(verifier) == flight["challenge"])
            if flight is not None:
                flight["redeemed"] = True  # a code signs in once
            self.redeems.append({"query": request.query_string, "code": code, "verifier": verifier,
                                 "next": request.query.get("next"), "signed_in": signed_in})
        headers = []
        if signed_in:
            headers.append(("Set-Cookie", f"session={secrets.token_hex(8)}; Path=/; Max-Age=3600; Secure; "
                                          "SameSite=Lax"))
        return driver_page({"signedIn": signed_in}, headers)

    # --- the test's side --------------------------------------------------------------------

    def call(self, name, args):
        """Has the driver page call `name` with `args`; returns the call's answer."""
        with self.lock:
            self.call_id += 1
            call_id = self.call_id
            self.pending.append({"id": call_id, "name": name, "args": args})
        answer = self.app.wait_for_report(lambda r: r.get("event") == "answer" and r.get("id") == call_id, 30)
        return {k: v for k, v in answer.items() if k in ("ok", "value", "error")}

    def flight(self, index):
        return harness.wait_until(lambda: len(self.flights) > index and self.flights[index], 30,
                                  message=lambda: f"request {index + 1} to {START} (had {len(self.flights)})")

    def sign_in(self, args, before_release=None):
        """One whole sign-in: the page's call, the browser's trip, the redeem page's report.
        Returns (flight, browser entry, redeem report)."""
        index = len(self.flights)
        reports = len(self.app.reports())
        self.hold = before_release is not None
        self.assertEqual(self.call("sign_in", args), {"ok": True, "value": None})
        flight = self.flight(index)
        if before_release is not None:
            before_release(flight)
            flight["release"].set()
        entry = self.browser.wait_for_entry(lambda e: f"port={flight['port']}&" in e["url"], 30)
        report = self.wait_for_page(lambda r: "signedIn" in r, 30, reports)
        return flight, entry, report

    def check_start(self, flight, entry, locale, provider=None):
        """The start address the browser was given, and where following it led."""
        challenge, port = flight["challenge"], flight["port"]
        self.assertRegex(challenge, r"^[A-Za-z0-9_-]{43}$")
        query = f"challenge={challenge}&port={port}&locale={form(locale)}"
        if provider is not None:
            query += f"&provider={provider}"
        self.assertEqual(flight["query"], query)
        start_address = f"{ORIGIN}{START}?{query}"
        done = f"http://127.0.0.1:{port}/done?code={form(flight['code'])}"
        self.assertEqual(entry["url"], start_address)
        self.assertEqual(entry["hops"], [
            {"url": start_address, "status": 302, "location": done},
            {"url": done, "status": 200, "body": SIGNED_IN_PAGE},
        ])

    def check_redeem(self, flight, report, next_pair):
        """The window ends on the redeem address, signed in. `next_pair` is the query's
        expected end ("" without `next`)."""
        redeem = self.redeems[-1]
        verifier = redeem["verifier"]
        self.assertRegex(verifier, r"^[A-Za-z0-9_-]{43}$")
        self.assertEqual(s256(verifier), flight["challenge"])
        self.assertEqual(redeem["code"], flight["code"])
        self.assertTrue(redeem["signed_in"])
        href = f"{ORIGIN}{REDEEM}?code={form(flight['code'])}&verifier={verifier}{next_pair}"
        self.assertEqual(redeem["query"], href.split("?", 1)[1])
        self.assertEqual(report["href"], href)
        self.assertTrue(report["signedIn"])
        self.assertRegex(report["cookie"], r"(^|; )session=[0-9a-f]{16}($|;)")
        # The listener ended with the code: its port is closed.
        self.assertTrue(harness.wait_until(lambda: refuses(flight["port"]), 5,
                                           message=f"port {flight['port']} to refuse connections"))

    # --- window state as X shows it (the display has no window manager) ---------------------

    def x(self, *args, check=True):
        r = subprocess.run(["xdotool", *map(str, args)], env=self.x_env(), capture_output=True, text=True)
        if check and r.returncode != 0:
            raise AssertionError(f"xdotool {args}: {r.stderr}")
        return r.stdout.split()

    def visible(self, window):
        return window in self.visible_windows(f"^{harness.WINDOW_TITLE}$")

    def focused(self):
        """The window that has the input focus (not only a top-level one: without a window
        manager it can also be the root, or PointerRoot, 1)."""
        return self.x("getwindowfocus", "-f")[0]

    # --- the tests --------------------------------------------------------------------------

    def test_sign_in(self):
        self.program, _ = self.open_program(url=f"{ORIGIN}/app")
        window = self.program.window()

        # The user leaves the window minimized while signing in in the browser. Without a
        # window manager, minimizing is the window's unmapping, which GTK takes for it.
        def minimize(flight):
            self.x("windowunmap", "--sync", window)
            self.assertFalse(self.visible(window))
            self.assertNotEqual(self.focused(), window)

        next_text = "/boards/7?tab=notes & more"
        flight, entry, report = self.sign_in({"next": next_text}, before_release=minimize)
        self.check_start(flight, entry, "en-US")
        self.check_redeem(flight, report, f"&next={form(next_text)}")
        self.assertIn("session=", report["_cookie_header"])
        # Restored, shown and focused before it navigated to the redeem address.
        self.assertTrue(self.visible(window))
        self.assertEqual(self.focused(), window)

        # From the signed-in page: an empty `next` is still passed on; a provider other than
        # exactly "apple" is left out.
        flight, entry, report = self.sign_in({"next": "", "locale": "de DE", "provider": "Apple"})
        self.check_start(flight, entry, "de DE")
        self.check_redeem(flight, report, "&next=")

        # "apple" adds the provider; a null locale is the default one; no `next`, no pair.
        flight, entry, report = self.sign_in({"locale": None, "provider": "apple"})
        self.check_start(flight, entry, "en-US", provider="apple")
        self.check_redeem(flight, report, "")

        self.assertEqual(len({f["port"] for f in self.flights}), 3)
        self.assertEqual(self.close_program(self.program), 0)

    def test_cancel(self):
        self.program, _ = self.open_program(url=f"{ORIGIN}/app")
        self.hold = True
        reports = len(self.app.reports())
        self.assertEqual(self.call("sign_in", {"next": "/x"}), {"ok": True, "value": None})
        flight = self.flight(0)
        port = flight["port"]
        # The listener is waiting: another path gets a 404 and leaves it waiting.
        self.assertEqual(http_get(port, "/favicon.ico"), NOT_FOUND)
        self.assertEqual(self.call("sign_in_cancel", {}), {"ok": True, "value": None})
        # An idle listener notices the cancel within one 100 ms poll.
        time.sleep(0.5)
        flight["release"].set()
        entry = self.browser.wait_for_entry(lambda e: f"port={port}&" in e["url"], 30)
        done = f"http://127.0.0.1:{port}/done?code={form(flight['code'])}"
        hops = entry["hops"]
        self.assertEqual(hops[0], {"url": entry["url"], "status": 302, "location": done})
        self.assertEqual(len(hops), 2)
        self.assertEqual(hops[1]["url"], done)
        self.assertIn("Connection refused", hops[1].get("error", ""), f"the late redirect got {hops[1]}")
        # Nothing comes of it: no redeem, the window stays where it was.
        time.sleep(1)
        self.assertEqual(self.redeems, [])
        self.assertEqual([r for r in self.app.reports()[reports:] if r.get("event") == "load"], [])

        # A sign-in the user never finishes leaves its listener waiting; the program still
        # ends normally when its window is closed.
        self.browser.follow(False)
        self.hold = False
        self.assertEqual(self.call("sign_in", {}), {"ok": True, "value": None})
        self.browser.wait_for_entry(lambda e: f"{START}?" in e["url"] and "hops" not in e, 30)
        self.assertEqual(self.close_program(self.program), 0)

    def test_code_after_close(self):
        # The user closes the window while the browser is still on its way back with the code.
        self.program, _ = self.open_program(url=f"{ORIGIN}/app")
        window = self.program.window()
        self.hold = True
        self.assertEqual(self.call("sign_in", {}), {"ok": True, "value": None})
        flight = self.flight(0)
        self.program.close()
        harness.wait_until(lambda: not self.visible(window), 5, message="the window to disappear")
        flight["release"].set()
        entry = self.browser.wait_for_entry(lambda e: f"port={flight['port']}&" in e["url"], 30)
        # The listener was still there to take the code...
        self.assertEqual(entry["hops"][-1].get("status"), 200, entry["hops"])
        # ...but the closed window stays closed: not shown again, nothing redeemed in it.
        shown = False
        while self.program.running():
            shown = shown or self.visible(window)
        self.assertEqual(self.program.wait(5), 0)
        self.assertFalse(shown, "the closed window was shown again")
        self.assertEqual(self.redeems, [])


if __name__ == "__main__":
    harness.main()
