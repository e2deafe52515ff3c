"""The signed request of face provider 1, computed with the host's tools: the
base64 command, `openssl dgst` for MD5 and HMAC-SHA1, and `date` for the HTTP
date texts."""
import os
import subprocess

SECRET = "s3cr3t/+=\u00e9key"
PATH = "/face/d\u00e9tect"
# seconds since 1970: leap day, end of a year, a date far ahead
SECONDS = [1700000005, 951782400, 1704067199, 4102444800, 0]


def run(args, data=None):
    return subprocess.run(args, input=data, check=True, capture_output=True).stdout


def prepare(fixture_dir):
    image = os.urandom(1000)
    with open(os.path.join(fixture_dir, "image.bin"), "wb") as f:
        f.write(image)
    b64 = run(["base64", "-w0"], image).decode()
    body = '{\n   "content" : "%s",\n   "type" : 1\n}\n' % b64
    with open(os.path.join(fixture_dir, "body.txt"), "wb") as f:
        f.write(body.encode())
    md5 = run(["openssl", "base64", "-A"], run(["openssl", "dgst", "-md5", "-binary"], body.encode())).decode()
    dates = [run(["date", "-u", "-d", "@%d" % s, "+%a, %d %b %Y %H:%M:%S GMT"],
                 None).decode().strip() for s in SECONDS]
    # LC_ALL=C for English names
    dates = [subprocess.run(["date", "-u", "-d", "@%d" % s, "+%a, %d %b %Y %H:%M:%S GMT"],
                            env={"LC_ALL": "C", "PATH": os.environ["PATH"]}, check=True,
                            capture_output=True, text=True).stdout.strip() for s in SECONDS]
    sts = "POST\napplication/json\n%s\napplication/json\n%s\n%s" % (md5, dates[0], PATH)
    sig = run(["openssl", "base64", "-A"],
              run(["openssl", "dgst", "-sha1", "-hmac", SECRET, "-binary"], sts.encode())).decode()
    # Non-ASCII texts travel as UTF-8 files: Windows programs see the
    # environment in their ANSI code page.
    for name, text in (("sts.txt", sts), ("secret.txt", SECRET), ("path.txt", PATH)):
        with open(os.path.join(fixture_dir, name), "wb") as f:
            f.write(text.encode())
    return {"B64": b64, "MD5": md5, "SIG": sig,
            "SECONDS": ",".join(str(s) for s in SECONDS), "DATES": "|".join(dates)}
