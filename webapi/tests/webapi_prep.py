"""Starts the class web API fixture on one port for the web API core's test."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from class_api import ClassApiFixture  # noqa: E402


def prepare(fixture_dir):
    api = ClassApiFixture(os.path.join(fixture_dir, "requests.log"), lifetime_s=170, ports=1)
    api.start()
    return {"PORT": api.ports[0], "_state": api}


def cleanup(api):
    if api:
        api.stop()
