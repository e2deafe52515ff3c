"""Code-signing certificates made with the openssl command and copies of a
program signed with osslsigncode, for the signature checks.

    make_signers(out_dir) -> {"trusted": Signer, "other": Signer, "self": Signer}

"trusted" and "other" are code-signing certificates of the run's test CA
(tools/fixtures/testca.py), which the Wine prefix trusts; "self" signs itself.
sign(signer, src, dst) writes a signed copy; thumbprint is the SHA-256 of the
certificate's DER encoding in lower-case hexadecimal, as Windows computes it."""
import collections
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
import testca  # noqa: E402

Signer = collections.namedtuple("Signer", "name cert key chain thumbprint")

_EXT = ("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"
        "subjectKeyIdentifier=hash\n")


def _openssl(args, **kwargs):
    return subprocess.run(["openssl"] + args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          **kwargs).stdout


def _thumbprint(cert):
    der = _openssl(["x509", "-in", cert, "-outform", "DER"])
    return _openssl(["dgst", "-sha256", "-r"], input=der).split()[0].decode()


def _ca_signed(out_dir, name):
    ca = testca.ca_dir()
    key, csr, cert, ext = (os.path.join(out_dir, name + s) for s in (".key", ".csr", ".pem", ".ext"))
    with open(ext, "w") as f:
        f.write(_EXT)
    _openssl(["req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
              "-subj", "/CN=Vane test publisher %s" % name])
    _openssl(["x509", "-req", "-in", csr, "-CA", os.path.join(ca, "ca.pem"), "-CAkey", os.path.join(ca, "ca.key"),
              "-CAcreateserial", "-CAserial", os.path.join(out_dir, name + ".srl"), "-days", "2", "-sha256",
              "-extfile", ext, "-out", cert])
    # The signature carries the chain up to the CA, as publishers' do.
    chain = os.path.join(out_dir, name + "-chain.pem")
    with open(chain, "w") as f:
        f.write(open(cert).read() + open(os.path.join(ca, "ca.pem")).read())
    return Signer(name, cert, key, chain, _thumbprint(cert))


def _self_signed(out_dir, name):
    key, cert = (os.path.join(out_dir, name + s) for s in (".key", ".pem"))
    _openssl(["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
              "-subj", "/CN=Vane test publisher %s" % name, "-addext", "extendedKeyUsage=codeSigning",
              "-addext", "keyUsage=critical,digitalSignature"])
    return Signer(name, cert, key, cert, _thumbprint(cert))


def make_signers(out_dir):
    return {"trusted": _ca_signed(out_dir, "trusted"), "other": _ca_signed(out_dir, "other"),
            "self": _self_signed(out_dir, "self")}


def sign(signer, src, dst):
    if os.path.exists(dst):
        os.remove(dst)
    subprocess.run(["osslsigncode", "sign", "-certs", signer.chain, "-key", signer.key, "-h", "sha256",
                    "-n", "Vane test", "-in", src, "-out", dst],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def tamper(src, dst, at):
    """A copy with the byte at offset `at` changed."""
    data = bytearray(open(src, "rb").read())
    data[at] ^= 0x01
    with open(dst, "wb") as f:
        f.write(data)
