"""Starts the client web API fixture over HTTPS for a whole run of Hubvane
with a forced update: getConfig offers the fake installer, signed in this
step by the trusted publisher of the run's test CA, with its MD5 from
`openssl dgst -md5`; the home page is empty. Exports the publisher's SHA-256
thumbprint. The fake installer is found beside the test program (the last
argument of the test command)."""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "fixtures"))
import signing  # noqa: E402
from client_api import ClientApiFixture, https_context  # noqa: E402


def prepare(fixture_dir):
    program = os.path.join(os.path.dirname(os.path.abspath(sys.argv[-1])), "vane_fake_installer.exe")
    unsigned = os.path.join(fixture_dir, "unsigned.exe")
    shutil.copyfile(program, unsigned)
    signer = signing.make_signers(fixture_dir)["trusted"]
    updater = os.path.join(fixture_dir, "updater.exe")
    signing.sign(signer, unsigned, updater)
    md5 = subprocess.run(["openssl", "dgst", "-md5", "-r", updater], check=True,
                         stdout=subprocess.PIPE).stdout.split()[0].decode()

    api = ClientApiFixture(os.path.join(fixture_dir, "requests.log"),
                           os.path.join(fixture_dir, "getconfig_seen.jsonl"), {"": None},
                           ssl_context=https_context(fixture_dir), lifetime_s=580)
    api.http.route("/up/updater.exe", body=open(updater, "rb").read())
    api.start()
    offer = {"code": 0, "data": {
        "homeUrl": api.base() + "/empty",
        "versionUpdate": {"updateStatus": 1, "updateType": 2, "platform": "windows", "version": "9.0.0.0",
                          "updateTip": "", "url": api.base() + "/up/updater.exe", "MD5": md5}}}
    api.answers[""] = (200, json.dumps(offer).encode("utf-8"))
    return {"BASE": api.base(), "TRUSTED_SHA256": signer.thumbprint, "_state": api}


def cleanup(state):
    if state:
        state.stop()
