"""Website data persists per user: a cookie set in one run is sent in the next."""

import harness


class CookieTest(harness.ProgramTest):
    def test_cookie_set_in_one_run_is_sent_in_the_next(self):
        program, report = self.open_program(url="https://velarind.app/cookie/set?name=session&value=s3cr3t")
        self.assertIn("session=s3cr3t", report["cookie"])
        self.assertEqual(self.close_program(program), 0, program.stderr)

        program, report = self.open_program(url="https://velarind.app/after")
        self.assertIn("session=s3cr3t", report["cookie"])
        request = self.app.wait_for_request(lambda r: r.path == "/after")
        self.assertEqual(request.cookies.get("session"), "s3cr3t")


if __name__ == "__main__":
    harness.main()
