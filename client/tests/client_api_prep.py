"""Starts the client web API fixture over HTTPS for the getConfig test: the
answer table below and the class web API on one server with a certificate of
the run's test CA, the same table on a server whose certificate signs
itself, and a port where nothing listens."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from class_api import add_class_routes  # noqa: E402
from client_api import ClientApiFixture, https_context  # noqa: E402
from http_fixture import free_port  # noqa: E402


def _json(answer, status=200):
    return status, json.dumps(answer).encode("utf-8")


ANSWERS = {
    "": _json({"code": 0, "data": {
        "homeUrl": "https://localhost/hub/lesson",
        "versionUpdate": {"updateStatus": 1, "updateType": 1, "platform": "windows", "version": "9.0.0.0",
                          "updateTip": "new", "url": "https://localhost/up.exe", "MD5": "0A1B"}}}),
    # Judged by its JSON, whatever the status.
    "err500": _json({"code": 0, "data": {"homeUrl": "https://localhost/err500"}}, 500),
    "code1": _json({"code": 1, "message": "no", "data": {"homeUrl": "https://localhost/code1"}}),
    "nojson": (200, b"<html>service busy</html>"),
    "close": None,
}


def prepare(fixture_dir):
    seen = os.path.join(fixture_dir, "getconfig_seen.jsonl")
    api = ClientApiFixture(os.path.join(fixture_dir, "requests.log"), seen, ANSWERS,
                           ssl_context=https_context(fixture_dir), lifetime_s=170)
    add_class_routes(api.http)
    api.start()
    untrusted = ClientApiFixture(os.path.join(fixture_dir, "untrusted.log"),
                                 os.path.join(fixture_dir, "untrusted_seen.jsonl"), ANSWERS,
                                 ssl_context=https_context(fixture_dir, self_signed=True), lifetime_s=170)
    untrusted.start()
    return {"BASE": api.base(), "UNTRUSTED_BASE": untrusted.base(),
            "DEAD_BASE": "https://localhost:%d" % free_port(), "_state": (api, untrusted)}


def cleanup(state):
    for api in state or ():
        api.stop()
