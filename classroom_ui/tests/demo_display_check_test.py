#!/usr/bin/env python3
"""tools/demo on a user's own X display (--display :N), checked against a
stand-in for one: an X server started here as a user has one, with access
control (an Xvfb with -auth on a cookie made with xauth, never -ac), its
socket in /tmp/.X11-unix, its cookie in an authority file named by the
user's XAUTHORITY, and a home of the user's that the test root sees (the demo
starts from it: tools/wine-exec shows the working folder to the test root).

A whole run on it passes every step, its Wine windows (Hubvane's and both
Roomvanes') are on THAT display and belong to the run's own fresh prefix
(neither the user's WINEPREFIX nor ~/.wine, both never made), whose programs
read a copy of the authority file in the run folder named by XAUTHORITY; the
screenshots have the display's own size; neither a token nor the cookie is
printed; nothing is written under the user's home; afterwards nothing of the
run runs and the copy of the cookie is gone, while the user's X server still
runs and answers. A display given that cannot be used (no server, not a local
display, the server refusing the user's authority) fails at once with the
plain error, ends nothing of the user's and leaves nothing running; so does
a Ctrl-C while Wine starts there, which the demo's own clean-up handles (it
says so and prints the output folder last).

    demo_display_check_test.py SOURCE_DIR
"""
import glob
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
WINE_EXEC = os.path.join(SOURCE_DIR, "tools", "wine-exec")
DEMO = os.path.join(SOURCE_DIR, "tools", "demo")
DEMO_TIMEOUT_S = 900
# Not the size of the demo's own Xvfb (1600x1200): what the demo shows on a
# given display has that display's size.
USER_SCREEN = (1920, 1080)
TOKENS = ("tok-T", "tok-A")
STEP_LINE = re.compile(r"^\[(\d+)/(\d+)\] .* \.\.\. ok \(\d+\.\d s\)$")
# A window in "xwininfo -root -tree": id, name, (instance, class), size.
TREE_LINE = re.compile(r'^\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)[+-]')


def clean_env(**extra):
    """The environment of this check without the test run's Wine and display."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("WINEPREFIX", "DISPLAY", "XAUTHORITY", "WINEDLLOVERRIDES") and not k.startswith("VANE_DEMO_")}
    env.update(extra)
    return env


def in_root(args, env, timeout=120):
    """(exit code, output) of a Linux command of the test root."""
    done = subprocess.run([WINE_EXEC, "--root"] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env=env, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def environ_of(pid):
    try:
        with open("/proc/%s/environ" % pid, "rb") as f:
            return dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
    except OSError:
        return None


def processes_with(key, value):
    """Process ids whose environment has key=value."""
    found = []
    for path in glob.glob("/proc/[0-9]*/environ"):
        pid = path.split("/")[2]
        env = environ_of(pid)
        if env is not None and env.get(key.encode()) == value.encode():
            found.append(pid)
    return found


def tree_of(folder):
    """(path, size, mtime) of everything under a folder."""
    seen = []
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            st = os.lstat(path)
            seen.append((os.path.relpath(path, folder), st.st_size, st.st_mtime_ns))
    return sorted(seen)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def free_display():
    """A display number no X server uses (nor is starting on)."""
    for num in range(600, 700):
        if not os.path.exists("/tmp/.X11-unix/X%d" % num) and not os.path.exists("/tmp/.X%d-lock" % num):
            return num
    raise AssertionError("no free display number")


class UserXServer:
    """An X server as a user has one: access control on, its cookie made
    with xauth in the user's authority file."""

    def __init__(self, folder):
        self.folder = folder
        self.cookie = os.urandom(16).hex()
        server_auth = os.path.join(folder, "server.auth")
        code, said = in_root(["xauth", "-f", server_auth, "add", ":0", "MIT-MAGIC-COOKIE-1", self.cookie], clean_env())
        assert code == 0, said
        # Xvfb picks a free display and writes its number once it listens.
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(folder, "xserver.log"), "wb")
        self.server = subprocess.Popen(
            [WINE_EXEC, "--root", "Xvfb", "-displayfd", str(write_end), "-auth", server_auth, "-nolisten", "tcp",
             "-screen", "0", "%dx%dx24" % USER_SCREEN],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, pass_fds=(write_end,),
            env=clean_env(), start_new_session=True)
        os.close(write_end)
        try:
            self.display = ":%d" % self._number(read_end)
            runtime = os.path.join(folder, "runtime")
            os.mkdir(runtime, 0o700)
            self.authority = os.path.join(runtime, "Xauthority")
            code, said = in_root(["xauth", "-f", self.authority, "add", self.display, ".", self.cookie], clean_env())
            assert code == 0, said
        except BaseException:
            self.stop()
            raise

    @staticmethod
    def _number(read_end):
        """The display number Xvfb writes once it listens."""
        number = b""
        deadline = time.monotonic() + 120
        try:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([read_end], [], [], 1)
                if ready:
                    chunk = os.read(read_end, 16)
                    if not chunk:
                        break
                    number += chunk
        finally:
            os.close(read_end)
        assert number.strip().isdigit(), "the user's X server did not start: %r" % number
        return int(number)

    def answers(self, authority=None):
        """Whether the server runs and lets a client with the authority in."""
        if self.server.poll() is not None:
            return False
        code, _ = in_root(["xdpyinfo"], clean_env(DISPLAY=self.display, XAUTHORITY=authority or self.authority))
        return code == 0

    def windows(self):
        """(id, name, class, (width, height)) of every window on the display."""
        code, said = in_root(["xwininfo", "-root", "-tree"], clean_env(DISPLAY=self.display, XAUTHORITY=self.authority))
        assert code == 0, said
        return [(m.group(1), m.group(2), m.group(4), (int(m.group(5)), int(m.group(6))))
                for m in map(TREE_LINE.match, said.splitlines()) if m]

    def window_pid(self, window):
        code, said = in_root(["xprop", "-id", window, "_NET_WM_PID"],
                             clean_env(DISPLAY=self.display, XAUTHORITY=self.authority))
        found = re.search(r"= (\d+)", said)
        return found.group(1) if code == 0 and found else None

    def stop(self):
        self.server.terminate()
        try:
            self.server.wait(30)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        self.log.close()


