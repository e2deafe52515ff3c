#!/usr/bin/env python3
"""tools/demo on the tree already built (--no-setup), checked from the
outside: it exits 0, prints its step lines in order, each ending "ok", and
the output folder's path last; the folder holds both screenshots of every
step (PNG pictures of the live window's size, not of one colour), both
Roomvanes' and the four Linkvanes' logs and the class web API's request log
with accessClass and leaveClass from both users and exactly one
startClassRoom and one stopClassRoom, the teacher's; no token reaches demo.log; and
afterwards nothing of its Wine prefix runs and its services' ports are closed.
A run whose student is refused by the class web API (its "denied:"
scenario) names the step that failed, still leaves what it has, ends
everything and exits non-zero.

    demo_check_test.py SOURCE_DIR
"""
import glob
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import zlib

SOURCE_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
DEMO_TIMEOUT_S = 1100
# What each step line says first, in order.
STEP_TITLES = (
    "the teacher and the student enter the class",
    "the teacher starts the class",
    'the teacher shares the window "Demo board": the student sees the share of uid 5002',
    "the teacher shows the document camera: the share ended",
    "the teacher switches to the exercise mode",
    "the teacher ends the class and confirms",
)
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


def requests_by(path_log):
    """(path, token) of every request in the class web API's log."""
    seen = []
    with open(path_log, encoding="latin-1") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 5 and fields[0] == "REQ":
                body = bytes.fromhex(fields[5]) if len(fields) > 5 else b""
                form = urllib.parse.parse_qs(body.decode("latin-1"))
                seen.append((fields[3], form.get("token", [""])[0]))
    return seen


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
        ports = re.search(r"class web API on 127\.0\.0\.1:(\d+), broker on 127\.0\.0\.1:(\d+)", printed)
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
        self.assertEqual(0, self.code)
        steps = [STEP_LINE.match(line) for line in self.lines if line.startswith("[")]
        self.assertTrue(steps and all(steps), self.lines)
        total = int(steps[0].group(2))
        self.assertEqual(list(range(1, total + 1)), [int(m.group(1)) for m in steps])
        self.assertEqual({total}, {int(m.group(2)) for m in steps})
        self.assertEqual(len(STEP_TITLES), total, self.lines)
        for title, step in zip(STEP_TITLES, steps):
            self.assertTrue(step.group(3).startswith(title), (title, step.group(0)))

    def test_the_folder_holds_both_screenshots_of_every_step(self):
        total = len([line for line in self.lines if STEP_LINE.match(line)])
        self.assertGreater(total, 0)
        for number in range(1, total + 1):
            for role in ("teacher", "student"):
                shots = glob.glob(os.path.join(self.out, "%02d-*-%s.png" % (number, role)))
                self.assertEqual(1, len(shots), (number, role, os.listdir(self.out)))
                width, height, rows, bpp = png_pixels(shots[0])
                self.assertEqual(LIVE_SIZE, (width, height), shots[0])
                self.assertGreater(len(colours(rows, bpp)), 1, "%s is of one colour" % shots[0])

    def test_the_folder_holds_the_programs_logs_and_the_requests(self):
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

    def test_no_token_reaches_its_output(self):
        with open(os.path.join(self.out, "demo.log"), encoding="utf-8", errors="replace") as f:
            printed = f.read()
        self.assertIn("[1/", printed)
        for secret in TOKENS + ("k-5001", "r-1001", "k-6001", "r-2001"):
            self.assertNotIn(secret, printed)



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
        self.assertEqual(1, len(steps), self.lines)
        self.assertRegex(steps[0], r"^\[1/\d+\] .* \.\.\. FAILED \(\d+\.\d s\): the student's class room was not set up")
        # What still ran is ended, and named.
        self.assertTrue(any(line.startswith("ended the teacher's Roomvane.exe") for line in self.lines), self.lines)

    def test_it_still_saves_what_it_has(self):
        self.assertTrue(glob.glob(os.path.join(self.out, "01-*-teacher.png")), os.listdir(self.out))
        self.assertTrue(glob.glob(os.path.join(self.out, "teacher-Roomvane_*.log")))
        self.assertTrue(glob.glob(os.path.join(self.out, "student-Roomvane_*.log")))
        seen = requests_by(os.path.join(self.out, "requests.log"))
        self.assertIn(("/SmallClass/accessClass", "denied:tok-A"), seen)
        with open(os.path.join(self.out, "demo.log"), encoding="utf-8", errors="replace") as f:
            self.assertNotIn("tok-", f.read())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
