"""Starts the broker for the helper's end-to-end test with the identities the
helper and its observer join as: "rtc-<uid>", the password being the uid's
token."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from mqtt_broker import cleanup_broker, prepare_broker  # noqa: E402

USERS = {"rtc-%d" % uid: "tok-%d" % uid for uid in (2001, 2002, 3000000007)}


def prepare(fixture_dir):
    return prepare_broker(fixture_dir, USERS, lifetime_s=280)


def cleanup(broker):
    cleanup_broker(broker)
