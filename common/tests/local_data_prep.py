"""Reference files for the local data format, made with the host's openssl:
each text zero-padded to the next whole block (a full block of zeros when the
length is already a multiple of 16) and encrypted with AES-128-ECB under the
local-data key. After the test, the settings file it saved is decrypted with
openssl again and must be the exact JSON text of the defaults."""
import json
import os
import subprocess

DEFAULT_CONFIG = ('{"ver":"1.0","devicechecked":false,"speakerdev":"","macphonedev":"",'
                  '"cameradev":"","cameradev2":"","videoRenderType":0,"webglCompatible":false,'
                  '"diableMediaFoundationVideoCapture":false,"lastUpdateFile":"",'
                  '"clearCacheNextStart":false}')

# name, UTF-8 text
TEXTS = [
    ("empty", b""),
    ("len15", b"x" * 15),
    ("len16", b"y" * 16),
    ("len33", b"{\"k\":\"" + b"z" * 26 + b"\"}"),
    ("config_default", DEFAULT_CONFIG.encode()),
    ("unicode", '{"lastUpdateFile":"C:\\\\\u4e0b\u8f7d\\\\\U0001F600.exe","cameradev":"cam"}'.encode()),
]


def key_hex():
    return os.environ["VANE_LOCAL_DATA_KEY_HEX"]


def openssl(args, data):
    return subprocess.run(["openssl", "enc", "-aes-128-ecb", "-nopad", "-K", key_hex()] + args,
                          input=data, check=True, capture_output=True).stdout


def prepare(fixture_dir):
    for name, text in TEXTS:
        padded = text + b"\0" * (16 - len(text) % 16)
        with open(os.path.join(fixture_dir, name + ".txt"), "wb") as f:
            f.write(text)
        with open(os.path.join(fixture_dir, name + ".dat"), "wb") as f:
            f.write(openssl(["-e"], padded))
    return {"KEY_HEX": key_hex(), "_state": fixture_dir}


def cleanup(fixture_dir):
    # The test leaves the settings file it saved with all defaults here.
    path = os.path.join(fixture_dir, "saved", "config.dat")
    with open(path, "rb") as f:
        plain = openssl(["-d"], f.read())
    text = plain.rstrip(b"\0")
    if text != DEFAULT_CONFIG.encode() or len(plain) - len(text) not in range(1, 17):
        raise SystemExit("config.dat does not decrypt to the default settings text: %r" % plain)
    subprocess.run(["python3", "-m", "json.tool"], input=text, check=True, capture_output=True)
    json.loads(text)
