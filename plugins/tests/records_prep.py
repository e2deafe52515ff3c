"""Installed plug-in lists ("plugins.dat") for the manager's table, made with
the host's openssl exactly as the programs store them: the UTF-8 JSON text
zero-padded to the next whole block (a full block of zeros when it is already
a multiple of 16) and encrypted with AES-128-ECB under the local-data key. The
hostile ones are the same container around bad content, or a bad container."""
import os
import subprocess


def key_hex():
    return os.environ["VANE_LOCAL_DATA_KEY_HEX"]


def encrypt(text, key=None):
    padded = text + b"\0" * (16 - len(text) % 16)
    return subprocess.run(["openssl", "enc", "-aes-128-ecb", "-nopad", "-K", key or key_hex()],
                          input=padded, check=True, capture_output=True).stdout


def records(items):
    return b'{"info":[' + b",".join(items) + b"]}"


def prepare(fixture_dir):
    many = [b'{"uid":%d,"name":"n%d","ver":"1","installPath":"C:\\\\p%d"}' % (i % 7 + 6, i, i)
            for i in range(10000)]
    many[5000] = b'{"uid":4,"name":"from 10000","ver":"9.9"}'
    nested = b'{"info":[' + b"[" * 2000 + b"]" * 2000 + b"]}"
    files = {
        "empty.dat": b"",
        "not_blocks.dat": encrypt(records([b'{"uid":1,"name":"x"}']))[:-1],
        "wrong_key.dat": encrypt(records([b'{"uid":1,"name":"x"}']), "00112233445566778899aabbccddeeff"),
        "not_json.dat": encrypt(b"this is not JSON {"),
        "info_object.dat": encrypt(b'{"info":{"uid":1,"name":"x"}}'),
        "other_case.dat": encrypt(b'{"INFO":[{"UID":1,"Name":"Code","VER":"1.85","installpath":"C:\\\\Code"}]}'),
        "duplicates.dat": encrypt(records([b'{"uid":2,"name":"first"}', b'{"uid":2,"name":"second"}'])),
        "uid_text.dat": encrypt(records([b'{"uid":"3","name":"text uid"}'])),
        "uid_huge.dat": encrypt(records([b'{"uid":1e12,"name":"huge"}', b'{"uid":-1e12,"name":"tiny"}'])),
        "many.dat": encrypt(records(many)),
        "nested.dat": encrypt(nested),
        "bad_utf8.dat": encrypt(records([b'{"uid":5,"name":"bad \xff\xfe\xc3","ver":"\xed\xa0\x80"}'])),
        "install_paths.dat": encrypt(records([
            b'{"uid":1,"name":"unc","installPath":"\\\\\\\\server\\\\share\\\\tool"}',
            b'{"uid":2,"name":"up","installPath":"..\\\\..\\\\Windows"}',
            b'{"uid":3,"name":"system","installPath":"C:\\\\Windows\\\\System32"}'])),
        "members_missing.dat": encrypt(records([b'{}', b'{"uid":5}', b'7', b'"text"'])),
        "too_big.dat": b"\0" * (16 * 1024 * 1024 + 16),
    }
    for name, data in files.items():
        with open(os.path.join(fixture_dir, name), "wb") as f:
            f.write(data)
    return {}
