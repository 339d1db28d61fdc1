"""The command bridge in the real window: who may call what, and what the calls do.

Pages report to the web application's /report (cross-origin pages too, as no-cors POSTs), so
every check reads what a page saw. A second origin, https://other.test, is served on 127.0.0.2
by a second web application with a certificate from the same test CA."""

import json
import os
import time

import harness
from harness import webapp

OTHER_HOST = "other.test"
ACL = "Command {} not allowed by ACL"

# Every call a matrix page makes, with arguments that show how far a call got without
# changing anything: an argument error or a refusal of the address proves the access check
# let the call through.
CALLS = [
    ["retry", {}],
    ["sign_in", {"next": 5}],
    ["sign_in_cancel", {}],
    ["open_external", {"url": "mailto:someone@example.org"}],
    ["push_state", {}],
    ["push_allow", {}],
    ["open_settings", {}],
    ["boards_on_screen", {"boards": [["https://velarind.app/b/1", True]]}],
    ["core:app|version", {}],
    ["core:window|inner_size", {}],
    ["plugin:dialog|message", {"message": "hello"}],
    ["no_such_command", {}],
]

REPORT_SCRIPT = """
function report(value) {
  return fetch("https://velarind.app/report", {method: "POST", mode: "no-cors",
                                                 body: JSON.stringify(value)});
}
"""

MATRIX_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>matrix</title></head><body>
<h1>matrix</h1>%(extra)s
<script>
%(report)s
const calls = %(calls)s;
async function run() {
  const where = {origin: location.origin, frame: window === window.top ? "top" : "sub"};
  if (!window.__shell__) { report(Object.assign({event: "matrix", bridge: false}, where)); return; }
  const results = {};
  for (const [name, args] of calls) {
    try {
      results[name] = {ok: true, value: await window.__shell__.invoke(name, args)};
    } catch (error) {
      results[name] = {ok: false, error: error};
    }
  }
  report(Object.assign({event: "matrix", bridge: true, results: results}, where));
}
run();
</script></body></html>
"""


def matrix_page(extra=""):
    return webapp.Response(200, MATRIX_PAGE % {"extra": extra, "report": REPORT_SCRIPT,
                                               "calls": json.dumps(CALLS)})


def page(body, script):
    return webapp.Response(200, f"""<!doctype html>
