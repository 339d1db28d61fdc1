"""The accepted forms of VELARIND_URL and the start URL that window `main` opens on."""

import harness


class StartUrlTest(harness.ProgramTest):
    def test_accepted_forms_open_the_expected_address(self):
        cases = [
            (None, "https://velarind.app/"),                                  # unset: the default
            (b"https://velarind.app/elsewhere\xff", "https://velarind.app/"),  # not Unicode: the default
            ("https://velarind.app///", "https://velarind.app/"),
            ("https://velarind.app/app/", "https://velarind.app/app"),
            # A space after the final "/" stops the trimming; the parser then drops the space.
            ("https://velarind.app/app/ ", "https://velarind.app/app/"),
            ("HTTPS://VELARIND.APP/Path?Q=1", "https://velarind.app/Path?Q=1"),
            ("https://velarind.app:443/p?x=1#part", "https://velarind.app/p?x=1#part"),
        ]
        for value, expected in cases:
            with self.subTest(value=value):
                program, report = self.open_program(url=value)
                self.assertEqual(report["href"], expected)
                self.assertTrue(program.running())
                program.kill()


if __name__ == "__main__":
    harness.main()