class UserSession:
    """A user's folder: the X server, a home the test root sees, the user's
    own Wine prefix named by WINEPREFIX, and a mark in the environment of
    everything the demo starts."""

    @classmethod
    def setUpClass(cls):
        cls.start_user()

    @classmethod
    def tearDownClass(cls):
        cls.stop_user()

    @classmethod
    def start_user(cls):
        cls.folder = tempfile.mkdtemp(prefix="vane-user-display-")
        os.chmod(cls.folder, 0o755)
        cls.x = None
        try:
            cls.x = UserXServer(cls.folder)
        except BaseException:
            cls.stop_user()
            raise
        cls.home = os.path.join(cls.folder, "home")
        os.mkdir(cls.home)
        with open(os.path.join(cls.home, ".profile"), "w") as f:
            f.write("# the user's\n")
        cls.users_prefix = os.path.join(cls.home, ".wine-mine")
        cls.home_before = tree_of(cls.home)
        cls.mark = os.urandom(8).hex()

    @classmethod
    def stop_user(cls):
        if cls.x:
            cls.x.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def demo(cls, display, out, **extra):
        env = clean_env(HOME=cls.home, DISPLAY=cls.x.display, XAUTHORITY=cls.x.authority,
                        WINEPREFIX=cls.users_prefix, VANE_DISPLAY_CHECK_MARK=cls.mark)
        env.update(extra)
        # (in a process group of its own, as a terminal's foreground job is)
        return subprocess.Popen([DEMO, "--no-setup", "--display", display, "--out", out], cwd=cls.home,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                                start_new_session=True)

    @classmethod
    def started_by_it(cls, program):
        """Whether a process the demo started runs the program."""
        for pid in processes_with("VANE_DISPLAY_CHECK_MARK", cls.mark):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if program in f.read():
                        return True
            except OSError:
                pass
        return False

    def assert_nothing_of_the_user_touched(self):
        self.assertTrue(self.x.answers(), "the user's X server no longer answers")
        self.assertEqual(self.home_before, tree_of(self.home))
        self.assertFalse(os.path.exists(self.users_prefix))
        self.assertEqual([], processes_with("VANE_DISPLAY_CHECK_MARK", self.mark))


