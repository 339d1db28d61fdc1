"""The background update: once per start the program asks the web application for a newer
release, and installs it only when its signature verifies under the built-in key.

These tests run velarind_testkey, the program whose built-in key is the test key made when the
build folder was configured (VELARIND_E2E_UPDATE_KEY is its secret half), always as a copy in
the test's own folder, since a successful update replaces the running executable."""

import base64
import hashlib
import json
import os
import pathlib
import re
import shutil
import signal
import struct
import subprocess
import threading
import time
import unittest

import harness
from webapp import Response, UPDATE_MANIFEST_PATH

TESTKEY_PROGRAM = os.environ.get("VELARIND_E2E_TESTKEY_PROGRAM", "")
RELEASE_PROGRAM = os.environ.get("VELARIND_E2E_RELEASE_PROGRAM", "")
# Releases that start nowhere (release_stand_in.c), and a plain shared library of this machine.
UNAWARE_RELEASE = os.environ.get("VELARIND_E2E_UNAWARE_RELEASE", "")
SILENT_RELEASE = os.environ.get("VELARIND_E2E_SILENT_RELEASE", "")
CRASHING_RELEASE = os.environ.get("VELARIND_E2E_CRASHING_RELEASE", "")
RELEASE_NEEDING_ABSENT = os.environ.get("VELARIND_E2E_RELEASE_NEEDING_ABSENT", "")
TEST_LIBRARY = os.environ.get("VELARIND_E2E_TEST_LIBRARY", "")
UPDATE_KEY = os.environ.get("VELARIND_E2E_UPDATE_KEY", "")
RUNNING_VERSION = "0.1.2"
FAILURE = "update check failed: "
PROMPT_TITLE = "Update ready"
RESTART, LATER = "Restart to update", "Later"
INSTALL_STEPS = ("temp_file_created", "written", "flushed", "renamed", "folder_flushed")
TEMP_PREFIX = ".velarind.update-"  # the installer's temporary beside the executable "velarind"
MiB = 1 << 20
MANIFEST_LIMIT = 1 * MiB
PACKAGE_LIMIT = 128 * MiB


# The web engine's helper processes share the program's stderr; their GLib messages (no
# accessibility bus in the test session, warnings while a page is torn down) name the helper
# process, "(WebKitWebProcess:<pid>)", and are not the program's. The program's own would name it.
ENGINE_MESSAGE = re.compile(r"^\n?(\*\* )?\(WebKit\w*Process:\d+\): [^\n]*\n", re.MULTILINE)
# The web engine's own report of an error inside one of its processes, written without GLib: the
# report, then where in the engine's source it arose. A page's load that fails inside the engine
# while the window goes away at the end of the run gives one.
ENGINE_ERROR = re.compile(r"^ERROR: WebKit encountered an internal error\. This is a WebKit bug\.\n"
                          r"(Source/WebKit/[^\n]*\n)?", re.MULTILINE)


def program_stderr(program):
    # GLib writes the blank line that opens an engine message apart from the message itself,
    # so a read between the two writes sees a lone blank line; the program never writes one.
    engine_free = ENGINE_ERROR.sub("", ENGINE_MESSAGE.sub("", program.stderr))
    return re.sub(r"^\n", "", engine_free, flags=re.MULTILINE)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def new_program():
    """A stand-in for the next release, a real executable of this machine: it records that it
    ran, with its arguments, in the file VELARIND_E2E_RELEASE_MARKER names (release_stand_in.c)."""
    return pathlib.Path(RELEASE_PROGRAM).read_bytes()


def shell_script(marker):
    """A script that would record that it ran, as a release must never be."""
    return (f"#!/bin/sh\n# velarind test release\nprintf '%s\\n' \"$$\" \"$0\" \"$@\" > '{marker}'\n").encode()


def elf_file(machine, elf_class=2, byte_order=1, elf_type=3):
    """A hand-made ELF header (64 bytes, then some code-like bytes): enough to name a machine."""
    ident = b"\x7fELF" + bytes([elf_class, byte_order, 1, 0]) + bytes(8)
    fields = struct.pack("<HHI" if byte_order == 1 else ">HHI", elf_type, machine, 1)
    return ident + fields + bytes(64 - len(ident) - len(fields)) + b"\x1f\x20\x03\xd5" * 64


EM_AARCH64 = 183
PT_INTERP = 3
SHT_GNU_VERNEED = 0x6ffffffe


def shared_library_of_this_machine():
    """The bytes of a shared library that no program is (built with the tests)."""
    return pathlib.Path(TEST_LIBRARY).read_bytes()


def interpreter_of(program):
    """(offset, size, path) of a 64-bit little-endian program's PT_INTERP."""
    phoff, = struct.unpack_from("<Q", program, 32)
    entry_size, count = struct.unpack_from("<HH", program, 54)
    for at in range(phoff, phoff + entry_size * count, entry_size):
        if struct.unpack_from("<I", program, at)[0] == PT_INTERP:
            offset, = struct.unpack_from("<Q", program, at + 8)
            size, = struct.unpack_from("<Q", program, at + 32)
            return offset, size, program[offset:offset + size].split(b"\0")[0].decode()
    raise AssertionError("the program names no interpreter")


