"""The harness's own pieces work: namespace, TLS with the test CA, display, fake browser."""

import subprocess
import urllib.error
import urllib.request

import harness


def fetch(url):
    """Status of a GET; the certificate is checked against the system bundle (test CA inside)."""
    with urllib.request.urlopen(url, timeout=5) as response:
        return response.status


class HarnessTest(harness.ProgramTest):
    def test_web_application_is_reachable_with_the_test_ca(self):
        self.assertEqual(fetch("https://velarind.app/some/page?x=1"), 200)
        self.assertTrue(any(q.path == "/some/page" for q in self.app.requests()))

    def test_server_stops_and_starts(self):
        self.app.stop()
        with self.assertRaises(urllib.error.URLError):
            fetch("https://velarind.app/")
        self.app.start()
        self.assertEqual(fetch("https://velarind.app/"), 200)

    def test_default_handler_is_the_fake_browser(self):
        env = self.program_env()
        for url in ("https://velarind.app/x", "mailto:someone@example.org"):
            subprocess.run(["gio", "open", url], env=env, check=True, capture_output=True, timeout=10)
        self.browser.wait_for_entry(lambda e: e["url"] == "mailto:someone@example.org")
        self.assertEqual(sorted(self.browser.urls()), ["https://velarind.app/x", "mailto:someone@example.org"])

    def test_fake_browser_can_follow_a_link(self):
        self.browser.follow(True)
        self.app.route("/away", lambda req: harness.webapp.Response.redirect("https://velarind.app/landed"))
        subprocess.run(["gio", "open", "https://velarind.app/away"], env=self.program_env(),
                       check=True, capture_output=True, timeout=10)
        entry = self.browser.wait_for_entry()
        self.assertEqual([(h["url"], h["status"]) for h in entry["hops"]],
                         [("https://velarind.app/away", 302), ("https://velarind.app/landed", 200)])

    def test_screenshot_of_the_display(self):
        shot = self.dir / "shot.png"
        self.display.screenshot(shot)
        self.assertGreater(shot.stat().st_size, 0)


if __name__ == "__main__":
    harness.main()
