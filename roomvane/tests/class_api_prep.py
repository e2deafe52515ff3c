"""Starts the class web API fixture (two ports) for the web API tests and
sends the reference form of every request with the real curl command to the
second port, so the test can compare our bodies byte for byte with curl's.
curl escapes with its own rule (letters, digits and "-._~" stay, the rest
%XX), which agrees with ours for the values below: none holds a blank or one
of "!=()"."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from class_api import PATHS, ClassApiFixture  # noqa: E402
from http_fixture import free_port  # noqa: E402

MACID = "00:1A:2B:3C:4D:5E"
VERSION = "5.2.0.12"
TOKEN = "tok-A/\u00e9~x"  # a slash, a non-ASCII letter and a tilde
TIMETABLE_ID = "42"


def prepare(fixture_dir):
    api = ClassApiFixture(os.path.join(fixture_dir, "requests.log"), lifetime_s=170, ports=2)
    api.start()
    try:
        for path in PATHS:
            subprocess.run(["curl", "-s", "-o", "/dev/null", "--max-time", "10",
                            "-H", "Content-Type: application/x-www-form-urlencoded;",
                            "--data-urlencode", "platform=windows", "--data-urlencode", "macid=" + MACID,
                            "--data-urlencode", "version=" + VERSION, "--data-urlencode", "token=" + TOKEN,
                            "-d", "timetable_id=" + TIMETABLE_ID, api.url(path, 1)], check=True)
    except Exception:
        api.stop()
        raise
    return {"PORT": api.ports[0], "PORT2": api.ports[1], "CLOSED_PORT": free_port(), "_state": api}


def cleanup(api):
    if api:
        api.stop()
