#!/usr/bin/env python3
"""tools/demo on the tree already built (--no-setup), checked from the
outside: it exits 0, prints its step lines in order, each ending "ok" (first
Hubvane's: the lesson page loaded, its openLive starting the student's
Roomvane; then the class's; last Hubvane told of the class's end), and the
output folder's path last; the folder holds Hubvane's screenshots (not blank)
and both live windows' screenshots of every class step (PNG pictures of the
live window's size, not of one colour), Hubvane's, both Roomvanes' and the
four Linkvanes' logs, none of which holds a token, and the services' request
log with getConfig before the student's accessClass (which carries
getConfig's macid and version), accessClass and leaveClass from both users
and exactly one startClassRoom and one stopClassRoom, the teacher's; no
token reaches demo.log; and afterwards nothing of its Wine prefix runs and
its services' ports are closed.
A run whose student is refused by the class web API (its "denied:"
scenario) names the step that failed, still leaves what it has, ends
everything and exits non-zero. A run interrupted (SIGINT to its process
group, as Ctrl-C at a terminal sends) during a step says so, ends
everything, prints the folder last and exits 130.

    demo_check_test.py SOURCE_DIR
"""
import glob
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse
import zlib

SOURCE_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
DEMO_TIMEOUT_S = 900
# What each step line says first, in order, and whose screenshots it saves.
STEPS = (
    ("the student starts Hubvane: the lesson page is loaded", ("hubvane",)),
    ("the lesson page calls openLive: Hubvane starts the student's Roomvane", ()),
    ("the teacher and the student enter the class", ("teacher", "student")),
    ("the teacher starts the class", ("teacher", "student")),
    ('the teacher shares the window "Demo board": the student sees the share of uid 5002', ("teacher", "student")),
    ("the teacher shows the document camera: the share ended", ("teacher", "student")),
    ("the teacher switches to the exercise mode", ("teacher", "student")),
    ("the teacher ends the class and confirms", ("teacher", "student")),
    ("Hubvane hears that the class ended and restores its window", ("hubvane",)),
)
STEP_TITLES = tuple(title for title, _ in STEPS)
STEP_LINE = re.compile(r"^\[(\d+)/(\d+)\] (.*) \.\.\. ok \(\d+\.\d s\)$")
TOKENS = ("tok-T", "tok-A")
# What the screen at the test display's size shows of a live window: it
# covers the work area.
LIVE_SIZE = (1600, 1200)


def png_pixels(path):
    """(width, height, rows of RGB(A) bytes) of a PNG of 8-bit colour."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (path, depth, colour)
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows, bpp


def colours(rows, bpp, step=7):
    """The distinct RGB colours of a sample of the pixels."""
    seen = set()
    for row in rows[::step]:
        for x in range(0, len(row) - bpp + 1, bpp * step):
            seen.add(row[x:x + 3])
    return seen


def requests_with_forms(path_log):
    """(path, form fields) of every request in the services' log, in order."""
    seen = []
    with open(path_log, encoding="latin-1") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 5 and fields[0] == "REQ":
                body = bytes.fromhex(fields[5]) if len(fields) > 5 else b""
                form = urllib.parse.parse_qs(body.decode("latin-1"), keep_blank_values=True)
                seen.append((fields[3], {k: v[0] for k, v in form.items()}))
    return seen


def requests_by(path_log):
    """(path, token) of every request in the services' log."""
    return [(path, form.get("token", "")) for path, form in requests_with_forms(path_log)]


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def prefix_processes(prefix):
    found = []
    for environ in glob.glob("/proc/[0-9]*/environ"):
        try:
            with open(environ, "rb") as f:
                if ("WINEPREFIX=%s" % prefix).encode() in f.read().split(b"\0"):
                    found.append(environ.split("/")[2])
        except OSError:
            pass
    return found


def run_demo(out, extra_env=None):
    """(exit code, printed lines) of one run of the demo into `out`."""
    env = dict(os.environ)
    # The demo makes its own prefix and display; none of the caller's.
    for key in ("WINEPREFIX", "DISPLAY", "XAUTHORITY"):
        env.pop(key, None)
    env.update(extra_env or {})
    done = subprocess.run([os.path.join(SOURCE_DIR, "tools", "demo"), "--no-setup", "--out", out],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=env, timeout=DEMO_TIMEOUT_S)
    lines = done.stdout.decode("utf-8", "replace").splitlines()
    print("\n".join(lines))
    return done.returncode, lines


