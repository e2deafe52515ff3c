"""The host's network hardware addresses (from /sys/class/net), in the form the
machine information gives them: upper-case hexadecimal bytes without leading
zeros, joined by "-"."""
import glob


def prepare(fixture_dir):
    macs = []
    for path in sorted(glob.glob("/sys/class/net/*/address")):
        with open(path) as f:
            address = f.read().strip()
        parts = address.split(":")
        if len(parts) == 6 and address != "00:00:00:00:00:00":
            macs.append("-".join("%X" % int(b, 16) for b in parts))
    return {"HOST_MACS": ",".join(macs)}
