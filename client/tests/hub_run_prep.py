"""Starts the client web API fixture over HTTPS for the whole run of Hubvane:
getConfig answers with the lesson page as the home page, and the lesson page
calls openLive with the class (and once more a few seconds later)."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from client_api import ClientApiFixture, https_context  # noqa: E402


def prepare(fixture_dir):
    seen = os.path.join(fixture_dir, "getconfig_seen.jsonl")
    api = ClientApiFixture(os.path.join(fixture_dir, "requests.log"), seen, {"": None},
                           ssl_context=https_context(fixture_dir), lifetime_s=580, second_call_ms=4000)
    api.start()
    home = {"code": 0, "data": {"homeUrl": api.base() + "/hub/lesson"}}
    api.answers[""] = (200, json.dumps(home).encode("utf-8"))
    return {"BASE": api.base(), "_state": api}


def cleanup(state):
    if state:
        state.stop()
