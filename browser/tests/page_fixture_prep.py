"""Serves the pages of the browser tests on loopback: two ports, so two
origins. Port 0 is the lesson provider's origin (the tests' deploy.ini allows
it for the bridge), port 1 a foreign one.

Besides the fixed pages (see PAGES) two routes of its own:
  /ua          answers 200 and logs "UA <User-Agent>" to the request log
  /slowdl      a download (Content-Disposition: attachment) that sends its
               first bytes and then waits until /_release/slowdl or the end
               of the fixture, so a test can cancel it half-way
Values for the test: PAGE_A and PAGE_B (base addresses "http://127.0.0.1:N"),
LOG (the request log)."""
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
from http_fixture import HttpFixture  # noqa: E402

HTML = {"Content-Type": "text/html; charset=utf-8"}


class PageFixture(HttpFixture):
    def __init__(self, *args, **kwargs):
        HttpFixture.__init__(self, *args, **kwargs)
        self.slow_release = threading.Event()

    def _handler_class(self):
        fixture = self
        base = HttpFixture._handler_class(self)

        class Handler(base):
            def _route(self, path, query, body):
                if path == "/ua":
                    fixture._log("UA " + (self.headers.get("User-Agent") or ""))
                    return self._answer(200, b"<title>ua</title>", HTML)
                if path == "/_release/slowdl":
                    fixture.slow_release.set()
                    return self._answer(200, b"released")
                if path == "/slowdl":
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Disposition", 'attachment; filename="slow.bin"')
                    self.send_header("Content-Length", str(4 * 1024 * 1024))
                    self.end_headers()
                    self.wfile.write(b"s" * 65536)
                    self.wfile.flush()
                    fixture.slow_release.wait(fixture.hold_s)
                    self.close_connection = True
                    return None
                return base._route(self, path, query, body)

        return Handler

    def stop(self):
        self.slow_release.set()
        HttpFixture.stop(self)


def pages(a, b):
    """Path -> body of every fixed page; `a` and `b` are the two base addresses."""
    bridge = """<html><head><title>bridge</title><script>
openPages('{"pages":[]}');
openLive();
openLive('a', 'b');
openLive(5);
try { openpages('x'); } catch (e) { document.title = 'err:' + e.name; }
</script></head><body>
<iframe src="%s/frame_call.html"></iframe>
<iframe src="%s/frame_call.html"></iframe>
</body></html>""" % (b, a)
    return {
        "/bridge.html": bridge,
        "/frame_call.html": "<html><head><title>frame</title><script>openHomePage('h');</script></head></html>",
        "/roundtrip.html": """<html><head><title>roundtrip</title><script>
window.install_callback = function (text) { installplugin(text); };
function ListenClientCmd(text) { var cmd = JSON.parse(text); document.title = cmd.msg; openLive(text); }
</script></head></html>""",
        "/frames.html": """<html><head><title>frames</title></head><body>
<iframe src="/plain1.html"></iframe><iframe src="%s/plain2.html"></iframe></body></html>""" % b,
        "/plain1.html": "<html><head><title>plain one</title></head></html>",
        "/plain2.html": "<html><head><title>plain two</title></head></html>",
        "/open.html": """<html><head><title>opener</title><script>
window.open('%s/target.html');</script></head></html>""" % a,
        "/open_features.html": """<html><head><title>opener</title><script>
window.open('%s/target.html', 'w', 'width=300,height=200');</script></head></html>""" % a,
        "/target.html": "<html><head><title>target</title></head></html>",
        "/blank.html": """<html><head><title>links</title></head><body>
<a target="_blank" href="/target.html">lesson</a></body></html>""",
        "/titles.html": """<html><head><title>first</title><script>
setTimeout(function () { document.title = 'second'; setTimeout(function () { document.title = 'third'; }, 10); }, 10);
</script></head></html>""",
        "/agent.html": """<html><head><title>agent</title><script>
document.title = 'ua:' + navigator.userAgent;</script></head></html>""",
        "/protocol.html": """<html><head><title>protocol</title><script>
location.href = 'tavixapp://open?lesson=1';</script></head></html>""",
        "/mailto.html": """<html><head><title>mailto</title><script>
location.href = 'mailto:teacher@example.com';</script></head></html>""",
        "/crash.html": """<html><head><title>crash</title><script>
setTimeout(function () { __vane_cef_crash(); }, 10);</script></head></html>""",
        "/empty.html": "<html><head><title>empty</title></head></html>",
        "/bench.html": "<html><head><title>bench</title><script>openLive('x');</script></head></html>",
    }


def prepare(fixture_dir):
    log_path = os.path.join(fixture_dir, "requests.log")
    fixture = PageFixture(log_path, lifetime_s=900, max_requests=100000, ports=2)
    fixture.start()
    a = "http://127.0.0.1:%d" % fixture.ports[0]
    b = "http://127.0.0.1:%d" % fixture.ports[1]
    for path, body in pages(a, b).items():
        fixture.route(path, body=body.encode("utf-8"), headers=HTML)
    fixture.route("/dl/report", body=b"report body\n",
                  headers={"Content-Type": "application/octet-stream",
                           "Content-Disposition": 'attachment; filename="../../evil:re..port.txt"'})
    with open(os.path.join(fixture_dir, "deploy.ini"), "w") as f:
        f.write("[browser]\nbridge_origins = %s\nexternal_protocols = tavixapp\n" % a)
    return {"PAGE_A": a, "PAGE_B": b, "LOG": log_path, "_state": fixture}


def cleanup(state):
    if state:
        state.stop()