class DemoOnAUsersDisplay(UserSession, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_user()
        cls.out = os.path.join(cls.folder, "out")
        cls.lines, cls.seen = [], None
        demo = cls.demo(cls.x.display, cls.out)
        try:
            for raw in demo.stdout:
                line = raw.decode("utf-8", "replace").rstrip("\r\n")
                cls.lines.append(line)
                print(line, flush=True)
                # Both Roomvanes are in the class now (Hubvane since step 1),
                # until the teacher ends it some steps later.
                if cls.seen is None and STEP_LINE.match(line) and line.startswith("[3/"):
                    cls.seen = cls.look_at_the_display()
            cls.code = demo.wait(DEMO_TIMEOUT_S)
        except BaseException:
            demo.kill()
            demo.wait()
            cls.stop_user()
            raise

    @classmethod
    def look_at_the_display(cls):
        """The Wine programs' windows on the user's display, with what their
        processes were given."""
        seen = {}
        for window, name, klass, size in cls.x.windows():
            program = klass.lower()
            if program not in ("hubvane.exe", "roomvane.exe") or name in (None, "Default IME"):
                continue
            pid = cls.x.window_pid(window)
            env = environ_of(pid) if pid else None
            if env is None:
                continue
            auth = env.get(b"XAUTHORITY", b"").decode()
            with open(auth, "rb") as f:
                copy = f.read()
            given = seen.setdefault(program, {}).setdefault(pid, {
                "prefix": env.get(b"WINEPREFIX", b"").decode(), "xauthority": auth, "copy": copy,
                "mode": os.stat(auth).st_mode & 0o777, "windows": []})
            given["windows"].append((name, size))
        print("on %s: %r" % (cls.x.display, {program: {pid: given["windows"] for pid, given in processes.items()}
                                             for program, processes in seen.items()}), flush=True)
        return seen

    def run_folder(self):
        prefix = re.search(r"^demo: Wine ready on display (\S+), prefix (\S+)$", "\n".join(self.lines), re.M)
        self.assertTrue(prefix, self.lines)
        self.assertEqual(self.x.display, prefix.group(1))
        return prefix.group(2)

    def test_every_step_passes_on_that_display(self):
        self.assertEqual(0, self.code, self.lines)
        steps = [line for line in self.lines if line.startswith("[")]
        self.assertTrue(steps and all(STEP_LINE.match(line) for line in steps), self.lines)
        self.assertEqual(self.out, self.lines[-1])
        # The live windows cover that display's work area.
        shots = glob.glob(os.path.join(self.out, "*-teacher.png")) + glob.glob(os.path.join(self.out, "*-student.png"))
        self.assertTrue(shots, os.listdir(self.out))
        for shot in shots:
            self.assertEqual(USER_SCREEN, png_size(shot), shot)

    def test_its_windows_are_on_that_display_from_its_own_prefix(self):
        prefix = self.run_folder()
        self.assertTrue(self.seen, "no window of Hubvane or Roomvane on %s" % self.x.display)
        self.assertEqual(1, len(self.seen.get("hubvane.exe", {})), self.seen)
        self.assertEqual(2, len(self.seen.get("roomvane.exe", {})), self.seen)
        # Each Roomvane's live window covers that display.
        for pid, given in self.seen["roomvane.exe"].items():
            self.assertIn(("QMZ_live", USER_SCREEN), given["windows"], pid)
        run = os.path.dirname(prefix)
        with open(self.x.authority, "rb") as f:
            users = f.read()
        for program, processes in self.seen.items():
            for pid, given in processes.items():
                self.assertEqual(prefix, given["prefix"], (program, pid))
                self.assertEqual(os.path.join(run, "xauthority"), given["xauthority"], (program, pid))
                self.assertEqual(users, given["copy"])
                self.assertEqual(0o600, given["mode"])
        # A prefix of its own: not the user's, not under the user's home.
        self.assertNotEqual(self.users_prefix, prefix)
        self.assertFalse(prefix.startswith(self.home + os.sep), prefix)

    def test_neither_a_token_nor_the_cookie_is_printed(self):
        with open(os.path.join(self.out, "demo.log"), encoding="utf-8", errors="replace") as f:
            logged = f.read()
        self.assertIn("[1/", logged)
        for text in ("\n".join(self.lines), logged):
            for secret in TOKENS + (self.x.cookie,):
                self.assertNotIn(secret, text)

    def test_afterwards_nothing_of_it_is_left_and_the_users_display_runs(self):
        prefix = self.run_folder()
        self.assertEqual([], processes_with("WINEPREFIX", prefix))
        # (the run folder with the copy of the cookie)
        self.assertFalse(os.path.exists(os.path.dirname(prefix)))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".wine")))
        self.assert_nothing_of_the_user_touched()


