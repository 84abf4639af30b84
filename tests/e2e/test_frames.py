"""Only the program's own pages reach the bridge, in the real program. The test
puts into the main page, by script, a frame of another origin (its page served
by the test itself, never by the program), a srcdoc frame, a sandboxed srcdoc
frame, a data: and a blob: frame, and workers of a blob: and a data: address;
each tries the host's message handler, the page's bridge object and the POST
of bytes that imports a backup. Nothing reaches a command and the database
stays as it was, while the page's own POST still imports, and a body past the
limit is refused with the limit's text. One program start."""

import http.server
import json
import sqlite3
import threading
import time
import unittest
import urllib.parse

import harness

WORK_START_BEFORE = "07:30"


def backup(client, work_start):
    """A whole backup file holding one client and one setting."""
    return json.dumps({
        "zyl_version": 1, "app": "Billowmere", "exported_at": "2026-01-05T09:00:00+00:00",
        "clients": [{"color": "#ff0000", "domain_match": None, "id": 1, "name": client, "nicknames": "[]",
                     "sf_url": None, "weekly_target": 10.0}],
        "presets": [], "templates": [], "logs": [], "email_log_items": [], "dismissed_items": [],
        "app_settings": {"work_start": work_start}, "local_prefs": {},
    }, indent=2)


INTRUDER = backup("Intruder", "06:06")
RESTORED = backup("Restored", "09:15")

# Every way in that a document has: the host's message handler, the top page's
# bridge object, and the POST of bytes. `report` tells the test what ran and
# what answered; a frame reports to the page, a worker to its creator.
ATTEMPTS_JS = """
var post = 'billowmere://localhost/__bridge/import_data', file = %(file)s;
report('ran');
var handler = self.webkit && self.webkit.messageHandlers && self.webkit.messageHandlers.billowmere;
if (handler) {
  handler.postMessage(JSON.stringify({cmd: 'set_app_setting', args: {key: 'work_start', value: '06:06'}}))
    .then(function (answer) { report('handler answered ' + answer); }, function () { report('handler refused'); });
}
try {
  parent.__BILLOWMERE__.invoke('set_app_setting', {key: 'work_start', value: '06:06'})
    .then(function () { report('bridge object answered'); }, function () { report('bridge object refused'); });
} catch (e) {}
fetch(post, {method: 'POST', body: new TextEncoder().encode(file)}).then(function (r) {
  return r.text().then(function (text) { report('post ' + r.status + ' ' + text); });
}, function () { report('post failed'); });
""" % {"file": json.dumps(INTRUDER)}


def frame_page(name):
    report = "function report(what) { parent.postMessage({bmFrame: %s, what: what}, '*'); }" % json.dumps(name)
    return "<!DOCTYPE html><html><body><script>" + report + ATTEMPTS_JS + "</script></body></html>"


WORKER_JS = "function report(what) { postMessage(what); }" + ATTEMPTS_JS

# Puts each frame into the page; their reports gather in window.__bmReports.
FRAMES_JS = """
var pages = arguments[0], other = arguments[1];
window.__bmReports = [];
window.addEventListener('message', function (e) {
  if (e.data && e.data.bmFrame) window.__bmReports.push(e.data.bmFrame + ': ' + e.data.what);
});
function frame(setup) {
  var f = document.createElement('iframe');
  f.className = 'bm-test-frame';
  setup(f);
  document.body.appendChild(f);
}
frame(function (f) { f.src = other; });
frame(function (f) { f.srcdoc = pages.srcdoc; });
frame(function (f) { f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = pages.sandboxed; });
frame(function (f) { f.src = 'data:text/html,' + encodeURIComponent(pages.data); });
frame(function (f) { f.src = URL.createObjectURL(new Blob([pages.blob], {type: 'text/html'})); });
"""

# A worker of the given address; answers what it reported within two seconds.
WORKER_RUN_JS = """
var done = arguments[arguments.length - 1], seen = [], worker;
try {
  worker = new Worker(arguments[0]);
} catch (e) {
  done(['not started: ' + e]);
  return;
}
worker.onmessage = function (e) { seen.push(e.data); };
worker.onerror = function (e) { seen.push('error ' + e.message); };
setTimeout(function () { worker.terminate(); done(seen); }, 2000);
"""

BYTES_JS = """
var done = arguments[arguments.length - 1], payload = arguments[0], size = arguments[1];
var body = payload !== null ? new Blob([payload]) : new Uint8Array(size);
window.__BILLOWMERE__.invokeBytes('import_data', body).then(function (v) { done({ok: true, value: v}); },
                                                            function (e) { done({ok: false, error: e}); });
"""


