"""Starts the broker for the messaging tests with the identities they use and
measures nothing: the tests compare what arrives across processes."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "fixtures"))
from mqtt_broker import cleanup_broker, prepare_broker  # noqa: E402

USERS = {"alice": "tok-alice", "bob": "tok-bob", "mallory": "tok-mallory"}


def prepare(fixture_dir):
    return prepare_broker(fixture_dir, USERS, lifetime_s=170)


def cleanup(broker):
    cleanup_broker(broker)
