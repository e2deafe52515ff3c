"""Certificates for the trust test: one signed by the run's CA, one self-signed."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "fixtures"))
import testca  # noqa: E402


def prepare(fixture_dir):
    testca.server_cert(fixture_dir, names=("127.0.0.1", "localhost"), stem="trusted")
    testca.self_signed_cert(fixture_dir, stem="selfsigned")
    return {}