def with_interpreter(release, path):
    """A 64-bit little-endian release whose PT_INTERP names `path`, NUL-padded to its length."""
    offset, size, _ = interpreter_of(release)
    named = path.encode().ljust(size, b"\0")
    assert len(named) == size and named.endswith(b"\0")
    return release[:offset] + named + release[offset + size:]


def elf_hash(name):
    value = 0
    for byte in name:
        value = ((value << 4) + byte) & 0xffffffff
        high = value & 0xf0000000
        value ^= high >> 24
        value &= ~high & 0xffffffff
    return value


def needing_a_newer_c_library(release):
    """A 64-bit little-endian release that needs "GLIBC_2.99" where it needed the C library's
    newest version it names, as a release built on a newer system would: the version's name in
    the dynamic string table and its hash in the version needs, both rewritten."""
    changed = bytearray(release)
    shoff, = struct.unpack_from("<Q", release, 40)
    entry_size, count = struct.unpack_from("<HH", release, 58)
    sections = [struct.unpack_from("<IIQQQQIIQQ", release, shoff + i * entry_size) for i in range(count)]
    needs = next(s for s in sections if s[1] == SHT_GNU_VERNEED)
    strings = sections[needs[6]][4]  # sh_link: the string table; its sh_offset

    def name_at(offset):
        end = release.index(b"\0", strings + offset)
        return release[strings + offset:end]

    versions = []  # (version tuple, vernaux offset, name offset, name)
    need = needs[4]
    while True:
        _, aux_count, _, aux, following = struct.unpack_from("<HHIII", release, need)
        at = need + aux
        for _ in range(aux_count):
            _, _, _, name, next_aux = struct.unpack_from("<IHHII", release, at)
            text = name_at(name)
            if re.fullmatch(rb"GLIBC_2\.\d+", text):
                versions.append((tuple(map(int, text[6:].split(b"."))), at, name, text))
            at += next_aux
        if not following:
            break
        need += following
    _, aux_at, name, text = max(versions)
    assert len(text) == len(b"GLIBC_2.99"), text
    changed[strings + name:strings + name + len(text)] = b"GLIBC_2.99"
    struct.pack_into("<I", changed, aux_at, elf_hash(b"GLIBC_2.99"))
    return bytes(changed)


def calling_a_missing_function(release):
    """The release with the C library's fopen, which it calls only after answering the trial
    start, renamed to a function no library defines (the same length, so nothing moves)."""
    assert release.count(b"\0fopen\0") >= 1
    return release.replace(b"\0fopen\0", b"\0fopeq\0")


def with_program_header_offset(release, offset):
    """A 64-bit little-endian release whose e_phoff says `offset`."""
    changed = bytearray(release)
    struct.pack_into("<Q", changed, 32, offset)
    return bytes(changed)


def with_missing_interpreter(release):
    """A 64-bit little-endian release whose PT_INTERP names a file that is nowhere, of the same
    length as the path it names."""
    _, size, _ = interpreter_of(release)
    return with_interpreter(release, "/" + "z" * (size - 2))


def absurd_header(release):
    """A release whose header has identification version 0, e_phoff near 2^64, 65535 program
    headers and a header size of 7."""
    changed = bytearray(release)
    changed[6] = 0  # EI_VERSION
    struct.pack_into("<Q", changed, 32, (1 << 64) - 8)
    struct.pack_into("<H", changed, 52, 7)
    struct.pack_into("<H", changed, 56, 65535)
    return bytes(changed)


def relabelled_as_legacy(signature):
    """The same minisign signature with its algorithm bytes changed from "ED" to "Ed"."""
    lines = base64.b64decode(signature).decode().split("\n")
    raw = base64.b64decode(lines[1])
    assert raw[:2] == b"ED", raw[:2]
    lines[1] = base64.b64encode(b"Ed" + raw[2:]).decode()
    return base64.b64encode("\n".join(lines).encode()).decode()


def blake2b_512(data):
    return hashlib.blake2b(data, digest_size=64).digest()


def endless(block_size=64 << 10, stop_after=None, sent=None):
    """Byte blocks for a streamed body, up to `stop_after` bytes (a bound for the test, far past
    any limit); `sent` (a one-item list) counts the bytes the server got to send."""
    block = b" " * block_size
    total = 0
    while stop_after is None or total < stop_after:
        yield block
        total += len(block)
        if sent is not None:
            sent[0] = total


