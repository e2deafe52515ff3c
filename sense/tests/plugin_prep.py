"""Loopback HTTPS fixtures for the plug-in test: the face server (provider 1
and provider 2's kit calls) and the speech server, with a certificate of the
run's test CA; speech input files made with espeak-ng and sox."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
import sense_servers  # noqa: E402
import testca  # noqa: E402

SECRET = "Sk/+3cr3t=="
TOKEN = "tok-7/+="
APP_KEY = "app key&1"


def prepare(fixture_dir):
    cert, key = testca.server_cert(fixture_dir)
    face = sense_servers.face_server(cert, key, {
        "key_id": "kid", "secret": SECRET, "sign_path": "/face/detect",
        "baidu_secret": "baidu-secret", "baidu_keys": {"key-two": "two", "key-none": "none"}, "slow_s": 1.5,
        "request_log": os.path.join(fixture_dir, "face_requests.log")})
    speech = sense_servers.speech_server(cert, key, {"app_key": APP_KEY, "token": TOKEN})
    speech_wav = os.path.join(fixture_dir, "speech.wav")
    subprocess.run(["espeak-ng", "-w", speech_wav, "Open the editor."], check=True, capture_output=True)
    subprocess.run(["sox", "-V1", "-n", "-r", "44100", "-c", "2", "-e", "ms-adpcm",
                    os.path.join(fixture_dir, "stereo_adpcm.wav"), "synth", "0.3", "sine", "440"],
                   check=True, capture_output=True)
    with open(os.path.join(fixture_dir, "garbage.wav"), "wb") as f:
        f.write(b"RIFF\xff\xff\xff\xffWAVEfmt \x10\x00\x00\x00" + b"\x00" * 16)
    # A server whose certificate signs itself: the client must refuse it.
    bad_cert, bad_key = testca.self_signed_cert(fixture_dir)
    untrusted = sense_servers.face_server(bad_cert, bad_key, {
        "key_id": "kid", "secret": SECRET, "sign_path": "/face/detect", "baidu_secret": "", "baidu_keys": {}})
    return {"UNTRUSTED_PORT": untrusted.port, "FACE_PORT": face.port, "SPEECH_PORT": speech.port,
            "SECRET": SECRET, "TOKEN": TOKEN, "APP_KEY": APP_KEY, "_state": [face, speech, untrusted]}


def cleanup(state):
    for server in state or []:
        server.stop()
