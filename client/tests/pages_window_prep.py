"""Starts an HTTPS server for the pages window tests: the class web API
(leaveClass is what closing a class's pages sends), small tab pages under
/pop/tab/NAME, and /pop/two, a lesson page whose one script calls openPages
twice with two different page lists (the first a class's)."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from class_api import add_class_routes  # noqa: E402
from client_api import https_context  # noqa: E402
from http_fixture import HttpFixture  # noqa: E402

TABS = ("a1", "a2", "b1", "b2", "b3", "c1", "r1", "r2")
HTML = {"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store"}


def page(title, script=""):
    return ("<html><head><title>%s</title></head><body>%s<script>%s</script></body></html>"
            % (title, title, script)).encode("utf-8")


def pages_text(base, names, extra):
    pages = [{"name": name.upper(), "showType": 0, "isDefault": 0, "webId": 100 + i,
              "url": "%s/pop/tab/%s" % (base, name)} for i, name in enumerate(names)]
    return json.dumps(dict(extra, pages=pages), separators=(",", ":"))


def prepare(fixture_dir):
    http = HttpFixture(os.path.join(fixture_dir, "requests.log"), lifetime_s=280, max_requests=5000,
                       ssl_context=https_context(fixture_dir))
    add_class_routes(http)
    for name in TABS:
        http.route("/pop/tab/" + name, body=page("Tab " + name), headers=HTML)
    port = http.start()
    base = "https://localhost:%d" % port
    first = pages_text(base, ("a1", "a2"), {"isclass": "1", "classinfo": {"token": "t", "timetable_id": "12"}})
    second = pages_text(base, ("b1", "b2", "b3"), {"isclass": 0})
    script = "window.openPages(%s); window.openPages(%s);" % (json.dumps(first), json.dumps(second))
    http.route("/pop/two", body=page("Two", script), headers=HTML)
    return {"BASE": base, "_state": http}


def cleanup(state):
    if state:
        state.stop()