class UpdateTestBase(harness.ProgramTest):
    def setUp(self):
        # minisign is one of the test dependencies: without it these tests fail rather than
        # pass unseen.
        if not (TESTKEY_PROGRAM and UPDATE_KEY and RELEASE_PROGRAM):
            self.fail("the update test program was not built (minisign missing at configure time)")
        super().setUp()
        self.bin = self.dir / "bin"
        self.bin.mkdir()
        self.exe = self.bin / "velarind"
        shutil.copy2(TESTKEY_PROGRAM, self.exe)
        self.old = self.exe.read_bytes()
        self.keys = self.dir / "keys"
        self.keys.mkdir()
        self.marker = self.dir / "new-release-ran.txt"

    # --- releases ---------------------------------------------------------------------------
    def sign(self, data, key=UPDATE_KEY, trusted=None, legacy=False):
        """base64 of the minisign signature file of `data`, as a manifest carries it."""
        path = self.keys / f"package-{sha256(data)[:12]}"
        path.write_bytes(data)
        args = ["minisign", "-S", "-s", key, "-m", path, "-x", f"{path}.minisig"]
        if trusted is not None:
            args += ["-t", trusted]
        if legacy:
            args.append("-l")
        subprocess.run(args, check=True, capture_output=True, stdin=subprocess.DEVNULL)
        return base64.b64encode(pathlib.Path(f"{path}.minisig").read_bytes()).decode()

    def other_key(self):
        """The secret key of a pair the program does not trust."""
        secret = self.keys / "other.key"
        subprocess.run(["minisign", "-G", "-f", "-W", "-p", self.keys / "other.pub", "-s", secret],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)
        return secret

    def publish(self, version, package, signature, package_status=200):
        """The web application offers `package` as release `version`; returns the package path."""
        package_path = f"/download/velarind-{version}.bin"
        manifest = {
            "version": version,
            "notes": "test release",
            "pub_date": "2024-05-01T12:00:00Z",
            "platforms": {"linux-x86_64-bin": {"url": f"https://{harness.HOST}{package_path}",
                                               "signature": signature}},
        }
        self.manifest = manifest
        self.app.route(UPDATE_MANIFEST_PATH, lambda request: Response.json(manifest))
        self.app.route(package_path, lambda request: Response(package_status, package, "application/octet-stream"))
        return package_path

    def answer_manifest(self, status, body=b"", content_type="application/json"):
        self.app.route(UPDATE_MANIFEST_PATH, lambda request: Response(status, body, content_type))

    # --- the program ------------------------------------------------------------------------
    def start(self, env=None, command=None):
        """Starts the copy of the program, or the `command` that starts it."""
        env = {"VELARIND_E2E_RELEASE_MARKER": str(self.marker), **(env or {})}
        return self.start_program(env=env, executable=command or self.exe)

    def open(self):
        """Starts the copy of the program and waits for its page. Instances that share the
        user's folders are opened one after another: two web engines that create their storage
        in a fresh data folder at the same moment collide in its databases and warn of it."""
        start = len(self.app.reports())
        program = self.start()
        self.wait_for_page(start=start)
        return program

    def wait_for_manifest_request(self):
        return self.app.wait_for_request(lambda r: r.path == UPDATE_MANIFEST_PATH, timeout=30)

    def failure_line(self, program):
        """Waits for the failure report; it must be the whole of stderr, one line."""
        harness.wait_until(lambda: program_stderr(program).endswith("\n"), 30, message="a line on stderr")
        time.sleep(0.5)  # anything written after the line would show up now
        stderr = program_stderr(program)
        self.assertTrue(stderr.startswith(FAILURE), stderr)
        self.assertEqual(stderr.count("\n"), 1, stderr)
        self.assertGreater(len(stderr), len(FAILURE) + 1, stderr)
        return stderr

    def assert_executable_untouched(self):
        self.assertEqual(sha256(self.exe.read_bytes()), sha256(self.old))
        self.assertEqual(sorted(p.name for p in self.bin.iterdir()), ["velarind"])

    def finish(self, program):
        """The program still works: its window is there and closes normally."""
        self.assertTrue(program.running(), program_stderr(program))
        program.window()
        self.assertEqual(self.close_program(program), 0, program_stderr(program))

    # --- the prompt -------------------------------------------------------------------------
    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *map(str, args)], env=self.x_env(), capture_output=True,
                              text=True, check=check).stdout

    def find_prompt(self, program, timeout=30):
        def find():
            if not program.running():
                raise AssertionError(f"the program ended; stderr:\n{program_stderr(program)}")
            ids = self.visible_windows(f"^{PROMPT_TITLE}$")
            return ids[0] if ids else None
        return harness.wait_until(find, timeout, message="the update-ready prompt")

    def prompt_geometry(self, window):
        fields = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", window).split())
        return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])

    def keep_screenshot(self, name):
        target = harness.ARTIFACTS / f"test_update.{type(self).__name__}.{self._testMethodName}"
        target.mkdir(parents=True, exist_ok=True)
        time.sleep(0.5)
        self.display.screenshot(target / f"{name}.png")
        return target / f"{name}.png"

    def point_at_button(self, window, which):
        """Moves the pointer onto one of the prompt's two buttons, which fill its bottom row:
        "Later" on the left half, "Restart to update" on the right."""
        x, y, width, height = self.prompt_geometry(window)
        column = width // 4 if which == LATER else width * 3 // 4
        self.xdotool("mousemove", "--sync", x + column, y + height - 15)

    def click_button(self, window, which):
        self.point_at_button(window, which)
        self.xdotool("click", 1)

    def prompt_shown(self):
        return bool(self.visible_windows(f"^{PROMPT_TITLE}$"))