<html><head><meta charset="utf-8"><title>page</title></head>
<body style="margin:0">{body}<script>{REPORT_SCRIPT}{script}</script></body></html>""")


def refused(name):
    return {"ok": False, "error": ACL.format(name)}


def null():
    return {"ok": True, "value": None}


def all_refused():
    return {name: refused(name) for name, _ in CALLS}


# Calls from pages of the start URL's origin in window `main`.
START_ORIGIN_RESULTS = {
    "retry": refused("retry"),
    "sign_in": {"ok": False, "error": "invalid args `next` for command `sign_in`: "
                                      "invalid type: integer `5`, expected a string"},
    "sign_in_cancel": null(),
    "open_external": {"ok": False, "error": "only http and https open outside"},
    "push_state": null(),
    "push_allow": null(),
    "open_settings": null(),
    "boards_on_screen": null(),
    "core:app|version": refused("core:app|version"),
    "core:window|inner_size": refused("core:window|inner_size"),
    "plugin:dialog|message": refused("plugin:dialog|message"),
    "no_such_command": refused("no_such_command"),
}


class _OtherOrigin:
    """https://other.test on 127.0.0.2:443, made once per test process."""

    def __init__(self, env):
        tls = env.root / "tls"
        key, csr, cert, ext = (tls / f"other.{s}" for s in ("key", "csr", "crt", "ext"))
        harness._run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key, "-out", csr, "-subj", f"/CN={OTHER_HOST}"])
        ext.write_text(f"subjectAltName=DNS:{OTHER_HOST},IP:127.0.0.2\nbasicConstraints=CA:FALSE\n"
                       "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
        harness._run(["openssl", "x509", "-req", "-in", csr, "-CA", tls / "ca.crt", "-CAkey", tls / "ca.key",
                      "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext])
        # /etc/hosts is a bind mount of this file: writing it in place changes what the
        # namespace resolves.
        hosts = env.root / "hosts"
        with open(hosts, "a") as f:
            f.write(f"127.0.0.2 {OTHER_HOST}\n")
        self.app = webapp.WebApp(cert, key, host="127.0.0.2")
        self.app.start()


_other = None


def other_origin():
    global _other
    if _other is None:
        _other = _OtherOrigin(harness.environment())
    return _other.app


class BridgeTest(harness.ProgramTest):
    def setUp(self):
        super().setUp()
        self.other = other_origin()
        self.other.reset()

    def matrix(self, origin, frame="top", timeout=30):
        report = self.app.wait_for_report(
            lambda r: r.get("event") == "matrix" and r.get("origin") == origin and r.get("frame") == frame,
            timeout)
        self.assertTrue(report["bridge"], "the page has no window.__shell__")
        return report["results"]

    def click_middle(self, program):
        x, y, w, h = program.geometry()
        harness._run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1"],
                     env=self.x_env())

    # --- who may call what ------------------------------------------------------------------

    def test_matrix_start_origin_and_iframe(self):
        self.app.route("/host", lambda r: matrix_page(
            f'<iframe src="https://{OTHER_HOST}/matrix" width="300" height="200"></iframe>'))
        self.other.route("/matrix", lambda r: matrix_page())
        self.start_program("https://velarind.app/host")
        self.assertEqual(self.matrix("https://velarind.app"), START_ORIGIN_RESULTS)
        # The frame of another origin sits in the allowed page, in window main, and still
        # gets nothing: the check sees the frame's own origin.
        self.assertEqual(self.matrix(f"https://{OTHER_HOST}", "sub"), all_refused())

    def test_matrix_other_origin(self):
        self.app.route("/away", lambda r: page("", f'location.href = "https://{OTHER_HOST}/matrix";'))
        self.other.route("/matrix", lambda r: matrix_page())
        program = self.start_program("https://velarind.app/away")
        self.assertEqual(self.matrix(f"https://{OTHER_HOST}"), all_refused())
        self.assertTrue(program.running())

    def test_invoke_rejects_with_text(self):
        # Calls that cannot even be sent: each is still refused with a text, never an error object.
        script = r"""
            const cases = {
              "lone surrogate": ["open_\udc00external", {url: "https://example.org/"}],
              "lone high surrogate": ["\ud800", {}],
              "throwing name": [{toString() { throw Symbol("no name"); }}, {}],
              "throwing arguments": ["open_external", {toJSON() { throw Symbol("no args"); }}],
            };
            (async () => {
              const results = {};
              for (const [label, [name, args]] of Object.entries(cases)) {
                try {
                  results[label] = {ok: true, value: await window.__shell__.invoke(name, args)};
                } catch (error) {
                  results[label] = {ok: false, type: typeof error, error: String(error)};
                }
              }
              report({event: "odd", results: results});
            })();"""
        self.app.route("/odd", lambda r: page("", script))
        self.start_program("https://velarind.app/odd")
        results = self.app.wait_for_report(lambda r: r.get("event") == "odd", 30)["results"]
        # The engine words the encoding error its own way; the rest is ours.
        expected = {
            "lone surrogate": r"the command name cannot be sent: .+",
            "lone high surrogate": r"the command name cannot be sent: .+",
            "throwing name": r"the command name cannot be sent: Symbol\(no name\)",
            "throwing arguments": r"the arguments are not JSON: Symbol\(no args\)",
        }
        self.assertEqual(results.keys(), expected.keys())
        for label, pattern in expected.items():
            with self.subTest(label):
                self.assertEqual((results[label]["ok"], results[label]["type"]), (False, "string"), results[label])
                self.assertRegex(results[label]["error"], f"^{pattern}$")
        self.assertEqual(self.browser.urls(), [])

    # --- what the calls do ------------------------------------------------------------------

    def test_open_external_normalised(self):
        self.app.route("/open", lambda r: page("", """
            window.__shell__.invoke("open_external", {url: "HTTPS://Example.ORG/a b?q=1"}).then(
              (value) => report({event: "opened", ok: true, value: value}),
              (error) => report({event: "opened", ok: false, error: error}));"""))
        self.start_program("https://velarind.app/open")
        answer = self.app.wait_for_report(lambda r: r.get("event") == "opened", 30)
        self.assertEqual(answer, {"event": "opened", "ok": True, "value": None, "_cookie_header": ""})
        self.browser.wait_for_entry(lambda e: e["url"] == "https://example.org/a%20b?q=1")
        self.assertEqual(self.browser.urls(), ["https://example.org/a%20b?q=1"])

    def test_new_window_link(self):
        link = ('<a id="l" href="https://example.org/linked" target="_blank" '
                'style="display:block;width:100vw;height:100vh">link</a>')
        self.app.route("/link", lambda r: page(link, 'report({event: "ready"});'))
        program = self.start_program("https://velarind.app/link")
        self.app.wait_for_report(lambda r: r.get("event") == "ready", 30)
        program.window()
        before = sorted(self.visible_windows())
        self.click_middle(program)
        self.browser.wait_for_entry(lambda e: e["url"] == "https://example.org/linked")
        time.sleep(1)
        self.assertEqual(sorted(self.visible_windows()), before)
        self.assertEqual(self.browser.urls(), ["https://example.org/linked"])

    def test_window_open(self):
        button = ('<button id="b" style="display:block;width:100vw;height:100vh">open</button>')
        script = """
            document.getElementById("b").addEventListener("click", () => {
              const opened = [window.open("http://example.org/scripted"),
                              window.open("mailto:someone@example.org"),
                              window.open("ftp://example.org/file"),
                              window.open()];
              report({event: "clicked", opened: opened.map((w) => w === null)});
            });
            report({event: "ready"});"""
        self.app.route("/open-window", lambda r: page(button, script))
        program = self.start_program("https://velarind.app/open-window")
        self.app.wait_for_report(lambda r: r.get("event") == "ready", 30)
        program.window()
        before = sorted(self.visible_windows())
        self.click_middle(program)
        clicked = self.app.wait_for_report(lambda r: r.get("event") == "clicked", 30)
        self.assertEqual(clicked["opened"], [True, True, True, True])
        self.browser.wait_for_entry(lambda e: e["url"] == "mailto:someone@example.org")
        self.browser.wait_for_entry(lambda e: e["url"] == "http://example.org/scripted")
        time.sleep(1)
        self.assertEqual(sorted(self.browser.urls()), ["http://example.org/scripted", "mailto:someone@example.org"])
        self.assertEqual(sorted(self.visible_windows()), before)

    def test_download(self):
        content = b"velarind download test\n" * 100
        self.app.route("/file", lambda r: webapp.Response(
            200, content, "application/octet-stream",
            [("Content-Disposition", 'attachment; filename="boards.csv"')]))
        self.app.route("/download", lambda r: page(
            '<a id="d" href="/file" download="boards.csv">file</a>',
            'document.getElementById("d").click();'))
        self.start_program("https://velarind.app/download")
        target = self.folders.downloads / "boards.csv"
        harness.wait_until(lambda: target.exists() and target.read_bytes() == content, 30,
                           message=f"{target} with the served bytes "
                                   f"(downloads: {os.listdir(self.folders.downloads)})")

    def test_alert_and_confirm(self):
        script = """
            const started = performance.now();
            const alerted = alert("hello");
            const took = performance.now() - started;
            const confirmed = confirm("sure?");
            const isPromise = confirmed instanceof Promise;
            confirmed.then(
              (value) => report({event: "dialogs", alerted: alerted === undefined, took: took,
                                 isPromise: isPromise, confirm: {ok: true, value: value}}),
              (error) => report({event: "dialogs", alerted: alerted === undefined, took: took,
                                 isPromise: isPromise, confirm: {ok: false, error: error}}));"""
        self.app.route("/dialogs", lambda r: page("", script))
        self.start_program("https://velarind.app/dialogs")
        report = self.app.wait_for_report(lambda r: r.get("event") == "dialogs", 30)
        self.assertTrue(report["alerted"])
        self.assertLess(report["took"], 100)
        self.assertTrue(report["isPromise"])
        # The engine's own alert would block the page until someone dismissed it.
        self.assertEqual(report["confirm"], refused("plugin:dialog|message"))


if __name__ == "__main__":
    harness.main()
