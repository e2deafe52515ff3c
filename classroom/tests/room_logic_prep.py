"""Starts the class web API fixture for the room-logic tests: starting the
class and asking for the user list go to it on loopback."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from class_api import ClassApiFixture  # noqa: E402


def prepare(fixture_dir):
    api = ClassApiFixture(os.path.join(fixture_dir, "requests.log"), lifetime_s=170)
    api.start()
    return {"PORT": api.ports[0], "_state": api}


def cleanup(api):
    if api:
        api.stop()
