"""Starts the class web API fixture for the login logic's tests; the test
reads its port from VANE_FIXTURE_PORT and scripts each answer through the
token it sends (see tools/fixtures/class_api.py)."""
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
