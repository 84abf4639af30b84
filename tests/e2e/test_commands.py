"""The window never waits on a command, and the data never waits on the mail
client: the commands that run a mail-client script go on a lane of their
own beside the data commands, each lane in the order the calls came. A
waiting read that a newer call of its command replaces never starts a
script, and the newer call keeps its turn; a read whose arguments are
refused is answered at once and displaces nothing. At exit every data
command asked before runs to its end.

A stand-in `powershell` (tests/fixtures/powershell) comes first on PATH and
takes seconds over two calendar reads."""

import json
import sqlite3
import time
import unittest

import harness

SLOW_DAY = "2031-03-14"  # the calendar read of this day is the slow one
SLOW_SECONDS = 8
SHORT_DAY = "2031-03-13"  # a shorter slow one, for a case after another
SHORT_SECONDS = 4
OTHER_DAY = "2031-03-17"
WEEKS = ["2031-03-03", "2031-03-10"]

# Starts the slow read, notes when the first key comes, and gives the page
# `call(tag, promise)`, which notes each answer in the order it came.
START_JS = """
var t = window.__bmTrace = {order: [], answers: {}, at: {}, key: null, readEnd: null};
document.addEventListener('keydown', function (e) {
  if (t.key === null) t.key = {at: performance.now(), readEnded: t.readEnd !== null};
}, true);
window.__bmCall = function (tag, p) {
  t.at[tag + ' asked'] = performance.now();
  p.then(function (v) { t.answers[tag] = {ok: true, value: v}; },
         function (e) { t.answers[tag] = {ok: false, error: String(e)}; })
   .then(function () { t.order.push(tag); t.at[tag] = performance.now(); });
};
t.readStart = performance.now();
window.__BILLOWMERE__.invoke('get_outlook_suggestions', {date: arguments[0]}).then(function (v) {
  t.readEnd = performance.now();
  t.order.push('read');
  t.answers.read = {ok: true, value: v};
}, function (e) {
  t.readEnd = performance.now();
  t.order.push('read');
  t.answers.read = {ok: false, error: String(e)};
});
"""

# Each [tag, command, args] called in turn; "bytes:" before a command sends
# its args (text) as the body of a POST.
CALLS_JS = """
var host = window.__BILLOWMERE__;
arguments[0].forEach(function (c) {
  var name = c[1];
  if (name.indexOf('bytes:') === 0) {
    window.__bmCall(c[0], host.invokeBytes(name.slice(6), new TextEncoder().encode(c[2])));
  } else {
    window.__bmCall(c[0], host.invoke(name, c[2]));
  }
});
"""

TRACE_JS = "return window.__bmTrace;"