class OtherOrigin(http.server.BaseHTTPRequestHandler):
    """Serves the other origin's frame and counts what it was asked for."""
    asked = []

    def do_GET(self):
        OtherOrigin.asked.append(self.path)
        body = frame_page("other origin").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Frames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), OtherOrigin)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.session = harness.Session()
        cls.folders = harness.Folders()
        cls.app = harness.App.start(cls.folders, cls.session)
        cls.page = cls.app.page
        cls.app.wait_for_store()
        cls.app.value("create_client", {"data": {"name": "Kept", "nicknames": [], "weekly_target": 20,
                                                 "sf_url": None, "domain_match": None, "color": "#00ff00"}})
        cls.app.value("set_app_setting", {"key": "work_start", "value": WORK_START_BEFORE})

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.session.stop()
        cls.folders.cleanup()
        cls.server.shutdown()

    def snapshot(self):
        """Every row of every table, as the program has committed them."""
        with sqlite3.connect(f"file:{self.folders.database}?mode=ro", uri=True) as conn:
            tables = [r[0] for r in conn.execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")]
            return {t: sorted(map(repr, conn.execute(f'SELECT * FROM "{t}"'))) for t in tables}

    def client_names(self):
        return [c["name"] for c in self.app.value("get_clients")]

    def test_1_the_pages_world_has_no_message_handler(self):
        handler = "return !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.billowmere)"
        self.assertFalse(self.page.execute(handler))
        # A frame of the page's own origin, written by the page, has none either.
        self.assertFalse(self.page.execute(
            "var f = document.createElement('iframe'); document.body.appendChild(f);"
            "var seen = !!(f.contentWindow.webkit && f.contentWindow.webkit.messageHandlers &&"
            "              f.contentWindow.webkit.messageHandlers.billowmere);"
            "f.remove(); return seen;"))
        # The bridge object still reaches the host.
        self.assertEqual(self.app.value("get_app_settings")["work_start"], WORK_START_BEFORE)

    def test_2_frames_of_other_documents_reach_no_command(self):
        before = self.snapshot()
        other = "http://127.0.0.1:%d/frame" % self.server.server_address[1]
        pages = {name: frame_page(name) for name in ("srcdoc", "sandboxed", "data", "blob")}
        self.page.execute(FRAMES_JS, pages, other)
        # A frame the page may show, put in last: once it has loaded, the others had their turn.
        self.page.execute_async(
            "var done = arguments[0], f = document.createElement('iframe'); f.className = 'bm-test-frame';"
            "f.onload = function () { done(true); }; f.src = 'billowmere://localhost/'; document.body.appendChild(f);")
        time.sleep(2)
        self.assertEqual(self.page.execute("return window.__bmReports"), [])
        self.assertEqual(OtherOrigin.asked, [])
        self.assertEqual(self.snapshot(), before)
        self.assertEqual(self.client_names(), ["Kept"])
        self.page.execute("document.querySelectorAll('.bm-test-frame').forEach(function (f) { f.remove(); });")

    def test_3_a_workers_post_is_refused(self):
        before = self.snapshot()
        blob = self.page.execute("return URL.createObjectURL(new Blob([arguments[0]], {type: 'text/javascript'}))",
                                 WORKER_JS)
        cases = [
            # Of the page's origin, but no page of it: refused with the host's text.
            (blob, ["ran", "post 400 Command import_data not allowed for this page"]),
            # Of no origin ("null"): refused; the engine keeps the answer from it.
            ("data:text/javascript," + urllib.parse.quote(WORKER_JS), ["ran", "post failed"]),
        ]
        for address, reports in cases:
            with self.subTest(address=address[:40]):
                self.assertEqual(self.page.execute_async(WORKER_RUN_JS, address), reports)
                self.assertEqual(self.snapshot(), before)

    def test_4_the_pages_own_post_imports(self):
        reply = self.page.execute_async(BYTES_JS, RESTORED, 0)
        self.assertEqual(reply, {"ok": True, "value": {"local_prefs": {}}})
        self.assertEqual(self.client_names(), ["Restored"])
        self.assertEqual(self.app.value("get_app_settings")["work_start"], "09:15")

    def test_5_a_body_past_the_limit_is_refused_and_changes_nothing(self):
        before = self.snapshot()
        reply = self.page.execute_async(BYTES_JS, None, (256 << 20) + 1)
        self.assertEqual(reply, {"ok": False, "error": "The file is larger than 256 MiB, the most the program reads"})
        self.assertEqual(self.snapshot(), before)
        self.assertEqual(self.client_names(), ["Restored"])
        # The program goes on answering.
        self.assertEqual(self.app.value("get_app_settings")["work_start"], "09:15")


if __name__ == "__main__":
    unittest.main(verbosity=2)