class LeavesNothing:
    """Checks of what a finished run leaves running (none of it)."""

    def test_nothing_of_it_is_left(self):
        printed = "\n".join(self.lines)
        prefix = re.search(r"prefix (\S+)", printed)
        self.assertTrue(prefix, printed)
        self.assertEqual([], prefix_processes(prefix.group(1)))
        ports = re.search(r"class web API on 127\.0\.0\.1:(\d+) \(https\), broker on 127\.0\.0\.1:(\d+)", printed)
        self.assertTrue(ports, printed)
        for port in ports.groups():
            self.assertFalse(port_open(int(port)), port)

    def test_the_folder_comes_last(self):
        self.assertEqual(self.out, self.lines[-1])


class DemoRun(LeavesNothing, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="vane-demo-check-")
        cls.code, cls.lines = run_demo(cls.out)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_every_step_passes_in_order(self):
        # (what the screen check found is printed under its step, and fails
        # the run only when the screen check's findings are set to fail)
        self.assertEqual(0, self.code, [line for line in self.lines if "screen: " in line])
        steps = [STEP_LINE.match(line) for line in self.lines if line.startswith("[")]
        self.assertTrue(steps and all(steps), self.lines)
        total = int(steps[0].group(2))
        self.assertEqual(list(range(1, total + 1)), [int(m.group(1)) for m in steps])
        self.assertEqual({total}, {int(m.group(2)) for m in steps})
        self.assertEqual(len(STEP_TITLES), total, self.lines)
        for title, step in zip(STEP_TITLES, steps):
            self.assertTrue(step.group(3).startswith(title), (title, step.group(0)))

    def test_the_folder_holds_the_screenshots_of_every_step(self):
        self.assertEqual(len(STEPS), len([line for line in self.lines if STEP_LINE.match(line)]), self.lines)
        for number, (title, whose) in enumerate(STEPS, 1):
            for who in ("hubvane", "teacher", "student"):
                shots = glob.glob(os.path.join(self.out, "%02d-*-%s.png" % (number, who)))
                self.assertEqual(1 if who in whose else 0, len(shots), (number, who, os.listdir(self.out)))
                if not shots:
                    continue
                width, height, rows, bpp = png_pixels(shots[0])
                if who != "hubvane":
                    self.assertEqual(LIVE_SIZE, (width, height), shots[0])
                self.assertGreater(len(colours(rows, bpp)), 1, "%s is of one colour" % shots[0])

    def test_the_contact_sheet_shows_every_class_steps_two_windows(self):
        # a quarter of each picture, the two side by side with gaps of 8
        # pixels, one row per step that took pictures of both
        rows_of_two = len([whose for _, whose in STEPS if whose == ("teacher", "student")])
        width, height, rows, bpp = png_pixels(os.path.join(self.out, "contact-sheet.png"))
        cell = (LIVE_SIZE[0] // 4, LIVE_SIZE[1] // 4)
        self.assertEqual((2 * cell[0] + 3 * 8, rows_of_two * (cell[1] + 8) + 8), (width, height))
        self.assertGreater(len(colours(rows, bpp)), 2)

    def test_the_folder_holds_the_programs_logs_and_the_requests(self):
        self.assertTrue(glob.glob(os.path.join(self.out, "student-Hubvane_*.log")))
        for role in ("teacher", "student"):
            self.assertTrue(glob.glob(os.path.join(self.out, role + "-Roomvane_*.log")), role)
            self.assertEqual(2, len(glob.glob(os.path.join(self.out, role + "-Linkvane_*.log"))), role)
        self.assertTrue(os.path.getsize(os.path.join(self.out, "broker.log")) > 0)
        seen = requests_by(os.path.join(self.out, "requests.log"))
        for token in TOKENS:
            for path in ("/SmallClass/accessClass", "/SmallClass/leaveClass"):
                self.assertIn((path, token), seen)
        # The teacher started the class and ended it, once each.
        for path in ("/SmallClass/startClassRoom", "/SmallClass/stopClassRoom"):
            self.assertEqual(1, seen.count((path, "tok-T")), path)
            self.assertEqual(1, len([r for r in seen if r[0] == path]), path)

    def test_hubvane_asks_getconfig_before_the_student_enters_with_its_texts(self):
        seen = requests_with_forms(os.path.join(self.out, "requests.log"))
        paths = [path for path, _ in seen]
        self.assertIn("/Init/getConfig", paths)
        config = seen[paths.index("/Init/getConfig")][1]
        access = [(i, form) for i, (path, form) in enumerate(seen)
                  if path == "/SmallClass/accessClass" and form.get("token") == "tok-A"]
        self.assertEqual(1, len(access), seen)
        self.assertLess(paths.index("/Init/getConfig"), access[0][0])
        self.assertEqual("42", access[0][1].get("timetable_id"))
        for key in ("macid", "version"):
            self.assertIn(key, config)
            self.assertEqual(config[key], access[0][1].get(key), key)
        self.assertRegex(config["version"], r"^\d+(\.\d+)+$")

    def test_no_token_reaches_its_output_or_the_programs_logs(self):
        with open(os.path.join(self.out, "demo.log"), encoding="utf-8", errors="replace") as f:
            printed = f.read()
        self.assertIn("[1/", printed)
        for secret in TOKENS + ("k-5001", "r-1001", "k-6001", "r-2001"):
            self.assertNotIn(secret, printed)
        logs = [path for program in ("Hubvane", "Roomvane", "Linkvane")
                for path in glob.glob(os.path.join(self.out, "*-%s_*.log" % program))]
        # (each program's sub-processes write logs of their own too)
        for program in ("Hubvane", "Roomvane", "Linkvane"):
            self.assertTrue([path for path in logs if "-%s_" % program in path], program)
        for path in logs:
            with open(path, "rb") as f:
                text = f.read()
            for token in TOKENS:
                self.assertNotIn(token.encode(), text, path)


class DemoWithAFailingStep(LeavesNothing, unittest.TestCase):
    """The class web API refuses the student's accessClass."""

    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="vane-demo-check-")
        cls.code, cls.lines = run_demo(cls.out, {"VANE_DEMO_STUDENT_TOKEN": "denied:tok-A"})

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_it_names_the_failed_step_and_exits_non_zero(self):
        self.assertNotEqual(0, self.code)
        steps = [line for line in self.lines if line.startswith("[")]
        # Hubvane's steps pass; the class's first fails on the student's side.
        self.assertEqual(3, len(steps), self.lines)
        for line in steps[:2]:
            self.assertTrue(STEP_LINE.match(line), line)
        self.assertRegex(steps[2], r"^\[3/\d+\] .* \.\.\. FAILED \(\d+\.\d s\): the student's class room was not set up")
        # What still ran is ended, and named.
        self.assertTrue(any(line.startswith("ended the teacher's Roomvane.exe") for line in self.lines), self.lines)

    def test_it_still_saves_what_it_has(self):
        self.assertTrue(glob.glob(os.path.join(self.out, "01-*-hubvane.png")), os.listdir(self.out))
        self.assertTrue(glob.glob(os.path.join(self.out, "03-*-teacher.png")), os.listdir(self.out))
        self.assertTrue(glob.glob(os.path.join(self.out, "student-Hubvane_*.log")))
        self.assertTrue(glob.glob(os.path.join(self.out, "teacher-Roomvane_*.log")))
        self.assertTrue(glob.glob(os.path.join(self.out, "student-Roomvane_*.log")))
        seen = requests_by(os.path.join(self.out, "requests.log"))
        self.assertIn(("/SmallClass/accessClass", "denied:tok-A"), seen)
        with open(os.path.join(self.out, "demo.log"), encoding="utf-8", errors="replace") as f:
            self.assertNotIn("tok-", f.read())


