"""The host's network hardware addresses (ip -o link), in the form the
machine information gives them: upper-case hexadecimal bytes without leading
zeros, joined by "-"."""
import re
import subprocess


def prepare(fixture_dir):
    out = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True).stdout
    macs = []
    for line in out.splitlines():
        match = re.search(r"link/ether ([0-9a-f:]{17})", line)
        if match:
            macs.append("-".join("%X" % int(b, 16) for b in match.group(1).split(":")))
    return {"HOST_MACS": ",".join(macs)}
