"""Starts the broker for the messaging tests with the identities they use and
measures nothing: the tests compare what arrives across processes."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "fixtures"))
from mqtt_broker import MqttBroker  # noqa: E402

USERS = {"alice": "tok-alice", "bob": "tok-bob", "mallory": "tok-mallory"}


def prepare(fixture_dir):
    broker = MqttBroker(fixture_dir, USERS, lifetime_s=170)
    broker.start()
    values = broker.values()
    values["_state"] = broker
    return values


def cleanup(broker):
    if broker:
        broker.stop()
