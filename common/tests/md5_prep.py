"""Random files of sizes around MD5's 64-byte block and the 1024-byte read
block, with their digests from the host's md5sum."""
import os
import subprocess

SIZES = [1, 55, 56, 63, 64, 65, 1023, 1024, 1025, 1048576]


def prepare(fixture_dir):
    values = {"SIZES": ",".join(str(size) for size in SIZES)}
    for size in SIZES:
        path = os.path.join(fixture_dir, "random_%d.bin" % size)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        out = subprocess.run(["md5sum", path], check=True, capture_output=True, text=True).stdout
        values["MD5_%d" % size] = out.split()[0].upper()
    return values
