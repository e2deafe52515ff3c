"""Serves the pages of the browser tests on loopback: two ports, so two
origins. Port 0 is the lesson provider's origin (the tests' deploy.ini allows
it for the bridge), port 1 a foreign one.

Besides the fixed pages (see PAGES) two routes of its own:
  /ua          answers 200 and logs "UA <User-Agent>" to the request log
  /open_to     a page that opens (window.open) the address of its query's "to"
  /slowdl      a download (Content-Disposition: attachment) that sends its
               first bytes and then waits until /_release/slowdl or the end
               of the fixture, so a test can cancel it half-way
Values for the test: PAGE_A and PAGE_B (base addresses "http://127.0.0.1:N"),
LOG (the request log)."""
import json
import os
import sys
import threading
import urllib.parse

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
location.href = 'razavoduze://open?lesson=1';</script></head></html>""",
        "/other_protocol.html": """<html><head><title>protocol</title><script>
location.href = 'tavixapp://open?lesson=1';</script></head></html>""",
        "/mailto.html": """<html><head><title>mailto</title><script>
location.href = 'mailto:teacher@example.com';</script></head></html>""",
        "/crash.html": """<html><head><title>crash</title><script>
setTimeout(function () { __vane_cef_crash(); }, 10);</script></head></html>""",
        "/empty.html": "<html><head><title>empty</title></head></html>",
        "/lookalike.html": """<html><head><title>lookalike</title><script>
openLive(location.href);</script></head></html>""",
        "/nul.html": """<html><head><title>nul</title><script>
openLive('a\\u0000b\\u0000');</script></head></html>""",
        "/huge.html": """<html><head><title>huge</title><script>
var s = 'x';
while (s.length < 33554432) s += s;
openLive(s);
s = null;
openLive('after');</script></head></html>""",
        "/lesson_file.html": """<html><head><title>lesson file</title>
<script>var order = ['first'];</script>
<script src="/lesson.js"></script>
<script src="/status/404"></script>
<script src="/big?size=5000000"></script>
<script>order.push('third'); document.title = order.join(' ');</script></head></html>""",
        "/lesson_interval.html": """<html><head><title>lesson interval</title><script>
var ticks = 0;
var timer = setInterval(function (step) {
  ticks += step;
  if (ticks >= 3) {
    clearInterval(timer);
    openLive('{"ticks":' + ticks + '}');
    setTimeout(function () { document.title = 'ticks ' + ticks; }, 100);
  }
}, 10, 1);
</script></head></html>""",
        "/frame_file.html": """<html><head><title>frame file</title></head><body>
<iframe src="%s/frame_file_child.html"></iframe></body></html>""" % b,
        "/frame_file_child.html": """<html><head><title>frame child</title>
<script src="/frame_call.js"></script></head></html>""",
        "/bench.html": "<html><head><title>bench</title><script>openLive('x');</script></head></html>",
    }


def _open_to(method, path, headers, body):
    """A page that opens the address of its query's "to" in a new window."""
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
    target = json.dumps(query.get("to", [""])[0]).replace("</", "<\\/")
    page = "<html><head><title>opener</title><script>window.open(%s);</script></head></html>" % target
    return 200, page.encode("utf-8"), HTML


def prepare(fixture_dir):
    log_path = os.path.join(fixture_dir, "requests.log")
    fixture = PageFixture(log_path, lifetime_s=900, max_requests=100000, ports=2)
    fixture.start()
    a = "http://127.0.0.1:%d" % fixture.ports[0]
    b = "http://127.0.0.1:%d" % fixture.ports[1]
    for path, body in pages(a, b).items():
        fixture.route(path, body=body.encode("utf-8"), headers=HTML)
    script = {"Content-Type": "application/javascript"}
    fixture.route("/lesson.js", body=b"order.push('second'); openLive('{\"lesson\":1}');\n", headers=script)
    fixture.route("/frame_call.js", body=b"openLive('from a frame file');\n", headers=script)
    fixture.route("/dl/report", body=b"report body\n",
                  headers={"Content-Type": "application/octet-stream",
                           "Content-Disposition": 'attachment; filename="../../evil:re..port.txt"'})
    fixture.route_fn("/open_to", _open_to)
    with open(os.path.join(fixture_dir, "deploy.ini"), "w") as f:
        # external_protocols keeps its default: the client's own scheme
        f.write("[browser]\nbridge_origins = %s\n" % a)
    return {"PAGE_A": a, "PAGE_B": b, "LOG": log_path, "_state": fixture}


def cleanup(state):
    if state:
        state.stop()
