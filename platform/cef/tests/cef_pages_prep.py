"""Pages for the browser framework tests, served on loopback: two http origins
(two ports of one server) and one https origin signed by the run's test CA.

Besides the HTTP fixture's own routes:
  /echo-ua          a page whose title is the request's User-Agent header
  /slow-download    an attachment that sends 64 KiB, then holds the rest back
                    until the client goes away (or the fixture stops)
"""
import os
import ssl
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "fixtures"))
from http_fixture import HttpFixture  # noqa: E402

DOWNLOAD_NAME = '../..\\evil:name.bin'
DOWNLOAD_BODY = bytes(range(256)) * 1200 + b"end"


class PageFixture(HttpFixture):
    def _handler_class(self):
        base = super()._handler_class()
        fixture = self

        class Handler(base):
            def _route(self, path, query, body):
                if path == "/echo-ua":
                    # Header bytes arrive as Latin-1; the agent is UTF-8.
                    agent = self.headers.get("User-Agent", "").encode("latin-1").decode("utf-8", "replace")
                    page = "<html><head><title>%s</title></head></html>" % agent
                    return self._answer(200, page.encode("utf-8"), {"Content-Type": "text/html"})
                if path == "/slow-download":
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Disposition", 'attachment; filename="slow.bin"')
                    self.send_header("Content-Length", "10000000")
                    self.end_headers()
                    try:
                        self.wfile.write(b"s" * 65536)
                        self.wfile.flush()
                        # Until the client cancels: its socket closes and a write fails.
                        while not fixture.stopping.wait(0.2):
                            self.wfile.write(b"s")
                            self.wfile.flush()
                    except OSError:
                        pass
                    self.close_connection = True
                    return None
                return super()._route(path, query, body)

        return Handler


def _page(title, script="", extra=""):
    head = "<title>%s</title>" % title if title is not None else ""
    tag = "<script>%s</script>" % script if script else ""
    return ("<!DOCTYPE html><html><head>%s</head><body>%s%s</body></html>" % (head, extra, tag)).encode("utf-8")


def _routes(fixture, other):
    html = {"Content-Type": "text/html; charset=utf-8"}
    fixture.route("/title.html", body=_page("Hello &amp; welcome"), headers=html)
    fixture.route("/untitled.html", body=_page(None), headers=html)
    fixture.route("/globals.html", headers=html, body=_page("globals", """
        var same = window === self && window.window === window && top === window;
        console.log('globals ' + same + '|' + location.href + '|' + navigator.userAgent);
        document.title = 'title set ' + document.title;"""))
    fixture.route("/timer.html", headers=html, body=_page("before", """
        var dropped = setTimeout(function () { document.title = 'cleared timer ran'; }, 10);
        clearTimeout(dropped);
        setTimeout(function (a, b) { document.title = 'timer ' + a + ' ' + b; }, 60, 'fired', 2);"""))
    fixture.route("/frames.html", headers=html, body=_page(
        "frames", "", '<iframe src="/child.html"></iframe><!-- <iframe src="/commented.html"> -->'
        '<iframe src="%s"></iframe>' % other("/status/404")))
    fixture.route("/child.html", headers=html, body=_page("child", "console.log('child ran ' + location.href);"))
    fixture.route("/popup.html", headers=html, body=_page("popup", """
        window.open('/title.html');
        window.open('%s', 'named', 'width=300,height=200');""" % other("/untitled.html")))
    fixture.route("/links.html", headers=html, body=_page(
        "links", "", '<a href="/untitled.html">same view</a> <a target="_blank" href="%s">new tab</a>'
        % other("/title.html")))
    fixture.route("/bridge.html", headers=html, body=_page("bridge", """
        var count = nativeCall('a', 5, true, 2.5, null);
        console.log('nativeCall returned ' + count);
        try { notBound(1); } catch (e) { console.log('caught ' + e.name); }
        try { nativeThrow(); } catch (e) { console.log('thrown ' + e.message); }""",
        '<iframe src="%s"></iframe>' % other("/bridge-child.html")))
    fixture.route("/bridge-child.html", headers=html, body=_page("bridge child", "nativeCall('from child');"))
    fixture.route("/navigate.html", headers=html, body=_page("navigate",
                                                                "location.href = '/title.html';"))
    fixture.route("/external.html", headers=html, body=_page("external",
                                                                "location.href = 'mailto:someone@example.com';"))
    fixture.route("/stalled_frame.html", headers=html, body=_page(
        "stalled frame", "document.title = 'own script ran';", '<iframe src="/stall?frame"></iframe>'))
    fixture.route("/crash.html", headers=html, body=_page("crash", "setTimeout(function () { __vane_cef_crash(); }, 0);"))
    fixture.route("/dl/report.bin", body=DOWNLOAD_BODY,
                  headers={"Content-Type": "application/octet-stream",
                           "Content-Disposition": 'attachment; filename="%s"' % DOWNLOAD_NAME})


def prepare(fixture_dir):
    fixture = PageFixture(os.path.join(fixture_dir, "requests.log"), lifetime_s=280, ports=2, hold_s=60)
    fixture.start()
    _routes(fixture, lambda path: fixture.url(path, 1))
    values = {"PORT": fixture.ports[0], "PORT2": fixture.ports[1], "DOWNLOAD_BYTES": len(DOWNLOAD_BODY)}
    servers = [fixture]
    try:
        import testca
        crt, key = testca.server_cert(fixture_dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(crt, key)
        secure = PageFixture(os.path.join(fixture_dir, "requests.log"), lifetime_s=280, ssl_context=context)
        secure.start()
        _routes(secure, lambda path: fixture.url(path, 1))
        servers.append(secure)
        values["HTTPS_PORT"] = secure.ports[0]
    except (ImportError, RuntimeError):
        pass
    values["_state"] = servers
    return values


def cleanup(state):
    for server in state or []:
        server.stop()
