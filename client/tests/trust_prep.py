"""Signed copies of the fake installer for the signature checks: signed by the
trusted publisher and by another publisher of the run's test CA, self-signed,
unsigned, and the trusted copy with one byte changed after signing. Exports
the certificates' SHA-256 thumbprints (openssl) and the unsigned file's
SHA-256 (sha256sum). The fake installer is found beside the test program
(the last argument of the test command)."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
import signing  # noqa: E402


def prepare(fixture_dir):
    program = os.path.join(os.path.dirname(os.path.abspath(sys.argv[-1])), "vane_fake_installer.exe")
    unsigned = os.path.join(fixture_dir, "unsigned.exe")
    shutil.copyfile(program, unsigned)
    signers = signing.make_signers(fixture_dir)
    for name, signer in signers.items():
        signing.sign(signer, unsigned, os.path.join(fixture_dir, name + ".exe"))
    signing.tamper(os.path.join(fixture_dir, "trusted.exe"), os.path.join(fixture_dir, "tampered.exe"),
                   os.path.getsize(unsigned) // 2)
    digest = subprocess.run(["sha256sum", unsigned], check=True, stdout=subprocess.PIPE).stdout.split()[0]
    values = {"UNSIGNED_SHA256": digest.decode()}
    for name, signer in signers.items():
        values[name.upper() + "_SHA256"] = signer.thumbprint
    return values
