"""The item files for the item dialogs' tests, served over HTTPS by a server
with a certificate of the run's test CA and over plain http by a second one:
the archives of the extraction tests (archive_prep.py: good ones with their
`7zz x` reference, damaged, locked and hostile ones), the fake installer
signed and unsigned (trust_prep.py), and scripts. Exports both servers'
bases, the case lists and the SHA-256 (sha256sum) of the files the digest
rows use."""
import os
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "fixtures"))
import archive_prep  # noqa: E402
import trust_prep  # noqa: E402
from client_api import https_context  # noqa: E402
from item_files import ItemFileServer  # noqa: E402

# Prints an ASCII line, then itself with its non-ASCII comment (UTF-8, as
# written: Wine's cmd turns what echo prints into the ANSI code page), and
# fails with 3.
SCRIPT = "@echo off\r\n:: \u00fcber \u8bfe text\r\necho plain ascii line\r\ntype \"%~f0\"\r\nexit /b 3\r\n"
# Runs only itself: the executable beside it must not run.
SCRIPT_ONLY = "@echo off\r\necho script ran\r\n"


def _sha256(path):
    return subprocess.run(["sha256sum", path], check=True, stdout=subprocess.PIPE).stdout.split()[0].decode()


def prepare(fixture_dir):
    files = os.path.join(fixture_dir, "files")
    archives = os.path.join(files, "arc")
    signed = os.path.join(files, "signed")
    os.makedirs(archives)
    os.makedirs(signed)
    values = {}
    values.update(archive_prep.prepare(archives))
    values.update(trust_prep.prepare(signed))
    # A destination above the Startup folder: an entry aims into it.
    with zipfile.ZipFile(os.path.join(archives, "into_startup.arc"), "w") as z:
        z.writestr("fine.txt", b"fine")
        z.writestr("Startup/evil.txt", b"evil")
    with open(os.path.join(files, "hello.bat"), "wb") as f:
        f.write(SCRIPT.encode("utf-8"))
    with open(os.path.join(files, "only.bat"), "wb") as f:
        f.write(SCRIPT_ONLY.encode("utf-8"))
    https = ItemFileServer(files, os.path.join(fixture_dir, "requests.log"), lifetime_s=590, hold_s=30,
                           ssl_context=https_context(fixture_dir, stem="items_server"))
    http = ItemFileServer(files, os.path.join(fixture_dir, "requests.log"), lifetime_s=590, hold_s=30)
    https.start()
    http.start()
    values.update({
        "BASE": "https://localhost:%d" % https.ports[0],
        "HTTP_BASE": "http://localhost:%d" % http.ports[0],
        "ZIP_SHA256": _sha256(os.path.join(archives, "zip_deflate.arc")),
        "_state": (https, http),
    })
    return values


def cleanup(state):
    for server in state or ():
        server.stop()
