"""Starts what a day of classes in one Hubvane needs: the broker with the
class's identities, and one HTTPS server that answers getConfig with the
lesson page as the home page, serves that page (it makes each call that the
test writes to the file "call.json" in the fixture folder, see
client_api.ClientApiFixture's call_file) and serves the class web API and
the class's pages at its own origin."""
import json
import os
import secrets
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from class_api import add_class_routes  # noqa: E402
from classroom_prep import broker_users  # noqa: E402
from client_api import ClientApiFixture, https_context  # noqa: E402
from mqtt_broker import cleanup_broker, prepare_broker  # noqa: E402

LIFETIME_S = 1190


def prepare(fixture_dir):
    values = prepare_broker(fixture_dir, broker_users(secrets.token_hex(8)), lifetime_s=LIFETIME_S)
    broker = values.pop("_state", None)
    try:
        api = ClientApiFixture(os.path.join(fixture_dir, "requests.log"),
                               os.path.join(fixture_dir, "getconfig_seen.jsonl"), {"": None},
                               ssl_context=https_context(fixture_dir), lifetime_s=LIFETIME_S,
                               call_file=os.path.join(fixture_dir, "call.json"))
        api.http.max_requests = 20000
        classes = add_class_routes(api.http)
        api.start()
    except Exception:
        cleanup_broker(broker)
        raise
    classes.set_page_origin(api.base())
    api.answers[""] = (200, json.dumps({"code": 0, "data": {"homeUrl": api.base() + "/hub/lesson"}}).encode())
    values["BASE"] = api.base()
    values["_state"] = (broker, api)
    return values


def cleanup(state):
    if not state:
        return
    broker, api = state
    api.stop()
    cleanup_broker(broker)
