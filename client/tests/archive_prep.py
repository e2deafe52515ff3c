"""Archives for the extraction tests, made with the real tools (7zz, zip) and
Python's zipfile, and what `7zz x` makes of each good one on Linux.

Files in the fixture folder:
  <case>.arc        the archive (its name never tells the format)
  <case>.ref        for a good archive: one line per extracted folder ("D path")
                    and file ("F path sha256"), sorted, paths with "/"
The cases' names are exported as GOOD, BAD and HOSTILE (";"-separated)."""
import hashlib
import io
import os
import random
import shutil
import subprocess
import zipfile

GOOD = []
BAD = []
HOSTILE = []


def _run(args, cwd=None):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   env=dict(os.environ, LC_ALL="C.UTF-8"))


def _tree(root):
    """A small tree with several folders, an empty folder, an empty file, a
    non-ASCII name and a file larger than one solid block."""
    rnd = random.Random(26)
    os.makedirs(os.path.join(root, "docs", "empty"))
    os.makedirs(os.path.join(root, "bin"))
    os.makedirs(os.path.join(root, "\u00fcber \u8bfe"))
    with open(os.path.join(root, "docs", "readme.txt"), "w") as f:
        f.write("lesson tools\n" * 200)
    open(os.path.join(root, "docs", "empty.txt"), "wb").close()
    with open(os.path.join(root, "bin", "tool.exe"), "wb") as f:
        f.write(bytes(rnd.getrandbits(8) for _ in range(70000)) + b"\xe8\x00\x00\x00\x00" * 4000)
    with open(os.path.join(root, "\u00fcber \u8bfe", "na\u00efve.txt"), "w", encoding="utf-8") as f:
        f.write("\u00e9t\u00e9 " * 1000)
    with open(os.path.join(root, "big.bin"), "wb") as f:
        f.write(bytes(rnd.getrandbits(8) for _ in range(1536 * 1024)))