class NoUpdateTest(UpdateTestBase):
    def test_no_update_and_not_newer_leave_stderr_empty(self):
        cases = [
            ("204", lambda: self.answer_manifest(204)),
            ("equal version", lambda: self.publish(RUNNING_VERSION, b"x", self.sign(b"x"))),
            ("lower version", lambda: self.publish("0.1.1", b"x", self.sign(b"x"))),
            ("pre-release of the running version", lambda: self.publish("0.1.2-rc.1", b"x", self.sign(b"x"))),
        ]
        for name, offer in cases:
            with self.subTest(name):
                self.app.reset()
                offer()
                program = self.start()
                request = self.wait_for_manifest_request()
                self.assertEqual(request.headers.get("accept"), "application/json")
                self.assertEqual(request.headers.get("user-agent"), f"velarind-updater/{RUNNING_VERSION}")
                time.sleep(1.5)
                self.assertEqual(program_stderr(program), "")
                self.assertFalse(any(r.path.startswith("/download/velarind-") for r in self.app.requests()))
                self.assert_executable_untouched()
                self.finish(program)
                self.assertEqual(program_stderr(program), "")


class BadUpdateTest(UpdateTestBase):
    def test_bad_updates_give_one_line_and_change_nothing(self):
        good = new_program()
        other = self.other_key()
        cases = [
            ("manifest 404", lambda: self.answer_manifest(404, b"not found", "text/plain")),
            ("manifest 500", lambda: self.answer_manifest(500, b"oops", "text/plain")),
            ("manifest not JSON", lambda: self.answer_manifest(200, b"<html>", "text/html")),
            ("signed with another key", lambda: self.publish("0.1.3", good, self.sign(good, key=other))),
            ("trusted comment names another version",
             lambda: self.publish("0.1.3", good, self.sign(good, trusted="timestamp:1\tfile:velarind\tversion:0.1.4"))),
            ("tampered package", lambda: self.publish("0.1.3", good + b"\n", self.sign(good))),
            ("legacy signature of a tampered package",
             lambda: self.publish("0.1.3", good[:-1] + bytes([good[-1] ^ 1]), self.sign(good, legacy=True))),
            ("signature not base64", lambda: self.publish("0.1.3", good, "%%%")),
            ("package 404", lambda: self.publish("0.1.3", good, self.sign(good), package_status=404)),
        ]
        for name, offer in cases:
            with self.subTest(name):
                self.app.reset()
                offer()
                program = self.start()
                line = self.failure_line(program)
                print(f"  {name}: {line.strip()}")
                self.assert_executable_untouched()
                self.finish(program)
                self.assertEqual(program_stderr(program), line)


    def test_packages_that_are_no_release_are_refused(self):
        release = new_program()
        trusted = "timestamp:1\tfile:velarind\tversion:0.1.3"
        # A genuine prehashed signature of a real release, relabelled "Ed": read as a legacy
        # signature it verifies for the release's 64-byte BLAKE2b-512 hash, with the trusted
        # comment (and its version) unchanged.
        relabelled = relabelled_as_legacy(self.sign(release, trusted=trusted))
        script = shell_script(self.marker)
        aarch64 = elf_file(EM_AARCH64)
        cases = [
            ("genuine signature relabelled legacy", "legacy",
             lambda: self.publish("0.1.3", blake2b_512(release), relabelled)),
            ("legacy signature of a real release", "legacy",
             lambda: self.publish("0.1.3", release, self.sign(release, trusted=trusted, legacy=True))),
            ("signed shell script", "not an ELF",
             lambda: self.publish("0.1.3", script, self.sign(script, trusted=trusted))),
            ("signed AArch64 executable", "machine",
             lambda: self.publish("0.1.3", aarch64, self.sign(aarch64, trusted=trusted))),
        ]
        self.assert_each_refused(cases)

    def test_signed_files_that_cannot_run_here_are_refused(self):
        release = new_program()
        trusted = "timestamp:1\tfile:velarind\tversion:0.1.3"
        packages = [
            ("the first 64 bytes of a real release", "program-header table", release[:64]),
            ("a shared library of this machine", "shared library", shared_library_of_this_machine()),
            ("program-header table past the end", "program-header table",
             with_program_header_offset(release, len(release))),
            ("interpreter missing on this machine", "does not exist on this machine", with_missing_interpreter(release)),
            ("absurd header", "identification version", absurd_header(release)),
        ]
        self.assert_each_refused([
            (name, says, lambda package=package: self.publish("0.1.3", package, self.sign(package, trusted=trusted)))
            for name, says, package in packages])

    def test_signed_releases_that_do_not_start_here_are_refused(self):
        # Each is a program of this machine to the reader; only starting it tells.
        release = new_program()
        trusted = "timestamp:1\tfile:velarind\tversion:0.1.3"
        packages = [
            # The loader's own words, about the program as the restart would start it.
            ("needs a library this machine lacks",
             f"it exited with status 127: \"{self.exe}: error while loading shared libraries: libabsent.so.3: "
             "cannot open shared object file: No such file or directory\"",
             pathlib.Path(RELEASE_NEEDING_ABSENT).read_bytes()),
            ("needs a newer C library", f"version `GLIBC_2.99' not found (required by {self.exe})\"",
             needing_a_newer_c_library(release)),
            # Bound lazily, a function it calls only after the trial's answer would be missed.
            ("calls a function no library defines", f"{self.exe}: undefined symbol: fopeq, version GLIBC_2.2.5\"",
             calling_a_missing_function(release)),
            ("its interpreter is another program of this machine", "it was ended by signal 11 (SIGSEGV)",
             with_interpreter(release, "/usr/bin/dash")),
            ("does not know the trial start", "it exited without answering the trial start",
             pathlib.Path(UNAWARE_RELEASE).read_bytes()),
            ("never answers", "it did not answer within 5 seconds", pathlib.Path(SILENT_RELEASE).read_bytes()),
            ("crashes", "it was ended by signal 11 (SIGSEGV)", pathlib.Path(CRASHING_RELEASE).read_bytes()),
        ]
        self.assert_each_refused([
            (name, ("the release does not start on this machine: it ", says),
             lambda package=package: self.publish("0.1.3", package, self.sign(package, trusted=trusted)))
            for name, says, package in packages])

    def assert_each_refused(self, cases):
        """Each (name, what the line says, offer) is refused with one line, and nothing is
        written: the executable stays byte-identical with nothing beside it."""
        for name, says, offer in cases:
            with self.subTest(name):
                self.app.reset()
                for path in self.bin.iterdir():
                    path.unlink()
                shutil.copy2(TESTKEY_PROGRAM, self.exe)
                offer()
                program = self.start()
                line = self.failure_line(program)
                print(f"  {name}: {line.strip()}")
                for part in (says,) if isinstance(says, str) else says:
                    self.assertIn(part, line)
                self.assert_executable_untouched()
                self.finish(program)
                self.assertEqual(program_stderr(program), line)
                self.assertFalse(self.marker.exists())


