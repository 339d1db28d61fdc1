"""Start-up stops with its message and exit code 101 when VELARIND_URL is unusable."""

import harness


class StartupFailureTest(harness.ProgramTest):
    def test_each_unusable_value_gives_its_message_and_code_101(self):
        not_a_url = "VELARIND_URL is not a URL: "
        not_https = "VELARIND_URL has to be https"
        cases = [
            ("", not_a_url),                      # set but empty: the default is not used
            ("///", not_a_url),                   # only slashes: nothing is left to parse
            ("velarind.app", not_a_url),          # a bare host has no scheme
            ("https:///", not_a_url),             # "https:" has no host
            ("http://velarind.app/", not_https),
            ("ftp://velarind.app/", not_https),
            ("wss://velarind.app/", not_https),
        ]
        for value, message in cases:
            with self.subTest(value=value):
                code, stderr = self.run_to_exit(url=value)
                self.assertEqual(code, 101, stderr)
                self.assertIn(message, stderr)
                # The failure stops start-up before any page is loaded.
                self.assertEqual(self.app.reports(), [])


if __name__ == "__main__":
    harness.main()