class DemoInterrupted(LeavesNothing, unittest.TestCase):
    """SIGINT to the demo's process group, as Ctrl-C at its terminal sends,
    once the step after Hubvane's openLive has begun."""

    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="vane-demo-check-")
        env = dict(os.environ)
        for key in ("WINEPREFIX", "DISPLAY", "XAUTHORITY"):
            env.pop(key, None)
        demo = subprocess.Popen([os.path.join(SOURCE_DIR, "tools", "demo"), "--no-setup", "--out", cls.out],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                env=env, start_new_session=True)
        # A demo that never ends is ended, and the checks below fail.
        watchdog = threading.Timer(DEMO_TIMEOUT_S, lambda: os.killpg(demo.pid, signal.SIGKILL))
        watchdog.start()
        cls.lines, cls.interrupted = [], False
        try:
            for raw in demo.stdout:
                line = raw.decode("utf-8", "replace").rstrip("\n")
                cls.lines.append(line)
                print(line, flush=True)
                if not cls.interrupted and line.startswith("[2/"):
                    os.killpg(demo.pid, signal.SIGINT)
                    cls.interrupted = True
            cls.code = demo.wait()
        finally:
            watchdog.cancel()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def test_it_cleans_up_and_exits_130(self):
        self.assertTrue(self.interrupted, self.lines)
        self.assertEqual(130, self.code, self.lines)
        self.assertIn("demo: interrupted", self.lines)
        # The class's step was under way: what ran is named as it is ended.
        ending = [line for line in self.lines if line.startswith("demo: ending what still runs: ")]
        self.assertEqual(1, len(ending), self.lines)
        for program in ("Hubvane.exe", "Roomvane.exe", "class_demo_driver.exe"):
            self.assertIn(program, ending[0])
        self.assertFalse([line for line in self.lines if line.startswith("[3/")], self.lines)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