class LimitTest(UpdateTestBase):
    """Bodies larger than their limit are refused as soon as the limit is passed: from the
    announced length, or while receiving an endless chunked body. What the server got to send
    shows how early."""

    def refuse(self, name, route, limit, says):
        sent = [0]
        # (case, answer, most the server may get to send): an announced length is refused before
        # any of the body is read, so only what the sockets' buffers take is sent; an endless
        # body is refused once the limit is passed.
        cases = [
            ("announced length", lambda: Response(200, endless(stop_after=limit + 1, sent=sent), "application/json",
                                                   headers=[("Content-Length", str(limit + 1))]), 16 * MiB),
            ("endless chunked body", lambda: Response(200, endless(stop_after=limit + 64 * MiB, sent=sent),
                                                      "application/json"), limit + 16 * MiB),
        ]
        for case, answer, most in cases:
            with self.subTest(f"{name}, {case}"):
                self.app.reset()
                sent[0] = 0
                route(lambda request: answer())
                program = self.start()
                line = self.failure_line(program)
                peak = re.search(r"VmHWM:\s*(\d+) kB", pathlib.Path(f"/proc/{program.process.pid}/status").read_text())
                print(f"  {name}, {case}: {line.strip()} (the server sent {sent[0] / MiB:.1f} MiB; "
                      f"the program's peak resident memory: {int(peak.group(1)) >> 10} MiB)")
                self.assertIn(says, line)
                self.assertLess(sent[0], most)
                self.assert_executable_untouched()
                self.finish(program)

    def test_oversized_manifest_is_refused_early(self):
        self.refuse("manifest", lambda handler: self.app.route(UPDATE_MANIFEST_PATH, handler), MANIFEST_LIMIT,
                    "the release manifest at https://velarind.app/download/mac/latest.json is over the limit of 1 MiB")

    def test_oversized_package_is_refused_early(self):
        def route(handler):
            package_path = self.publish("0.1.3", b"x", self.sign(b"x"))
            self.app.route(package_path, handler)
        self.refuse("package", route, PACKAGE_LIMIT,
                    "the package at https://velarind.app/download/velarind-0.1.3.bin is over the limit of 128 MiB")


