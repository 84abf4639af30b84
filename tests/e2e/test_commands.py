"""The window never waits on a command: the host's commands run one after
another off the window's thread, in the order they came, while keys reach the
page at once; at exit while a command runs the data stays whole.

A stand-in `powershell` (tests/fixtures/powershell) comes first on PATH and
takes seconds over one calendar read."""

import glob
import json
import os
import sqlite3
import time
import unittest

import harness

SLOW_DAY = "2031-03-14"  # the calendar read of this day is the slow one
SLOW_SECONDS = 8

# Starts a slow read and notes when the first key comes.
START_JS = """
var t = window.__bmTrace = {order: [], key: null, readEnd: null};
document.addEventListener('keydown', function (e) {
  if (t.key === null) t.key = {at: performance.now(), readEnded: t.readEnd !== null};
}, true);
t.readStart = performance.now();
window.__BILLOWMERE__.invoke('get_outlook_suggestions', {date: arguments[0]}).then(function (v) {
  t.readEnd = performance.now();
  t.order.push('read ' + JSON.stringify(v));
}, function (e) {
  t.readEnd = performance.now();
  t.order.push('read refused: ' + e);
});
"""

# Calls behind the read on each way in (a message, a POST of bytes) and a
# shell command; notes the order they answer in.
AFTER_READ_JS = """
var t = window.__bmTrace, host = window.__BILLOWMERE__;
function note(name, p) {
  var answered = function () { t.order.push(name); t.at = Object.assign(t.at || {}, {[name]: performance.now()}); };
  p.then(answered, function (e) { t.refusals = (t.refusals || []).concat([String(e)]); answered(); });
}
note('settings', host.invoke('get_app_settings', {}));
note('post', host.invokeBytes('import_data', new TextEncoder().encode('not a backup')));
note('clients', host.invoke('get_clients', {}));
note('window', host.invoke('plugin:window|is_maximized', {}));
"""

TRACE_JS = "return window.__bmTrace;"


def backup(logs):
    """A whole backup of one client and `logs` logs of one hour each."""
    return json.dumps({
        "zyl_version": 1, "app": "Billowmere", "exported_at": "2026-01-05T09:00:00+00:00",
        "clients": [{"color": "#ff0000", "domain_match": None, "id": 1, "name": "Imported", "nicknames": "[]",
                     "sf_url": None, "weekly_target": 10.0}],
        "presets": [], "templates": [],
        "logs": [{"id": i + 1, "client_id": 1, "preset_id": None, "date": "2026-01-05", "hours": 1.0,
                  "notes": "log %d" % i} for i in range(logs)],
        "email_log_items": [], "dismissed_items": [],
        "app_settings": {"work_start": "08:00"}, "local_prefs": {},
    })


SESSION = None


def setUpModule():
    global SESSION
    SESSION = harness.Session()


def tearDownModule():
    SESSION.stop()


