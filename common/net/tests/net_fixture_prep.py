"""Starts the loopback HTTP fixture (two ports) for the transfer tests and
sends the reference requests with the real curl command, so the tests can
compare what our code sends with what curl sends."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "fixtures"))
from http_fixture import HttpFixture, free_port  # noqa: E402

BODY = "lesson=42&name=Ada%20L&note=a+b"
HEADER = "X-Vane-Check: 1"
COOKIE = "session=abc123; lang=en"
FORM_DIRECTORY = "lessons/7"
FORM_NAME = "report.bin"


def _curl(*args):
    subprocess.run(["curl", "-s", "-o", "/dev/null", "--max-time", "10"] + list(args), check=True)


def prepare(fixture_dir):
    fixture = HttpFixture(os.path.join(fixture_dir, "requests.log"), lifetime_s=110,
                          max_requests=20000, ports=2)
    fixture.route("/file/hello.txt", body=b"hello from the fixture\n")
    fixture.start()
    form_file = os.path.join(fixture_dir, "form.bin")
    with open(form_file, "wb") as f:
        f.write(b"\x00\x01binary\xff\r\n--not-a-boundary\r\n" + bytes(range(256)))
    _curl("-d", BODY, "-H", HEADER, "-b", COOKIE, fixture.url("/rec/curl-post"))
    _curl("-b", COOKIE, fixture.url("/rec/curl-get"))
    _curl("-F", "directory=" + FORM_DIRECTORY, "-F", "file=@%s;filename=%s" % (form_file, FORM_NAME),
          fixture.url("/form/curl"))
    return {"PORT": fixture.ports[0], "PORT2": fixture.ports[1], "CLOSED_PORT": free_port(),
            "BODY": BODY, "HEADER": HEADER, "COOKIE": COOKIE,
            "FORM_DIRECTORY": FORM_DIRECTORY, "FORM_NAME": FORM_NAME, "_state": fixture}


def cleanup(state):
    if state:
        state.stop()