class OfflineTest(UpdateTestBase):
    start_server = False

    def test_no_network_gives_one_line_and_the_program_works(self):
        program = self.start()
        line = self.failure_line(program)
        print(f"  no network: {line.strip()}")
        self.assert_executable_untouched()
        self.finish(program)


class GoodUpdateTest(UpdateTestBase):
    VERSION = "0.1.3-beta.1"  # a pre-release of a higher patch counts as newer

    def install(self, version_field=True, package=None):
        """Offers a good release (`package`, or the stand-in release) and waits until it is on
        disk and prompted for: (program, prompt window). Without `version_field` the signature's
        trusted comment is minisign's own, which names no version."""
        self.package = package if package is not None else new_program()
        trusted = f"timestamp:1\tfile:velarind\tversion:{self.VERSION}" if version_field else None
        package_path = self.publish(self.VERSION, self.package, self.sign(self.package, trusted=trusted))
        program = self.start()
        prompt = self.find_prompt(program)
        # The prompt belongs to window `main`: its parent came from the main window's handle.
        transient = subprocess.run(["xprop", "-id", prompt, "WM_TRANSIENT_FOR"], env=self.x_env(),
                                   capture_output=True, text=True, check=True).stdout
        self.assertIn("#", transient)
        self.assertEqual(int(transient.split("#")[1], 16), int(program.window()))
        self.assertEqual(self.exe.read_bytes(), self.package)
        self.assertTrue(os.access(self.exe, os.X_OK))
        self.assertEqual(sorted(p.name for p in self.bin.iterdir()), ["velarind"])
        download = self.app.wait_for_request(lambda r: r.path == package_path)
        self.assertEqual(download.headers.get("accept"), "application/octet-stream")
        self.assertEqual(download.headers.get("user-agent"), f"velarind-updater/{RUNNING_VERSION}")
        self.assertEqual(program_stderr(program), "")
        return program, prompt

    def test_restart_to_update_starts_the_new_release(self):
        program, prompt = self.install()
        self.keep_screenshot("prompt")  # shows "Velarind 0.1.3-beta.1 is ready. ..."
        self.click_button(prompt, RESTART)
        self.assertEqual(program.wait(20), 0, program_stderr(program))
        # The new executable ran in place of the old process, with the original arguments.
        pid, executed, *argv = self.marker.read_text().splitlines()
        self.assertEqual(int(pid), program.process.pid)
        self.assertEqual(executed, str(self.exe))
        self.assertEqual(argv, [str(self.exe)])
        # The shell's clean-up ran before the restart: the window state was saved.
        self.assertTrue(self.folders.window_state_file.exists())
        self.assertEqual(program_stderr(program), "")

    def test_later_and_closing_keep_the_old_process(self):
        for answer in ("later", "close"):
            with self.subTest(answer):
                self.app.reset()
                self.exe.write_bytes(self.old)
                program, prompt = self.install(version_field=False)
                if answer == "later":
                    self.click_button(prompt, LATER)
                else:
                    subprocess.run([harness.X11_HELPER, "close", prompt], env=self.x_env(), check=True)
                harness.wait_until(lambda: not self.prompt_shown(), 10, message="the prompt to go")
                time.sleep(1.5)
                self.assertTrue(program.running(), program_stderr(program))
                self.assertFalse(self.marker.exists())
                self.assertEqual(self.exe.read_bytes(), self.package)  # the next start runs it
                self.finish(program)
                self.assertFalse(self.marker.exists())
                self.assertEqual(program_stderr(program), "")


    def test_a_second_instance_finds_the_release_in_place(self):
        self.package = new_program()
        self.publish(self.VERSION, self.package, self.sign(self.package))
        # The first check (the second instance's) is answered only once the other instance has
        # put the release in place of the file both run from.
        asked, answer = threading.Event(), threading.Event()

        def held_back(request):
            if not asked.is_set():
                asked.set()
                answer.wait(60)
            return Response.json(self.manifest)

        self.app.route(UPDATE_MANIFEST_PATH, held_back)
        second = self.open()
        harness.wait_until(asked.is_set, 30, message="the second instance's check")
        first = self.start()
        self.click_button(self.find_prompt(first), LATER)
        harness.wait_until(lambda: not self.prompt_shown(), 10, message="the first prompt to go")
        self.assertEqual(self.exe.read_bytes(), self.package)

        answer.set()
        prompt = self.find_prompt(second)
        self.assertEqual(program_stderr(second), "")
        self.assertEqual(self.exe.read_bytes(), self.package)
        self.assertEqual(sorted(p.name for p in self.bin.iterdir()), ["velarind"])
        self.click_button(prompt, RESTART)
        self.assertEqual(second.wait(20), 0, program_stderr(second))
        pid, executed, *argv = self.marker.read_text().splitlines()
        self.assertEqual((int(pid), executed, argv), (second.process.pid, str(self.exe), [str(self.exe)]))
        self.assertEqual(program_stderr(first), "")
        self.finish(first)

    def test_two_instances_installing_at_once_both_end_with_the_release(self):
        self.package = new_program()
        self.publish(self.VERSION, self.package, self.sign(self.package))
        # Both checks are answered together, once both instances have asked.
        asked, both = threading.Semaphore(0), threading.Event()

        def held_back(request):
            asked.release()
            both.wait(60)
            return Response.json(self.manifest)

        self.app.route(UPDATE_MANIFEST_PATH, held_back)
        programs = [self.open(), self.open()]
        for _ in programs:
            self.assertTrue(asked.acquire(timeout=30), "both instances' checks")
        both.set()

        def prompts():
            for program in programs:
                self.assertTrue(program.running(), program_stderr(program))
            ids = self.visible_windows(f"^{PROMPT_TITLE}$")
            return ids if len(ids) == len(programs) else None

        for prompt in harness.wait_until(prompts, 30, message="a prompt from each instance"):
            subprocess.run([harness.X11_HELPER, "close", prompt], env=self.x_env(), check=True)
        harness.wait_until(lambda: not self.prompt_shown(), 10, message="the prompts to go")
        self.assertEqual(sha256(self.exe.read_bytes()), sha256(self.package))
        self.assertEqual(sorted(p.name for p in self.bin.iterdir()), ["velarind"])
        for program in programs:
            self.assertEqual(program_stderr(program), "")
        # Both windows bear the same title: each is closed by its id, and each program ends normally.
        windows = self.visible_windows(f"^{harness.WINDOW_TITLE}$")
        self.assertEqual(len(windows), len(programs))
        for window in windows:
            subprocess.run([harness.X11_HELPER, "close", window], env=self.x_env(), check=True)
        for program in programs:
            self.assertEqual(program.wait(15), 0, program_stderr(program))

    def test_started_through_a_loader_only_the_program_is_replaced(self):
        # A portable bundle's start: its own copy of the loader, given the program to run.
        _, _, system_loader = interpreter_of(self.old)
        loader = self.bin / pathlib.Path(system_loader).name
        shutil.copy2(system_loader, loader)
        loader_bytes = loader.read_bytes()
        self.package = new_program()
        self.publish(self.VERSION, self.package, self.sign(self.package))
        program = self.start(command=[loader, self.exe])
        prompt = self.find_prompt(program)
        self.assertEqual(sha256(loader.read_bytes()), sha256(loader_bytes))
        self.assertEqual(sha256(self.exe.read_bytes()), sha256(self.package))
        self.assertEqual(sorted(p.name for p in self.bin.iterdir()), sorted([loader.name, "velarind"]))
        self.assertEqual(program_stderr(program), "")
        # The restart starts the program as it was started: through the loader.
        self.click_button(prompt, RESTART)
        self.assertEqual(program.wait(20), 0, program_stderr(program))
        pid, executed, *argv = self.marker.read_text().splitlines()
        self.assertEqual((int(pid), executed, argv), (program.process.pid, str(loader), [str(self.exe)]))
        self.assertEqual(sha256(loader.read_bytes()), sha256(loader_bytes))
        self.assertEqual(program_stderr(program), "")

    def test_started_by_another_name_the_file_itself_is_replaced(self):
        _, _, system_loader = interpreter_of(self.old)
        loader_name = pathlib.Path(system_loader).name
        self.package = new_program()
        self.publish(self.VERSION, self.package, self.sign(self.package))
        link = self.dir / "velarind-link"
        loader_link = self.dir / "loader-link"
        # (name, command, working folder, what the restart executes, its argv)
        cases = [
            ("a symbolic link to the program", [link], None, self.exe, [str(link)]),
            ("a bundle's loader, by relative paths", [f"./{loader_name}", "./velarind"], self.bin,
             self.bin / loader_name, ["./velarind"]),
            ("a symbolic link to a bundle's loader", [loader_link, self.exe], None, self.bin / loader_name,
             [str(self.exe)]),
        ]
        for name, command, cwd, executed_file, executed_argv in cases:
            with self.subTest(name):
                self.app.reset()
                self.publish(self.VERSION, self.package, self.sign(self.package))
                for leftover in self.bin.iterdir():
                    leftover.unlink()
                for old_link in (link, loader_link):
                    old_link.unlink(missing_ok=True)
                shutil.copy2(TESTKEY_PROGRAM, self.exe)
                shutil.copy2(system_loader, self.bin / loader_name)
                link.symlink_to(self.exe)
                loader_link.symlink_to(self.bin / loader_name)
                self.marker.unlink(missing_ok=True)
                env = {"VELARIND_E2E_RELEASE_MARKER": str(self.marker)}
                program = self.start_program(env=env, executable=command, cwd=cwd)
                prompt = self.find_prompt(program)
                self.assertEqual(program_stderr(program), "")
                self.assertEqual(sha256(self.exe.read_bytes()), sha256(self.package))
                self.assertEqual(sorted(p.name for p in self.bin.iterdir()), sorted([loader_name, "velarind"]))
                self.assertEqual((os.readlink(link), os.readlink(loader_link)),
                                 (str(self.exe), str(self.bin / loader_name)))
                self.click_button(prompt, RESTART)
                self.assertEqual(program.wait(20), 0, program_stderr(program))
                pid, executed, *argv = self.marker.read_text().splitlines()
                self.assertEqual((int(pid), executed, argv), (program.process.pid, str(executed_file), executed_argv))

    def test_a_release_with_bytes_after_its_last_segment_installs(self):
        # Bytes after the last segment are never loaded (signing tools and installers append
        # their own); the release is still a whole program.
        program, prompt = self.install(package=new_program() + b"\0appended by the release tooling\n" * 64)
        self.click_button(prompt, LATER)
        harness.wait_until(lambda: not self.prompt_shown(), 10, message="the prompt to go")
        self.finish(program)
        self.assertEqual(self.exe.read_bytes(), self.package)
        self.assertEqual(program_stderr(program), "")