class DisplaysItCannotUse(UserSession, unittest.TestCase):
    def test_it_fails_at_once_with_the_plain_error(self):
        free = free_display()
        wrong = os.path.join(self.folder, "wrong-authority")
        code, said = in_root(["xauth", "-f", wrong, "add", self.x.display, ".", os.urandom(16).hex()], clean_env())
        self.assertEqual(0, code, said)
        number = self.x.display[1:]
        cases = (
            (":%d" % free, {}, r"winenv: no X server listens on :%d \(/tmp/\.X11-unix/X%d\)$" % (free, free)),
            ("elsewhere:%s" % number, {}, r"winenv: not a local X display: elsewhere:%s$" % number),
            # The server refuses the user's authority: the plain error now,
            # not programs that never show a window later.
            (self.x.display, {"XAUTHORITY": wrong},
             r"winenv: cannot open %s with the X authority %s: .*unable to open display" % (
                 re.escape(self.x.display), re.escape(wrong))),
        )
        for display, extra, error in cases:
            with self.subTest(display=display, **extra):
                out = tempfile.mkdtemp(prefix="out-", dir=self.folder)
                demo = self.demo(display, out, **extra)
                said = demo.communicate(timeout=300)[0].decode("utf-8", "replace")
                lines = said.splitlines()
                print(said, flush=True)
                self.assertNotEqual(0, demo.returncode)
                self.assertTrue([line for line in lines if re.match(error, line)], lines)
                self.assertIn("demo: FAILED: Wine did not start on %s" % display, lines)
                self.assertEqual(out, lines[-1])
                self.assertNotIn(self.x.cookie, said)
                self.assert_nothing_of_the_user_touched()

    def test_a_display_option_without_a_display_is_a_usage_error(self):
        # (it looped for ever, never shifting past the last argument)
        for args in (["--display"], ["--display", ""], ["--out"]):
            with self.subTest(args=args):
                done = subprocess.run([DEMO, "--no-setup"] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, env=clean_env(HOME=self.home), timeout=60)
                self.assertEqual(2, done.returncode)
                self.assertEqual(b"usage: tools/demo [--display :N] [--out DIR] [--no-setup]\n", done.stdout)


class InterruptedWhileWineStarts(UserSession, unittest.TestCase):
    """SIGINT to the demo's process group, as Ctrl-C at its terminal sends,
    while Wine's prefix is being made on the user's display."""

    def test_it_ends_what_it_started_and_says_so(self):
        out = tempfile.mkdtemp(prefix="out-", dir=self.folder)
        demo = self.demo(self.x.display, out)
        try:
            deadline = time.monotonic() + 300
            while not self.started_by_it(b"wineboot") and demo.poll() is None and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertIsNone(demo.poll(), "the demo ended before Wine's prefix was made")
            self.assertTrue(self.started_by_it(b"wineboot"), "Wine's prefix was not being made")
            os.killpg(demo.pid, signal.SIGINT)
            said = demo.communicate(timeout=300)[0].decode("utf-8", "replace")
        except BaseException:
            demo.kill()
            demo.wait()
            raise
        print(said, flush=True)
        lines = said.splitlines()
        # (its own clean-up ran, not only Wine's)
        self.assertEqual(130, demo.returncode, lines)
        self.assertIn("demo: interrupted", lines)
        self.assertFalse([line for line in lines if line.startswith("demo: Wine ready")], lines)
        self.assertEqual(out, lines[-1])
        self.assert_nothing_of_the_user_touched()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
