#!/usr/bin/env python3
"""The class web API fixture's pages, seen with the real curl: the addresses
an accessClass answer gives load and show three distinct titles, at the
fixture's own origin when it is asked to name it and at the old fixed origin
(which nothing serves) by default; and the classroom fixture step writes a
deployment file that points at that origin for the API and the bridge.

    class_pages_test.py SOURCE_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", "tools", "fixtures"))
import class_api  # noqa: E402
import classroom_prep  # noqa: E402

PAGE_KEYS = (("web_url",), ("coding_page", "coding_url"), ("chatroom_url",))


def curl(*args):
    done = subprocess.run(["curl", "-s", "--max-time", "10", "-w", "\n%{http_code}"] + list(args),
                          capture_output=True, check=True)
    body, _, status = done.stdout.rpartition(b"\n")
    return int(status), body


def access_class(port, token="tok-A"):
    status, body = curl("-d", "token=" + token + "&timetable_id=42",
                        "http://127.0.0.1:%d/SmallClass/accessClass" % port)
    assert status == 200, body
    data = json.loads(body)["data"]
    addresses = []
    for keys in PAGE_KEYS:
        value = data
        for key in keys:
            value = value[key]
        addresses.append(value)
    return addresses


def title(html):
    found = re.search(rb"<title>(.*?)</title>", html)
    return found.group(1).decode("utf-8") if found else None


class ClassPages(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vane-pages-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start(self, **options):
        api = class_api.ClassApiFixture(os.path.join(self.dir, "requests.log"), lifetime_s=60, **options)
        api.start()
        self.addCleanup(api.stop)
        return api

    def test_own_origin_pages_load_with_distinct_titles(self):
        api = self.start(page_origin=class_api.OWN_ORIGIN)
        origin = "http://127.0.0.1:%d" % api.ports[0]
        self.assertEqual(api.page_origin, origin)
        addresses = access_class(api.ports[0])
        self.assertEqual(addresses, [origin + "/lesson", origin + "/code", origin + "/chat"])
        titles = []
        for address in addresses:
            status, body = curl(address)
            self.assertEqual(status, 200, address)
            titles.append(title(body))
        self.assertEqual(titles, ["Vane lesson page", "Vane coding page", "Vane chat page"])
        # Every page fetch is in the request log, as the API requests are.
        with open(os.path.join(self.dir, "requests.log")) as f:
            fetched = [line.split("\t")[3] for line in f if line.split("\t")[2] == "GET"]
        self.assertEqual(fetched, ["/lesson", "/code", "/chat"])

    def test_default_answers_keep_the_fixed_origin(self):
        api = self.start()
        self.assertEqual(access_class(api.ports[0]), [class_api.HOST + "/lesson", class_api.HOST + "/code",
                                                      class_api.HOST + "/chat"])
        # The pages are there all the same, and an unknown page is not.
        self.assertEqual(title(curl(api.url("/chat"))[1]), "Vane chat page")
        self.assertEqual(curl(api.url("/nothing"))[0], 404)

    def test_an_origin_given_as_text_is_named(self):
        api = self.start(page_origin="http://pages.invalid:81")
        self.assertEqual(access_class(api.ports[0], "tok-T")[2], "http://pages.invalid:81/chat")

    def test_classroom_step_points_api_and_bridge_at_the_fixture(self):
        values = classroom_prep.prepare(self.dir, lifetime_s=60)
        self.addCleanup(classroom_prep.cleanup, values.pop("_state"))
        origin = "http://127.0.0.1:%d" % values["API_PORT"]
        self.assertEqual(values["PAGE_ORIGIN"], origin)
        with open(os.path.join(self.dir, "deploy.ini"), "rb") as f:
            text = f.read().decode("utf-8")
        self.assertEqual(text, "[classroom]\r\nweb_api_base = %s\r\n[browser]\r\nbridge_origins = %s\r\n"
                         % (origin, origin))
        addresses = access_class(values["API_PORT"])
        self.assertTrue(all(a.startswith(origin + "/") for a in addresses), addresses)
        self.assertEqual(title(curl(addresses[0])[1]), "Vane lesson page")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
