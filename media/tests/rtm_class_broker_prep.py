"""Starts the broker for the classroom messaging tests: the class members log
in with their uid's decimal text and their token."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from mqtt_broker import cleanup_broker, prepare_broker  # noqa: E402

USERS = {"1001": "tok-1001", "1002": "tok-1002", "1003": "tok-1003"}


def prepare(fixture_dir):
    return prepare_broker(fixture_dir, USERS, lifetime_s=230)


def cleanup(broker):
    cleanup_broker(broker)