class CrashSafetyTest(UpdateTestBase):
    def test_kill_during_install_leaves_old_or_new(self):
        # Big enough that writing it is not one small step.
        package = new_program() + b"#" * (4 << 20) + b"\n"
        trusted = "timestamp:1\tfile:velarind\tversion:0.1.3"
        signature = self.sign(package, trusted=trusted)
        for index, step in enumerate(INSTALL_STEPS):
            with self.subTest(step):
                self.app.reset()
                for leftover in self.bin.iterdir():
                    leftover.unlink()
                shutil.copy2(TESTKEY_PROGRAM, self.exe)
                self.publish("0.1.3", package, signature)
                program = self.start({"VELARIND_TEST_INSTALL_PAUSE": step})
                harness.wait_until(lambda: self.stopped(program), 30, message=f"the install to pause after {step}")
                paused = self.exe.read_bytes()
                os.kill(program.process.pid, signal.SIGKILL)
                program.process.wait(10)
                program.kill()  # and the web engine's processes
                after = self.exe.read_bytes()
                self.assertIn(sha256(paused), (sha256(self.old), sha256(package)))
                expected = self.old if index < INSTALL_STEPS.index("renamed") else package
                self.assertEqual(sha256(after), sha256(expected))
                left = sorted(p.name for p in self.bin.iterdir() if p.name != "velarind")
                which = "old" if after == self.old else "new"
                print(f"  killed after {step}: the {which} executable, complete; beside it: {left or 'nothing'}")
                if which == "new":
                    self.assertTrue(os.access(self.exe, os.X_OK))
                    self.assertEqual(left, [])

    def test_next_install_removes_leftovers_but_not_a_live_one(self):
        package = new_program() + b"#" * (4 << 20) + b"\n"
        self.publish("0.1.3", package, self.sign(package, trusted="timestamp:1\tfile:velarind\tversion:0.1.3"))
        stale = self.bin / f"{TEMP_PREFIX}Ab12Z9"  # an earlier crash's, nobody writes it
        stale.write_bytes(b"half a package")

        # Instance A stops after writing its temporary, which it holds locked.
        writer = self.start({"VELARIND_TEST_INSTALL_PAUSE": "written"})
        harness.wait_until(lambda: self.stopped(writer), 30, message="the install to pause")
        live = [p.name for p in self.bin.iterdir() if p.name.startswith(TEMP_PREFIX) and p != stale]
        self.assertEqual(len(live), 1, live)

        # Instance B installs meanwhile: it removes the stale temporary and leaves A's alone.
        installer = self.start()
        self.find_prompt(installer)
        self.assertEqual(sha256(self.exe.read_bytes()), sha256(package))
        self.assertEqual(sorted(p.name for p in self.bin.iterdir()), sorted(["velarind", *live]))
        self.assertEqual(program_stderr(installer), "")
        installer.kill()

        # A is killed: its temporary is left over, and the next install removes it.
        os.kill(writer.process.pid, signal.SIGKILL)
        writer.process.wait(10)
        writer.kill()
        self.assertEqual(sorted(p.name for p in self.bin.iterdir()), sorted(["velarind", *live]))
        shutil.copy2(TESTKEY_PROGRAM, self.exe)
        program = self.start()
        self.find_prompt(program)
        self.assertEqual(sha256(self.exe.read_bytes()), sha256(package))
        self.assertEqual(sorted(p.name for p in self.bin.iterdir()), ["velarind"])
        self.assertEqual(program_stderr(program), "")

    @staticmethod
    def stopped(program):
        """The program has stopped itself at the install step (SIGSTOP)."""
        if not program.running():
            raise AssertionError(f"the program ended; stderr:\n{program_stderr(program)}")
        stat = pathlib.Path(f"/proc/{program.process.pid}/stat").read_text()
        return stat.rsplit(")", 1)[1].split()[0] == "T"


if __name__ == "__main__":
    harness.main()