class Commands(unittest.TestCase):
    def setUp(self):
        self.folders = harness.Folders()
        self.bin = os.path.join(self.folders.root, "bin")
        os.makedirs(self.bin)
        os.symlink(os.path.join(os.path.dirname(harness.HERE), "fixtures", "powershell"),
                   os.path.join(self.bin, "powershell"))
        self.ps_log = os.path.join(self.folders.root, "powershell-calls")
        os.makedirs(self.ps_log)
        scenario = os.path.join(self.folders.root, "powershell-scenario.json")
        with open(scenario, "w") as f:
            json.dump({"calendar@" + SLOW_DAY: {"stdout": "[]", "sleep": SLOW_SECONDS}}, f)
        env = {"PATH": self.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
               "BM_FAKE_PS_SCENARIO": scenario, "BM_FAKE_PS_LOG": self.ps_log}
        self.app = harness.App.start(self.folders, SESSION, extra_env=env)
        self.addCleanup(self.folders.cleanup)
        self.addCleanup(self.app.stop)

    def slow_read_running(self):
        for path in glob.glob(os.path.join(self.ps_log, "call-*.json")):
            try:
                with open(path) as f:
                    call = json.load(f)
            except (OSError, ValueError):
                continue  # still being written
            if call["kind"] == "calendar" and call["dates"][:1] == [SLOW_DAY]:
                return True
        return False

    def test_a_key_reaches_the_page_during_a_slow_read_and_commands_answer_in_order(self):
        page = self.app.page
        page.execute(START_JS, SLOW_DAY)
        harness.wait_for_engine(self.slow_read_running, what="the slow calendar read")
        page.execute(AFTER_READ_JS)  # the read has reached the host: these come after it

        pressed = time.monotonic()
        page.keys("a")
        key_took = time.monotonic() - pressed
        trace = page.wait_for(lambda: (lambda t: t if t["key"] else None)(page.execute(TRACE_JS)),
                              what="the key on the page")
        # The key came while the read still ran: the window was not held by it.
        self.assertFalse(trace["key"]["readEnded"], trace)
        self.assertLess(key_took, SLOW_SECONDS - 1, "the key waited for the read")
        # The shell's own command is answered at once, the host's wait behind the read.
        trace = page.wait_for(lambda: (lambda t: t if t["order"] else None)(page.execute(TRACE_JS)),
                              what="the shell command's answer")
        self.assertEqual(trace["order"], ["window"])

        trace = page.wait_for(lambda: (lambda t: t if len(t["order"]) == 5 else None)(page.execute(TRACE_JS)),
                              timeout=SLOW_SECONDS * 4, what="every answer")
        order = trace["order"]
        # Every host command waited behind the read, the messages in their
        # order. The engine brings a POST's answer and a message's answer
        # finished together to the page in either order: the POST is known
        # to have waited by when it was answered.
        messages = [name for name in order if name != "post"]
        self.assertEqual(messages, ["window", "read []", "settings", "clients"], trace)
        self.assertGreater(trace["at"]["post"] - trace["readStart"], (SLOW_SECONDS - 1) * 1000, trace)
        self.assertEqual(trace["refusals"], ["Invalid .zyl file: expected ident at line 1 column 2"])
        self.assertGreater(trace["readEnd"] - trace["readStart"], (SLOW_SECONDS - 1) * 1000, "the read was not slow")
        self.assertLess(trace["key"]["at"], trace["readEnd"])

    def test_quit_while_an_import_runs_leaves_the_data_whole(self):
        app, page = self.app, self.app.page
        logs = 100_000
        page.execute("window.__bmImport = null;"
                     "window.__BILLOWMERE__.invokeBytes('import_data', new TextEncoder().encode(arguments[0]))"
                     ".then(function (v) { window.__bmImport = 'ok'; }, function (e) { window.__bmImport = e; });"
                     "window.__bmAfter = null;"
                     "window.__BILLOWMERE__.invoke('get_clients', {})"
                     ".then(function () { window.__bmAfter = 'answered'; });", backup(logs))
        # The command behind the import has not answered: the import holds the worker.
        self.assertEqual(page.execute("return [window.__bmImport, window.__bmAfter];"), [None, None])
        tray = app.tray()
        tray.click("Quit")
        self.assertEqual(app.wait_exit(timeout=harness.ENGINE_DEADLINE), 0)

        with open(app.stderr_path, errors="replace") as f:
            self.assertNotIn("panicked", f.read())
        db = sqlite3.connect(self.folders.database)
        try:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            count = db.execute("SELECT COUNT(*) FROM logs").fetchone()[0]
            clients = [r[0] for r in db.execute("SELECT name FROM clients")]
            work_start = db.execute("SELECT value FROM app_settings WHERE key = 'work_start'").fetchall()
        finally:
            db.close()
        # The import committed as a whole, or not at all.
        if count:
            self.assertEqual((count, clients, work_start), (logs, ["Imported"], [("08:00",)]))
        else:
            self.assertNotIn("Imported", clients)


if __name__ == "__main__":
    unittest.main()