def _reference(archive, out_dir, name):
    dest = os.path.join(out_dir, "ref-" + name)
    _run(["7zz", "x", "-y", "-o" + dest, archive])
    lines = []
    for folder, dirs, files in os.walk(dest):
        for d in dirs:
            lines.append("D " + os.path.relpath(os.path.join(folder, d), dest))
        for f in files:
            path = os.path.join(folder, f)
            with open(path, "rb") as data:
                digest = hashlib.sha256(data.read()).hexdigest()
            lines.append("F %s %s" % (os.path.relpath(path, dest), digest))
    with open(os.path.join(out_dir, name + ".ref"), "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in sorted(lines)))
    shutil.rmtree(dest)


def _good(out_dir, name, make):
    archive = os.path.join(out_dir, name + ".arc")
    make(archive)
    _reference(archive, out_dir, name)
    GOOD.append(name)


class _Unseekable(io.RawIOBase):
    """A write-only stream: zipfile then writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def _zip_with_descriptors(src, archive):
    with open(archive, "wb") as raw, zipfile.ZipFile(_Unseekable(raw), "w", zipfile.ZIP_DEFLATED) as z:
        for folder, dirs, files in os.walk(src):
            for d in sorted(dirs):
                z.write(os.path.join(folder, d), os.path.relpath(os.path.join(folder, d), src) + "/")
            for f in sorted(files):
                z.write(os.path.join(folder, f), os.path.relpath(os.path.join(folder, f), src))


def _hostile_zip(archive, name, data=b"x", symlink_to=None):
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("fine.txt", b"fine")
        info = zipfile.ZipInfo(name)
        if symlink_to is not None:
            info.create_system = 3
            info.external_attr = (0o120777 << 16)
            data = symlink_to.encode()
        z.writestr(info, data)


def _zeros_zip(archive, size):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("zeros.bin", bytes(size))


def _many_zip(archive, count):
    with zipfile.ZipFile(archive, "w") as z:
        for i in range(count):
            z.writestr("f%03d.txt" % i, b"%d" % i)


def prepare(fixture_dir):
    src = os.path.join(fixture_dir, "src")
    _tree(src)
    inner = os.path.join(fixture_dir, "inner.zip")
    _run(["zip", "-q", "-r", inner, "docs"], cwd=src)

    def zip_tool(*options):
        return lambda a: _run(["zip", "-q", "-r"] + list(options) + [a, "."], cwd=src)

    def seven(*options):
        return lambda a: _run(["7zz", "a", "-bd"] + list(options) + [a + ".tmp", "."], cwd=src) or \
            os.rename(a + ".tmp", a)

    _good(fixture_dir, "zip_deflate", zip_tool())
    _good(fixture_dir, "zip_store", zip_tool("-0"))
    _good(fixture_dir, "zip_bzip2", zip_tool("-Z", "bzip2"))
    _good(fixture_dir, "zip_deflate64", seven("-tzip", "-mm=Deflate64"))
    _good(fixture_dir, "zip_by_7zz", seven("-tzip"))
    _good(fixture_dir, "zip_descriptors", lambda a: _zip_with_descriptors(src, a))
    _good(fixture_dir, "7z_lzma2_bcj", seven("-t7z", "-m0=BCJ", "-m1=LZMA2", "-ms=1m", "-mmt=2"))
    _good(fixture_dir, "7z_ppmd", seven("-t7z", "-m0=PPMd"))
    _good(fixture_dir, "zip_holding_zip", lambda a: _run(["zip", "-q", "-j", a, inner]))

    def bad(name, make):
        make(os.path.join(fixture_dir, name + ".arc"))
        BAD.append(name)

    def copy_of(good, edit):
        def make(a):
            with open(os.path.join(fixture_dir, good + ".arc"), "rb") as f:
                data = bytearray(f.read())
            with open(a, "wb") as f:
                f.write(edit(data))
        return make

    def flip_stored(data):
        # The second entry's stored bytes: its content appears once, as is.
        at = data.index(b"second entry body")
        data[at + 3] ^= 0x20
        return data

    def two_stored(a):
        with zipfile.ZipFile(a, "w", zipfile.ZIP_STORED) as z:
            z.writestr("first.txt", b"first entry body")
            z.writestr("sub/second.txt", b"second entry body")

    bad("plain_text", lambda a: open(a, "w").write("just some text, no archive\n" * 20))
    bad("zip_truncated", copy_of("zip_deflate", lambda d: d[:len(d) // 2]))
    bad("7z_truncated", copy_of("7z_lzma2_bcj", lambda d: d[:len(d) // 2]))
    good_crc = os.path.join(fixture_dir, "crc_source.zip")
    two_stored(good_crc)
    bad("zip_bad_crc", lambda a: open(a, "wb").write(flip_stored(bytearray(open(good_crc, "rb").read()))))
    bad("zip_password", seven("-tzip", "-psecret"))
    bad("7z_password", seven("-t7z", "-psecret"))
    bad("7z_password_headers", seven("-t7z", "-psecret", "-mhe=on"))

    def hostile(name, make):
        make(os.path.join(fixture_dir, name + ".arc"))
        HOSTILE.append(name)

    for i, entry in enumerate(["../evil", "..\\evil", "/abs", "C:/x", "\\\\host\\s\\x", "a:b", "CON", "nul.txt",
                               "x. ", "a\x01b", "sub/../../evil"]):
        hostile("zip_name_%d" % i, lambda a, e=entry: _hostile_zip(a, e))
    hostile("zip_unix_link", lambda a: _hostile_zip(a, "link", symlink_to="/etc/passwd"))
    links = os.path.join(fixture_dir, "links")
    os.makedirs(links)
    with open(os.path.join(links, "target.txt"), "w") as f:
        f.write("target\n")
    os.symlink("/etc/passwd", os.path.join(links, "outside"))
    hostile("zip_y_link", lambda a: _run(["zip", "-q", "-y", "-r", a, "."], cwd=links))
    hostile("7z_snl_link", lambda a: _run(["7zz", "a", "-bd", "-snl", a, "."], cwd=links))
    hostile("7z_absolute", lambda a: _run(["7zz", "a", "-bd", "-spf", a, os.path.join(links, "target.txt")]))
    hostile("zip_zeros", lambda a: _zeros_zip(a, 4 * 1024 * 1024))
    zeros = os.path.join(fixture_dir, "zeros.bin")
    with open(zeros, "wb") as f:
        f.write(bytes(4 * 1024 * 1024))
    hostile("7z_zeros", lambda a: _run(["7zz", "a", "-bd", a, zeros]))
    hostile("zip_many", lambda a: _many_zip(a, 20))
    return {"GOOD": ";".join(GOOD), "BAD": ";".join(BAD), "HOSTILE": ";".join(HOSTILE),
            "LIMIT_BYTES": 1024 * 1024, "LIMIT_ENTRIES": 10}
