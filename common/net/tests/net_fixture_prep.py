"""Starts the loopback HTTP fixture (two ports) for the transfer tests and
sends the reference requests with the real curl command, so the tests can
compare what our code sends with what curl sends. When the test run has a
trusted test CA, three HTTPS servers join: one with a certificate from that
CA, one self-signed and one for another name; curl --cacert gives the
reference outcome of each.

Two more HTTPS servers stand for a second host, a content server that a
redirect leads to: they listen on ::1, which the test root's /etc/hosts (made
by tools/bootstrap) names "ip6-localhost" besides "localhost". One has a
certificate from the CA for "ip6-localhost", the other one from the CA for
"localhost" only, which must be refused when reached as ip6-localhost. (Wine
matches no IP-address entries of a certificate, so the second host needs a
name; the host's own /etc/hosts may lack it, so curl is told with --resolve.)"""
import os
import socket
import ssl
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "fixtures"))
import http_fixture  # noqa: E402
from http_fixture import HttpFixture, free_port  # noqa: E402

SECOND_HOST = "ip6-localhost"

BODY = "lesson=42&name=Ada%20L&note=a+b"
HEADER = "X-Vane-Check: 1"
COOKIE = "session=abc123; lang=en"
FORM_DIRECTORY = "lessons/7"
FORM_NAME = "report.bin"


def _curl(*args):
    subprocess.run(["curl", "-s", "-o", "/dev/null", "--max-time", "10"] + list(args), check=True)


def _curl_rc(*args):
    return subprocess.run(["curl", "-s", "-o", "/dev/null", "--max-time", "10"] + list(args)).returncode


def _by_name(server, path):
    """The server's address by host name: the certificates name it as well."""
    return "https://localhost:%d%s" % (server.ports[0], path)


class _Server6(http_fixture._Server):
    address_family = socket.AF_INET6


class _Ip6Fixture(HttpFixture):
    """The fixture served on ::1 instead of 127.0.0.1 (one port)."""

    def start(self):
        server = _Server6(("::1", 0), self._handler_class())
        server.socket = self.ssl_context.wrap_socket(server.socket, server_side=True)
        self.servers.append(server)
        self.ports.append(server.server_address[1])
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
        timer = threading.Timer(self.lifetime_s, self.stop)
        timer.daemon = True
        timer.start()
        return self.ports[0]


def _second_host_servers(fixture_dir, first, ca_pem, values):
    """The content servers on the second host name; CROSS_<KIND>_PORT and the
    curl reference of a redirect from the first server to each."""
    import testca
    certs = {
        "OK": testca.server_cert(fixture_dir, names=(SECOND_HOST,), stem="second"),
        "WRONG": testca.server_cert(fixture_dir, names=("localhost",), stem="localonly"),
    }
    servers = []
    for kind, (crt, key) in certs.items():
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(crt, key)
        server = _Ip6Fixture(os.path.join(fixture_dir, "requests.log"), lifetime_s=110, ssl_context=context)
        server.route("/file/tls.txt", body=b"hello from the content server\n")
        server.start()
        servers.append(server)
        port = server.ports[0]
        values["CROSS_%s_PORT" % kind] = port
        target = "https://%s:%d/file/tls.txt" % (SECOND_HOST, port)
        values["CURL_RC_CROSS_%s" % kind] = _curl_rc("--cacert", ca_pem, "-L", "--resolve",
                                                     "%s:%d:::1" % (SECOND_HOST, port),
                                                     _by_name(first, "/redirect?to=" + target))
    return servers


def _https_servers(fixture_dir, http_fixture, values):
    try:
        import testca
        ca_pem = os.path.join(testca.ca_dir(), "ca.pem")
    except (ImportError, RuntimeError):
        return []
    certs = {
        "OK": testca.server_cert(fixture_dir),
        "SELF": testca.self_signed_cert(fixture_dir),
        "WRONG": testca.server_cert(fixture_dir, names=("wrong.example",), stem="wrong"),
    }
    servers = []
    for kind, (crt, key) in certs.items():
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(crt, key)
        server = HttpFixture(os.path.join(fixture_dir, "requests.log"), lifetime_s=110, ssl_context=context)
        server.route("/file/tls.txt", body=b"hello over https\n")
        server.start()
        servers.append(server)
        values["HTTPS_%s_PORT" % kind] = server.ports[0]
        values["CURL_RC_%s" % kind] = _curl_rc("--cacert", ca_pem, _by_name(server, "/file/tls.txt"))
        values["CURL_RC_%s_IP" % kind] = _curl_rc("--cacert", ca_pem, server.url("/file/tls.txt"))
    downgrade = _by_name(servers[0], "/redirect?to=" + http_fixture.url("/rec/downgrade"))
    values["CURL_RC_DOWNGRADE"] = _curl_rc("--cacert", ca_pem, "-L", "--proto-redir", "=https", downgrade)
    try:
        servers += _second_host_servers(fixture_dir, servers[0], ca_pem, values)
    except Exception:
        for server in servers:
            server.stop()
        raise
    return servers


def prepare(fixture_dir):
    fixture = HttpFixture(os.path.join(fixture_dir, "requests.log"), lifetime_s=110,
                          max_requests=20000, ports=2)
    fixture.route("/file/hello.txt", body=b"hello from the fixture\n")
    fixture.start()
    form_file = os.path.join(fixture_dir, "form.bin")
    with open(form_file, "wb") as f:
        f.write(b"\x00\x01binary\xff\r\n--not-a-boundary\r\n" + bytes(range(256)))
    _curl("-d", BODY, "-H", HEADER, "-b", COOKIE, fixture.url("/rec/curl-post"))
    _curl("-b", COOKIE, fixture.url("/rec/curl-get"))
    _curl("-F", "directory=" + FORM_DIRECTORY, "-F", "file=@%s;filename=%s" % (form_file, FORM_NAME),
          fixture.url("/form/curl"))
    values = {"PORT": fixture.ports[0], "PORT2": fixture.ports[1], "CLOSED_PORT": free_port(),
              "BODY": BODY, "HEADER": HEADER, "COOKIE": COOKIE,
              "FORM_DIRECTORY": FORM_DIRECTORY, "FORM_NAME": FORM_NAME}
    try:
        values["_state"] = [fixture] + _https_servers(fixture_dir, fixture, values)
    except Exception:
        fixture.stop()
        raise
    return values


def cleanup(state):
    for server in state or []:
        server.stop()
