"""Two 200 MB archive items for the item dialogs' benchmark, a 7z (LZMA2)
and a zip (Deflate), each over mostly incompressible data, served over HTTPS
on loopback; and the same work on Linux timed here in the same run: curl of
the file, sha256sum of it and `7zz x` into a fresh folder."""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "fixtures"))
import testca  # noqa: E402
from client_api import https_context  # noqa: E402
from item_files import ItemFileServer  # noqa: E402

MB = 1024 * 1024


def _run(args, cwd=None):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _linux_ms(base, name, work):
    target = os.path.join(work, name)
    out = os.path.join(work, name + ".out")
    start = time.monotonic()
    _run(["curl", "-sS", "--fail", "--cacert", os.path.join(testca.ca_dir(), "ca.pem"), "-o", target,
          base + "/files/" + name])
    _run(["sha256sum", target])
    _run(["7zz", "x", "-y", "-bd", "-o" + out, target])
    elapsed = int((time.monotonic() - start) * 1000)
    shutil.rmtree(out)
    os.remove(target)
    return elapsed


def prepare(fixture_dir):
    src = os.path.join(fixture_dir, "src")
    files = os.path.join(fixture_dir, "files")
    os.makedirs(os.path.join(src, "docs"))
    os.makedirs(files)
    for i in range(4):
        with open(os.path.join(src, "part%d.bin" % i), "wb") as f:
            f.write(os.urandom(50 * MB))
    with open(os.path.join(src, "docs", "readme.txt"), "w") as f:
        f.write("lesson tools\n" * 10000)
    _run(["7zz", "a", "-bd", "-t7z", "-m0=LZMA2", "-mx=1", "-mmt=2", os.path.join(files, "bench.7z"), "."], cwd=src)
    _run(["zip", "-q", "-r", "-1", os.path.join(files, "bench.zip"), "."], cwd=src)
    shutil.rmtree(src)
    server = ItemFileServer(files, os.path.join(fixture_dir, "requests.log"), lifetime_s=590,
                            ssl_context=https_context(fixture_dir, stem="bench_server"))
    server.start()
    base = "https://localhost:%d" % server.ports[0]
    work = os.path.join(fixture_dir, "linux")
    os.makedirs(work)
    return {"BASE": base, "LINUX_7Z_MS": _linux_ms(base, "bench.7z", work),
            "LINUX_ZIP_MS": _linux_ms(base, "bench.zip", work), "_state": server}


def cleanup(state):
    if state:
        state.stop()
