"""Starts the broker for the audio/video tests with the identities "rtc-<uid>"
they join as (the password is the uid's token)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "fixtures"))
from mqtt_broker import MqttBroker  # noqa: E402

USERS = {"rtc-%d" % uid: "tok-%d" % uid for uid in (1001, 1002, 1003, 1004, 3000000000)}


def prepare(fixture_dir):
    broker = MqttBroker(fixture_dir, USERS, lifetime_s=170)
    broker.start()
    values = broker.values()
    values["_state"] = broker
    return values


def cleanup(broker):
    if broker:
        broker.stop()
