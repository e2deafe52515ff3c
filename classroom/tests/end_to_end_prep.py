"""Starts the broker and the class web API for the classroom's multi-process
tests, and writes the deployment file that points the classroom at the API.

Broker identities (the password is the token the class API hands out):
  messaging   the class uid's decimal text, "r-<uid>"   (1001, 2001, 2002)
  audio/video "rtc-<auid>", "k-<auid>"                  (every auid of the class)
  "bench"     the benchmark's own round trip, a random password (BENCH_PASSWORD)
"""
import os
import secrets
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from class_api import USERS as CLASS_USERS, ClassApiFixture  # noqa: E402
from mqtt_broker import cleanup_broker, prepare_broker  # noqa: E402

LIFETIME_S = 590


def broker_users(bench_password):
    users = {"bench": bench_password}
    for user in CLASS_USERS.values():
        users[str(user["uid"])] = "r-%d" % user["uid"]
        for key in ("auid", "auid2", "auid3"):
            if user[key]:
                users["rtc-%d" % user[key]] = "k-%d" % user[key]
    return users


def prepare(fixture_dir, lifetime_s=LIFETIME_S):
    bench_password = secrets.token_hex(8)
    values = prepare_broker(fixture_dir, broker_users(bench_password), lifetime_s=lifetime_s)
    broker = values.get("_state")
    try:
        api = ClassApiFixture(os.path.join(fixture_dir, "requests.log"), lifetime_s=lifetime_s)
        api.start()
    except Exception:
        cleanup_broker(broker)
        raise
    with open(os.path.join(fixture_dir, "deploy.ini"), "w") as f:
        f.write("[classroom]\r\nweb_api_base = http://127.0.0.1:%d\r\n" % api.ports[0])
    values["_state"] = (broker, api)
    values["API_PORT"] = api.ports[0]
    values["BENCH_PASSWORD"] = bench_password
    return values


def cleanup(state):
    if not state:
        return
    broker, api = state
    api.stop()
    cleanup_broker(broker)
