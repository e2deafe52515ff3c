"""Reference data from Python and the host's tools: UTF-8 encodings, HTTP dates
(email.utils.formatdate) and file modification times (stat -c %Y)."""
import email.utils
import os
import random
import subprocess

# name, text; lone surrogates become U+FFFD, the system's default replacement.
WIDE_TEXTS = [
    ("ascii", "Hello, world! 0123"),
    ("latin", "Gr\u00fc\u00dfe, na\u00efve caf\u00e9"),
    ("cjk", "\u4e2d\u6587\u6d4b\u8bd5\u3001\u65e5\u672c\u8a9e"),
    ("emoji", "\U0001F600 ok \U0001F389\U00010348"),
    ("mixed", "a\u00e9\u4e2d\U0001F600z"),
    ("lone_high", "a\ud800b"),
    ("lone_low", "\udc00x"),
    ("swapped_pair", "\udc00\ud800"),
]
# name, bytes that are not valid UTF-8 (each bad sequence is one replacement).
BAD_UTF8 = [("cut_two_byte", b"\xc3("), ("stray_byte", b"a\xffb")]

DATES = [0, 951782400, 2147483647, 2147483648, 4107542399, 4107542400, 253402300799]

MTIMES_NS = {"past": 1234567890_750000000, "y2100": 4102444800_000000000}


def replaced(text):
    return "".join("\ufffd" if 0xD800 <= ord(c) <= 0xDFFF else c for c in text)


def write_texts(fixture_dir):
    with open(os.path.join(fixture_dir, "utf8.txt"), "w") as f:
        for name, text in WIDE_TEXTS:
            utf16 = text.encode("utf-16-le", "surrogatepass").hex()
            utf8 = replaced(text).encode("utf-8").hex()
            kind = "wide" if replaced(text) == text else "lossy"
            f.write("%s %s %s %s\n" % (kind, name, utf16, utf8))
        for name, data in BAD_UTF8:
            utf16 = data.decode("utf-8", "replace").encode("utf-16-le").hex()
            f.write("bytes %s %s %s\n" % (name, utf16, data.hex()))


def write_dates(fixture_dir):
    rng = random.Random()
    times = DATES + [rng.randrange(0, 1 << 33) for _ in range(20)]
    with open(os.path.join(fixture_dir, "dates.txt"), "w") as f:
        for t in times:
            f.write("%d\t%s\n" % (t, email.utils.formatdate(t, usegmt=True)))


def write_mtimes(fixture_dir):
    values = {}
    for name, ns in list(MTIMES_NS.items()) + [("now", None)]:
        path = os.path.join(fixture_dir, "mtime_%s.txt" % name)
        with open(path, "w") as f:
            f.write(name)
        if ns is not None:
            os.utime(path, ns=(ns, ns))
        out = subprocess.run(["stat", "-c", "%Y", path], check=True, capture_output=True, text=True)
        values["MTIME_" + name] = out.stdout.strip()
    return values


def prepare(fixture_dir):
    write_texts(fixture_dir)
    write_dates(fixture_dir)
    return write_mtimes(fixture_dir)
