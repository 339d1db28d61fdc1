"""The program's own folders (website data, and the web engine's cache): private to the user
before the engine writes in them, and a folder that cannot be used is named with the reason."""

import os
import stat
import subprocess

import harness
from harness import webapp

START = "https://velarind.app/app"
SETUP_FAILED = "error while running setup step: the web engine could not be set up: the data folder cannot be used: "


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class DataFolderTest(harness.ProgramTest):
    @property
    def app_cache(self):
        return self.folders.cache / harness.IDENTIFIER

    def read_only(self, path):
        """Makes `path` read-only for everyone, root included (a read-only bind mount, seen only
        inside this test's mount namespace) until the returned undo is called or the test ends."""
        subprocess.run(["mount", "--bind", path, path], check=True)
        mounted = [True]

        def undo():
            # Lazily: the web engine's helper processes may still hold files there for a moment
            # after the program has ended, and the folder has to be writable again at once.
            if mounted[0]:
                subprocess.run(["umount", "--lazy", path], check=True)
                mounted[0] = False

        self.addCleanup(undo)
        subprocess.run(["mount", "-o", "remount,bind,ro", path], check=True)
        return undo

    def with_umask(self, mask):
        previous = os.umask(mask)
        self.addCleanup(os.umask, previous)

    def test_unusable_data_folder_is_named_with_the_reason(self):
        data = self.folders.app_data

        def regular_file():
            data.write_text("not a folder")
            return data.unlink

        def dangling_link():
            data.symlink_to(self.dir / "gone")
            return data.unlink

        def read_only_parent():
            return self.read_only(self.folders.data)  # nothing can be made in the folder above

        cases = [
            (regular_file, f"{data}: Not a directory (os error 20)"),
            (dangling_link, f"{data} is a symbolic link to {self.dir / 'gone'}, which does not exist"),
            (read_only_parent, f"{data}: Read-only file system (os error 30)"),
        ]
        for prepare, reason in cases:
            with self.subTest(prepare.__name__):
                undo = prepare()
                code, stderr = self.run_to_exit(url=START)
                undo()
                self.assertEqual(code, 101, stderr)
                self.assertIn(SETUP_FAILED + reason + "\n", stderr)
                self.assertEqual(self.app.reports(), [])

    def test_read_only_data_folder_runs_without_keeping_data(self):
        data = self.folders.app_data

        def from_an_earlier_run():
            program, _ = self.open_program(url="https://velarind.app/cookie/set?name=session&value=s1")
            self.assertEqual(self.close_program(program), 0, program.stderr)

        def empty():
            data.mkdir(mode=0o700)

        for prepare in (from_an_earlier_run, empty):
            with self.subTest(prepare.__name__):
                subprocess.run(["rm", "-rf", data], check=True)
                prepare()
                undo = self.read_only(data)
                program, report = self.open_program(url=START)
                self.assertEqual(report["href"], START)
                lines = [line for line in program.stderr.splitlines() if "website data will not be kept" in line]
                self.assertEqual(lines, [f"website data will not be kept: the data folder {data} "
                                         "cannot be written: Read-only file system (os error 30)"], program.stderr)
                program.close()
                program.wait()
                undo()

    def test_unusable_cache_folder_costs_only_the_cache(self):
        self.app_cache.write_text("not a folder")
        program, report = self.open_program(url=START)
        self.assertEqual(report["href"], START)
        self.assertIn(f"pages will not be cached: the cache folder cannot be used: {self.app_cache}: "
                      "Not a directory (os error 20)\n", program.stderr)
        self.assertEqual(self.close_program(program), 0, program.stderr)

    def test_folders_are_made_private(self):
        data, cache = self.folders.app_data, self.app_cache
        elsewhere = self.folders.home / "elsewhere"
        parents = (self.folders.data, self.folders.cache)

        def absent():
            pass

        def open_to_all():
            for folder in (data, cache):
                folder.mkdir(mode=0o755)
                (folder / "kept").write_text("from an earlier run")

        def linked():
            # A data folder that the user keeps elsewhere, through a link: the folder that the
            # link names is narrowed, the link stays.
            for name, folder in (("data", data), ("cache", cache)):
                (elsewhere / name).mkdir(mode=0o755, parents=True)
                folder.symlink_to(elsewhere / name)

        def clear():
            for folder in (data, cache):
                if folder.is_symlink():
                    folder.unlink()
            subprocess.run(["rm", "-rf", data, cache, elsewhere], check=True)

        self.with_umask(0o022)
        for prepare in (absent, open_to_all, linked):
            with self.subTest(prepare.__name__):
                clear()
                parent_modes = [mode(p) for p in parents]
                prepare()
                program, _ = self.open_program(url=START)
                self.assertEqual((oct(mode(data)), oct(mode(cache))), (oct(0o700), oct(0o700)))
                self.assertEqual([mode(p) for p in parents], parent_modes)
                if prepare is linked:
                    self.assertTrue(data.is_symlink() and cache.is_symlink())
                    self.assertEqual(mode(elsewhere), 0o755)
                self.assertEqual(self.close_program(program), 0, program.stderr)

    def test_relative_or_empty_xdg_folders_are_ignored(self):
        """The XDG rules call a relative value invalid: the folders under HOME are used, the same
        from whichever folder the program is started, and nothing is made in the starting one."""
        data = self.folders.home / ".local" / "share" / harness.IDENTIFIER
        cache = self.folders.home / ".cache" / harness.IDENTIFIER
        for number, value in enumerate(("rel-data", "~/data", "")):
            with self.subTest(value=value):
                subprocess.run(["rm", "-rf", data, cache], check=True)
                env = {name: value.replace("data", kind) for name, kind in (
                    ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"), ("XDG_CONFIG_HOME", "config"),
                    ("XDG_STATE_HOME", "state"))}
                started_in = [self.dir / f"start-{number}-{run}" for run in (1, 2)]
                for folder in started_in:
                    folder.mkdir()
                program, _ = self.open_program(url="https://velarind.app/cookie/set?name=session&value=s1",
                                               env=env, cwd=started_in[0])
                self.assertEqual(self.close_program(program), 0, program.stderr)
                program, report = self.open_program(url=START, env=env, cwd=started_in[1])
                self.assertEqual(self.close_program(program), 0, program.stderr)
                self.assertEqual(report["cookie"], "session=s1")
                self.assertTrue((data / "cookies.sqlite").is_file())
                self.assertTrue((data / ".window-state.json").is_file())
                self.assertEqual((oct(mode(data)), oct(mode(cache))), (oct(0o700), oct(0o700)))
                self.assertEqual([sorted(os.listdir(folder)) for folder in started_in], [[], []])

    def test_folder_of_another_user_keeps_nothing(self):
        """A data or cache folder that another user owns (left by a run as that user) can be read
        by that user whatever its mode: the program runs on and keeps no website data there (the
        engine keeps some in its cache folder too, so either one costs both)."""
        other = 65534
        for name, folder, consequence in (
                ("data", self.folders.app_data, "website data will not be kept"),
                ("cache", self.app_cache, "pages will not be cached and website data will not be kept")):
            for folder_mode in (0o777, 0o700):
                with self.subTest(folder=name, mode=oct(folder_mode)):
                    subprocess.run(["rm", "-rf", self.folders.app_data, self.app_cache], check=True)
                    folder.mkdir()
                    os.chown(folder, other, other)
                    folder.chmod(folder_mode)
                    program, report = self.open_program(
                        url="https://velarind.app/cookie/set?name=session&value=s1")
                    self.assertEqual(report["cookie"], "session=s1")
                    lines = [line for line in program.stderr.splitlines() if str(folder) in line]
                    self.assertEqual(lines, [f"{consequence}: the {name} folder {folder} is not private: "
                                             f"it belongs to another user (uid {other})"], program.stderr)
                    self.assertEqual(self.close_program(program), 0, program.stderr)
                    status = os.stat(folder)
                    self.assertEqual((status.st_uid, oct(stat.S_IMODE(status.st_mode))), (other, oct(folder_mode)))
                    # The window state is the user's own file (0600) and says only where the window was.
                    kept = sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))
                    self.assertEqual([p for p in kept if p != ".window-state.json"], [])
                    program, report = self.open_program(url=START)
                    self.assertEqual(report["cookie"], "")
                    self.assertEqual(self.close_program(program), 0, program.stderr)

    def test_data_folder_removed_during_the_run_comes_back_private(self):
        self.with_umask(0o022)
        program, _ = self.open_program(url=START)
        subprocess.run(["rm", "-rf", self.folders.app_data], check=True)
        self.assertEqual(self.close_program(program), 0, program.stderr)
        self.assertTrue(self.folders.window_state_file.is_file(), program.stderr)
        self.assertEqual(oct(mode(self.folders.app_data)), oct(0o700))

    def test_cached_private_answer_is_not_readable_by_others(self):
        self.with_umask(0o022)
        marker = "private-answer-7d1c"
        self.app.route("/private", lambda r: webapp.Response(
            200, webapp.REPORT_PAGE + f"<!-- {marker} -->",
            headers=[("Cache-Control", "private, max-age=86400")]))
        program, _ = self.open_program(url="https://velarind.app/private")
        # The engine writes its disk cache a moment after the answer has been used.
        stored = harness.wait_until(
            lambda: [p for p in self.app_cache.rglob("*") if p.is_file() and marker.encode() in p.read_bytes()],
            15, message="the answer in the engine's disk cache")
        self.assertEqual(self.close_program(program), 0, program.stderr)
        self.assertTrue(all(p.exists() for p in stored))
        readable = [str(path.relative_to(self.dir)) for top in (self.app_cache, self.folders.app_data)
                    for path in (top, *top.rglob("*")) if self.readable_by_others(path, top)]
        self.assertEqual(readable, [])

    @staticmethod
    def readable_by_others(path, top):
        """Whether a user other than the owner can read `path`, judged by the modes from `top`
        (the program's own folder) down."""
        folders = [top, *[p for p in path.parents if top in p.parents]]
        if any(not mode(folder) & stat.S_IXOTH for folder in folders):
            return False
        return bool(mode(path) & stat.S_IROTH)


if __name__ == "__main__":
    harness.main()