NOT_A_BACKUP = "Invalid .zyl file: expected ident at line 1 column 2"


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
        env, self.ps_log = self.folders.scripted_powershell(
            {"calendar@" + SLOW_DAY: {"stdout": "[]", "sleep": SLOW_SECONDS},
             "calendar@" + SHORT_DAY: {"stdout": "[]", "sleep": SHORT_SECONDS}})
        self.app = harness.App.start(self.folders, SESSION, extra_env=env)
        self.addCleanup(self.folders.cleanup)
        self.addCleanup(self.app.stop)
        # The page's own first read of the calendar is done: it would replace a test's.
        self.page_reads = 0
        self.app.wait_for_store()
        harness.wait_for_engine(lambda: any(kind == "calendar" for kind, _ in self.scripts()) and self.app.page.execute(
            harness.STORE_JS + "return !store.getState().isSyncing;"), what="the page's first calendar read")
        self.page_reads = len(self.scripts())
        self.client = self.app.value("create_client", {"data": {
            "name": "Borealis", "weekly_target": 10, "color": "#336699", "nicknames": []}})["id"]

    def scripts(self):
        """(kind, first date) of every script the stand-in was handed after the page's own, in the order they came."""
        calls = harness.powershell_calls(self.ps_log)[self.page_reads:]
        return [(call["kind"], (call["dates"] or [""])[0]) for call in calls]

    def start_slow_read(self, day=SLOW_DAY):
        before = self.scripts().count(("calendar", day))
        self.app.page.execute(START_JS, day)
        harness.wait_for_engine(lambda: self.scripts().count(("calendar", day)) > before,
                                what="the slow calendar read")

    def trace_when(self, done, timeout=SLOW_SECONDS * 4, what="the answers"):
        page = self.app.page
        return page.wait_for(lambda: (lambda t: t if done(t) else None)(page.execute(TRACE_JS)),
                             timeout=timeout, what=what)

    def log_call(self, tag, notes):
        return [tag, "create_log", {"data": {"client_id": self.client, "preset_id": None, "date": "2031-03-12",
                                             "hours": 1.5, "notes": notes}}]

    def stored_notes(self):
        db = sqlite3.connect(self.folders.database)
        try:
            return [r[0] for r in db.execute("SELECT notes FROM logs ORDER BY id")]
        finally:
            db.close()

    def test_a_key_and_a_write_during_a_slow_read_are_answered_before_it_each_lane_in_order(self):
        page = self.app.page
        self.start_slow_read()
        # After the read: mail reads of the other commands, data commands on
        # each way in (messages, a POST of bytes), a shell command.
        page.execute(CALLS_JS, [
            ["type", "get_outlook_type", {}],
            ["settings", "get_app_settings", {}],
            self.log_call("log", "during the read"),
            ["mail", "get_email_suggestions", {"weekStart": WEEKS[0]}],
            ["post", "bytes:import_data", "not a backup"],
            ["week", "get_week_view", {"weekStart": "2031-03-10"}],
            ["window", "plugin:window|is_maximized", {}],
        ])
        pressed = time.monotonic()
        page.keys("a")
        key_took = time.monotonic() - pressed

        # Every data command is answered while the read still runs.
        trace = self.trace_when(lambda t: {"settings", "log", "post", "week", "window"} <= set(t["order"]),
                                timeout=SLOW_SECONDS - 2, what="the data commands during the read")
        self.assertIsNone(trace["readEnd"], trace)
        self.assertEqual(self.stored_notes(), ["during the read"])
        trace = self.trace_when(lambda t: t["key"], what="the key on the page")
        self.assertFalse(trace["key"]["readEnded"], trace)
        self.assertLess(key_took, SLOW_SECONDS - 1, "the key waited for the read")

        trace = self.trace_when(lambda t: len(t["order"]) == 8, what="every answer")
        order, answers = trace["order"], trace["answers"]
        # Each lane in its order. The engine brings a POST's answer and a
        # message's answer finished together to the page in either order.
        data = [tag for tag in order if tag in ("settings", "log", "week")]
        self.assertEqual(data, ["settings", "log", "week"], trace)
        self.assertEqual([tag for tag in order if tag in ("read", "type", "mail")], ["read", "type", "mail"], trace)
        self.assertLess(order.index("week"), order.index("read"), trace)
        self.assertLess(trace["at"]["post"], trace["readEnd"], trace)
        self.assertGreater(trace["readEnd"] - trace["readStart"], (SLOW_SECONDS - 1) * 1000, "the read was not slow")
        for tag in ("read", "type", "mail", "settings", "log", "week", "window"):
            self.assertTrue(answers[tag]["ok"], (tag, answers[tag]))
        self.assertEqual(answers["post"], {"ok": False, "error": NOT_A_BACKUP})
        self.assertEqual(answers["type"]["value"], "none")
        self.assertEqual(self.scripts(), [("calendar", SLOW_DAY), ("outlook_type", ""), ("sent_mail", WEEKS[0])])

    def test_a_waiting_read_that_a_newer_call_replaces_never_starts_a_script(self):
        page = self.app.page
        self.start_slow_read()
        page.execute(CALLS_JS, [
            # Other arguments: the older is answered as replaced, at once.
            ["calendar other", "get_outlook_suggestions", {"date": "2031-03-15"}],
            ["mail other", "get_email_suggestions", {"weekStart": WEEKS[0]}],
            ["type 1", "get_outlook_type", {}],
            # The same arguments: every call gets the newest one's answer.
            ["calendar 1", "get_outlook_suggestions", {"date": OTHER_DAY}],
            ["mail 1", "get_email_suggestions", {"weekStart": WEEKS[1]}],
            ["calendar 2", "get_outlook_suggestions", {"date": OTHER_DAY}],
            ["type 2", "get_outlook_type", {}],
            ["mail 2", "get_email_suggestions", {"weekStart": WEEKS[1]}],
            ["calendar 3", "get_outlook_suggestions", {"date": OTHER_DAY}],
            ["type 3", "get_outlook_type", {}],
        ])
        trace = self.trace_when(lambda t: {"calendar other", "mail other"} <= set(t["order"]),
                                timeout=SLOW_SECONDS - 2, what="the replaced calls' answers")
        self.assertIsNone(trace["readEnd"], "a replaced call waited for the read")
        answers = trace["answers"]
        for tag, name in (("calendar other", "get_outlook_suggestions"), ("mail other", "get_email_suggestions")):
            self.assertEqual(answers[tag], {"ok": False, "error": "Command %s was replaced by a newer call" % name})

        trace = self.trace_when(lambda t: len(t["order"]) == 11)
        answers = trace["answers"]
        self.assertTrue(answers["read"]["ok"], answers["read"])
        for tags in (["calendar 1", "calendar 2", "calendar 3"], ["mail 1", "mail 2"], ["type 1", "type 2", "type 3"]):
            self.assertTrue(answers[tags[-1]]["ok"], answers)
            for tag in tags:
                self.assertEqual(answers[tag], answers[tags[-1]], tag)
        # One script per command behind the slow read, none for a replaced call.
        # A newer call takes the turn of the one it joins or replaces.
        self.assertEqual(self.scripts(), [("calendar", SLOW_DAY), ("calendar", OTHER_DAY), ("sent_mail", WEEKS[1]),
                                          ("outlook_type", "")])

    def test_a_refused_read_is_answered_at_once_and_displaces_no_waiting_read(self):
        page = self.app.page
        # [tag, command, args, the refusal]; each beside a good read of its command waiting.
        refused = [
            ["calendar at a time", "get_outlook_suggestions", {"date": "2026-12-18T00:00:00"}, "trailing input"],
            ["mail of no week", "get_email_suggestions", {"weekStart": "2031-02-30"}, "input is out of range"],
            ["calendar as bytes", "bytes:get_outlook_suggestions", json.dumps({"date": OTHER_DAY}),
             "invalid args `date` for command `get_outlook_suggestions`: command get_outlook_suggestions expected a "
             "value for key date but the IPC call used a bytes payload"],
        ]
        self.start_slow_read()
        page.execute(CALLS_JS, [["calendar", "get_outlook_suggestions", {"date": OTHER_DAY}],
                                ["mail", "get_email_suggestions", {"weekStart": WEEKS[0]}]]
                     + [case[:3] for case in refused])
        tags = [case[0] for case in refused]
        trace = self.trace_when(lambda t: set(tags) <= set(t["order"]), timeout=SLOW_SECONDS - 2,
                                what="the refused reads' answers")
        self.assertIsNone(trace["readEnd"], "a refused read waited for the running one")
        for tag, _, _, error in refused:
            self.assertEqual(trace["answers"][tag], {"ok": False, "error": error}, tag)

        trace = self.trace_when(lambda t: {"read", "calendar", "mail"} <= set(t["order"]))
        for tag in ("read", "calendar", "mail"):
            self.assertEqual(trace["answers"][tag], {"ok": True, "value": []}, tag)
        self.assertEqual(self.scripts(), [("calendar", SLOW_DAY), ("calendar", OTHER_DAY), ("sent_mail", WEEKS[0])])

    def test_a_newer_call_of_a_waiting_read_keeps_its_turn(self):
        page = self.app.page
        # With a read running: A (calendar), E (sent mail of a week), then B, a
        # calendar read that joins A (the same date) or replaces it (another).
        cases = [
            {"name": "joined", "b_date": OTHER_DAY, "a": {"ok": True, "value": []}},
            {"name": "replaced", "b_date": "2031-03-15",
             "a": {"ok": False, "error": "Command get_outlook_suggestions was replaced by a newer call"}},
        ]
        for case in cases:
            with self.subTest(case["name"]):
                before = len(self.scripts())
                self.start_slow_read(SHORT_DAY)
                page.execute(CALLS_JS, [["A", "get_outlook_suggestions", {"date": OTHER_DAY}],
                                        ["E", "get_email_suggestions", {"weekStart": WEEKS[0]}],
                                        ["B", "get_outlook_suggestions", {"date": case["b_date"]}]])
                trace = self.trace_when(lambda t: {"read", "A", "E", "B"} <= set(t["order"]))
                order, answers = trace["order"], trace["answers"]
                self.assertEqual(answers["A"], case["a"], trace)
                self.assertEqual(answers["B"], {"ok": True, "value": []}, trace)
                self.assertLess(order.index("B"), order.index("E"), trace)
                self.assertLess(order.index("A"), order.index("E"), trace)
                self.assertEqual(self.scripts()[before:], [("calendar", SHORT_DAY), ("calendar", case["b_date"]),
                                                           ("sent_mail", WEEKS[0])])

    def test_a_burst_behind_a_slow_read_is_all_answered_and_stored(self):
        page = self.app.page
        self.start_slow_read()
        writes = ["burst %d" % i for i in range(60)]
        for round_ in range(3):
            calls = []
            for i in range(20):
                n = round_ * 20 + i
                calls += [
                    self.log_call("log %d" % n, writes[n]),
                    ["week %d" % n, "get_week_view", {"weekStart": "2031-03-10"}],
                    ["calendar %d" % n, "get_outlook_suggestions", {"date": OTHER_DAY if i % 2 else "2031-03-16"}],
                    ["mail %d" % n, "get_email_suggestions", {"weekStart": WEEKS[i % 2]}],
                    ["type %d" % n, "get_outlook_type", {}],
                    ["post %d" % n, "bytes:import_data", "not a backup"],
                    ["window %d" % n, "plugin:window|is_maximized", {}],
                ]
            page.execute(CALLS_JS, calls)
            page.execute("var end = performance.now() + 300; while (performance.now() < end) {}")  # a busy window
        total = 3 * 20 * 7 + 1
        trace = self.trace_when(lambda t: len(t["order"]) == total, timeout=SLOW_SECONDS * 6)
        self.assertEqual(len(set(trace["order"])), total, "a call was answered twice")
        refused = {tag: a for tag, a in trace["answers"].items()
                   if not a["ok"] and not (tag.startswith("post") and a["error"] == NOT_A_BACKUP)
                   and not a["error"].endswith("was replaced by a newer call")}
        self.assertEqual(refused, {})
        self.assertEqual(self.stored_notes(), writes)
        # Behind the slow read at most one read of each command waited.
        self.assertLessEqual(len(self.scripts()), 1 + 3, self.scripts())
        self.assertTrue(self.app.alive())
        self.assertTrue(self.app.value("get_clients", {}))

    def test_quit_during_a_slow_read_keeps_every_write_asked_before_it(self):
        app, page = self.app, self.app.page
        self.start_slow_read()
        logs = 100_000
        # A big import holds the data lane; two writes wait behind it.
        page.execute(CALLS_JS, [
            ["import", "bytes:import_data", backup(logs)],
            ["log", "create_log", {"data": {"client_id": 1, "preset_id": None, "date": "2026-01-06",
                                            "hours": 2, "notes": "asked before Quit"}}],
            ["setting", "set_app_setting", {"key": "work_end", "value": "18:30"}],
        ])
        self.assertNotIn("import", page.execute(TRACE_JS)["order"])
        app.tray().click("Quit")
        self.assertEqual(app.wait_exit(timeout=harness.ENGINE_DEADLINE), 0)

        with open(app.stderr_path, errors="replace") as f:
            self.assertNotIn("panicked", f.read())
        db = sqlite3.connect(self.folders.database)
        try:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            count = db.execute("SELECT COUNT(*) FROM logs").fetchone()[0]
            clients = [r[0] for r in db.execute("SELECT name FROM clients")]
            settings = dict(db.execute("SELECT key, value FROM app_settings WHERE key IN ('work_start', 'work_end')"))
            last = db.execute("SELECT notes, hours FROM logs ORDER BY id DESC LIMIT 1").fetchone()
        finally:
            db.close()
        self.assertEqual((count, clients), (logs + 1, ["Imported"]))
        self.assertEqual(last, ("asked before Quit", 2.0))
        self.assertEqual(settings, {"work_start": "08:00", "work_end": "18:30"})


if __name__ == "__main__":
    unittest.main()
