"""Starts the broker for the video tiles' screen test with the identities
"rtc-<uid>" that join the class's channel: the teacher's own stream (its
channel key from the sample class) and three students' cameras."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from mqtt_broker import cleanup_broker, prepare_broker  # noqa: E402

USERS = {"rtc-5001": "k-5001"}
USERS.update({"rtc-%d" % uid: "tok-%d" % uid for uid in (6001, 6101, 6201)})


def prepare(fixture_dir):
    return prepare_broker(fixture_dir, USERS, lifetime_s=170)


def cleanup(broker):
    cleanup_broker(broker)
