"""Serves a whole run of Hubvane's software installer over HTTPS: the client
web API fixture answers getConfig with a blank home page, its installation
page installs a zip item (made here with Python's zipfile) and an exe item
(the fake installer signed with osslsigncode under a code-signing
certificate of the run's test CA), both with their SHA-256 digests, and
reports the four statuses to the fixture by itself. The fake installer is
found beside the test program (the last argument of the test command)."""
import hashlib
import json
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "fixtures"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from client_api import ClientApiFixture, add_install_page, https_context  # noqa: E402
import signing  # noqa: E402

# The archive's entries; the test compares the extracted files with them.
ZIP_FILES = {"readme.txt": b"tool readme\r\n", "bin/tool.cfg": b"x=1\n" * 100, "bin/empty.dat": b""}


def prepare(fixture_dir):
    archive = os.path.join(fixture_dir, "tool.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in ZIP_FILES.items():
            z.writestr(name, data)
    program = os.path.join(os.path.dirname(os.path.abspath(sys.argv[-1])), "vane_fake_installer.exe")
    signed = os.path.join(fixture_dir, "setup.exe")
    signing.sign(signing.make_signers(fixture_dir)["trusted"], program, signed)
    blobs = {name: open(os.path.join(fixture_dir, name), "rb").read() for name in ("tool.zip", "setup.exe")}

    api = ClientApiFixture(os.path.join(fixture_dir, "requests.log"), os.path.join(fixture_dir, "seen.jsonl"),
                           {"": None}, ssl_context=https_context(fixture_dir), lifetime_s=580)
    for name, data in blobs.items():
        api.http.route("/files/" + name, body=data, headers={"Content-Type": "application/octet-stream"})
    api.http.route("/hub/blank", body=b"<html><head><title>Home</title></head><body></body></html>",
                   headers={"Content-Type": "text/html; charset=utf-8"})
    case = os.path.join(fixture_dir, "install_case.json")
    add_install_page(api.http, case, os.path.join(fixture_dir, "install_report.jsonl"))
    api.start()
    base = api.base()
    api.answers[""] = (200, json.dumps({"code": 0, "data": {"homeUrl": base + "/hub/blank"}}).encode("utf-8"))
    items = {"items": [
        {"type": "zip", "name": "Tool", "version": "1.0", "displayname": "Tool", "syncinstall": 1,
         "filedownloadUrl": base + "/files/tool.zip", "filename": "tool.zip",
         "sha256": hashlib.sha256(blobs["tool.zip"]).hexdigest(), "installdir": "{Temp}vane_tools\\tool"},
        {"type": "exe", "name": "Setup", "version": "2.0", "displayname": "Setup", "syncinstall": 1,
         "filedownloadUrl": base + "/files/setup.exe", "filename": "setup.exe", "installparam": "/quiet --mode=all",
         "sha256": hashlib.sha256(blobs["setup.exe"]).hexdigest().upper()},
    ]}
    with open(case, "w", encoding="utf-8") as f:
        json.dump({"case": "hub", "calls": [json.dumps(items)], "report_after": 4}, f)
    return {"BASE": base, "_state": api}


def cleanup(state):
    if state:
        state.stop()
