"""The update server for the update dialog's tests: copies of the fake
installer signed by the trusted publisher, by another publisher of the run's
test CA, self-signed, unsigned, and the trusted copy changed after signing,
served over HTTPS with their MD5 digests from `openssl dgst -md5`; a second
server whose stalls end after a few seconds. Exports the trusted publisher's
SHA-256 thumbprint. The fake installer is found beside the test program (the
last argument of the test command)."""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "fixtures"))
import signing  # noqa: E402
from client_api import https_context  # noqa: E402
from http_fixture import HttpFixture  # noqa: E402


def _md5(path):
    out = subprocess.run(["openssl", "dgst", "-md5", "-r", path], check=True, stdout=subprocess.PIPE).stdout
    return out.split()[0].decode()


def prepare(fixture_dir):
    program = os.path.join(os.path.dirname(os.path.abspath(sys.argv[-1])), "vane_fake_installer.exe")
    files = {"unsigned": os.path.join(fixture_dir, "unsigned.exe")}
    shutil.copyfile(program, files["unsigned"])
    signers = signing.make_signers(fixture_dir)
    for name, signer in signers.items():
        files[name] = os.path.join(fixture_dir, name + ".exe")
        signing.sign(signer, files["unsigned"], files[name])
    files["tampered"] = os.path.join(fixture_dir, "tampered.exe")
    signing.tamper(files["trusted"], files["tampered"], os.path.getsize(files["unsigned"]) // 2)

    context = https_context(fixture_dir)
    server = HttpFixture(os.path.join(fixture_dir, "requests.log"), lifetime_s=280, hold_s=60,
                         ssl_context=context)
    values = {"TRUSTED_SHA256": signers["trusted"].thumbprint}
    for name, path in files.items():
        server.route("/up/%s.exe" % name, body=open(path, "rb").read())
        values["MD5_" + name.upper()] = _md5(path)
    server.start()
    short = HttpFixture(os.path.join(fixture_dir, "short.log"), lifetime_s=280, hold_s=3, ssl_context=context)
    short.start()
    # Clients under Wine reach the servers as "localhost" (see testca.py).
    values.update({"BASE": "https://localhost:%d" % server.ports[0],
                   "SHORT_BASE": "https://localhost:%d" % short.ports[0],
                   "_state": (server, short)})
    return values


def cleanup(state):
    for server in state or ():
        server.stop()
