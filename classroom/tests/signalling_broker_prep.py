"""Starts the broker for the classroom signalling test: the teacher (1001) and
two students (2001, 2002) log in with their uid's decimal text and a token."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from mqtt_broker import cleanup_broker, prepare_broker  # noqa: E402

USERS = {"1001": "tok-1001", "2001": "tok-2001", "2002": "tok-2002"}


def prepare(fixture_dir):
    return prepare_broker(fixture_dir, USERS, lifetime_s=230)


def cleanup(broker):
    cleanup_broker(broker)
