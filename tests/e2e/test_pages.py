"""The real pages in the real program: the shell's navigation, the store's
first load, the "logs-updated" re-read, preferences across a restart and the
prompt's page with the real, empty queue. One program start serves the page checks; the last check
restarts it on the same folders.

The store is read through the rendered components (the store a component
reads is among its hooks' state), so the pages need no test hook. Calendar
look-ups are counted host-side: a stand-in `powershell` first on PATH notes
every script it is asked to run."""

import os
import re
import signal
import stat
import subprocess
import time
import unittest
import urllib.request

import harness
import inspector

ORIGIN = "billowmere://localhost"
NAV = [("Dashboard", "/", "/"), ("Analytics", "/analytics", "/analytics/"),
       ("Email Tracker", "/email", "/email/"), ("Settings", "/settings", "/settings/")]

STORE_JS = harness.STORE_JS

# Counts the store's week reads and first-load starts from now on.
WATCH_JS = STORE_JS + """
if (!store) throw new Error("no store among the rendered components");
window.__bmWatch = {weekViews: 0, loadStarts: 0};
if (window.__bmUnwatch) window.__bmUnwatch();
window.__bmUnwatch = store.subscribe(function (now, before) {
  if (now.weekView !== before.weekView) window.__bmWatch.weekViews++;
  if (now.isLoading && !before.isLoading) window.__bmWatch.loadStarts++;
});
"""

STATE_JS = STORE_JS + """
if (!store) return null;
var s = store.getState();
return {clients: s.clients.map(function (c) { return c.name; }), weekView: s.weekView, isLoading: s.isLoading,
        hideWeekends: s.hideWeekends, copyIncludesHours: s.copyIncludesHours,
        workStart: s.appSettings.work_start === undefined ? null : s.appSettings.work_start,
        weekStart: s.weekView ? s.weekView.week_start : null};
"""


def fake_powershell(folder, notes):
    """A `powershell` that writes "calendar" or "other" per run to notes and prints nothing."""
    path = os.path.join(folder, "powershell")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                f"case \"$*\" in *'GetDefaultFolder(9)'*) echo calendar >> '{notes}' ;; "
                f"*) echo other >> '{notes}' ;; esac\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


SESSION = None


def setUpModule():
    global SESSION
    SESSION = harness.Session()


def tearDownModule():
    SESSION.stop()


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = SESSION
        cls.folders = harness.Folders()
        cls.bin = os.path.join(cls.folders.root, "bin")
        os.makedirs(cls.bin)
        cls.notes = os.path.join(cls.folders.root, "powershell-runs.txt")
        fake_powershell(cls.bin, cls.notes)
        cls.app = cls.start()

    @classmethod
    def start(cls):
        env = {"PATH": cls.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}
        return harness.App.start(cls.folders, cls.session, extra_env=env)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.folders.cleanup()

    # ---- helpers ----

    def calendar_runs(self):
        try:
            with open(self.notes) as f:
                return [line.strip() for line in f].count("calendar")
        except FileNotFoundError:
            return 0

    def state(self):
        return self.app.page.execute(STATE_JS)

    def loaded_state(self):
        """The store's state once its first load has read the week and the settings."""
        return self.app.page.wait_for(
            lambda: (lambda s: s if s and s["weekView"] and not s["isLoading"] and s["workStart"] else None)(
                self.state()),
            what="the store's first load")

    def active_items(self):
        return [b.attribute("aria-label") for b in self.app.page.find_all('nav button[aria-current="page"]')]

    def path(self):
        url = self.app.page.url()
        self.assertTrue(url.startswith(ORIGIN + "/"), url)
        return url[len(ORIGIN):]

    # ---- the shell ----

    def test_01_main_window_shows_the_dashboard_active_under_billowmere(self):
        page = self.app.page
        self.assertEqual(page.title(), "Billowmere")
        self.assertEqual(self.path(), "/")
        page.wait_for(lambda: self.active_items(), what="the navigation")
        self.assertEqual(self.active_items(), ["Dashboard"])
        self.assertEqual(len(page.find_all('[data-testid="nav-indicator"]')), 1)
        labels = [b.attribute("aria-label") for b in page.find_all("nav button[aria-label]")]
        self.assertEqual(labels, ["Dashboard", "Analytics", "Email Tracker", "Settings",
                                  "Toggle Outlook Suggestions"])

    def test_02_the_first_load_reads_everything_once_with_fresh_preferences(self):
        state = self.loaded_state()
        self.assertEqual(state["workStart"], "08:00")
        self.assertEqual([d["date"] for d in state["weekView"]["days"]][0], state["weekStart"])
        self.assertEqual(len(state["weekView"]["days"]), 7)
        self.assertFalse(state["hideWeekends"])
        self.assertTrue(state["copyIncludesHours"])
        harness.wait_until(lambda: self.calendar_runs() >= 1, what="the calendar look-up of the first load")
        time.sleep(0.5)
        self.assertEqual(self.calendar_runs(), 1)

    def test_03_the_navigation_keeps_one_document_and_one_first_load(self):
        page = self.app.page
        self.loaded_state()
        page.execute(WATCH_JS + "window.__bmDocument = 'kept';")
        runs_before = self.calendar_runs()
        # There and back again, so every route is entered from another one.
        for label, _route, path in NAV[1:] + NAV:
            page.find(f'nav button[aria-label="{label}"]').click()
            page.wait_for(lambda: self.path() == path, what=f"the address {path}")
            page.wait_for(lambda: self.active_items() == [label], what=f"{label} to be the active item")
            self.assertEqual(len(page.find_all('[data-testid="nav-indicator"]')), 1, label)
            self.assertEqual(page.execute("return window.__bmDocument"), "kept", label)
            self.assertEqual(page.title(), "Billowmere", label)
        time.sleep(0.5)  # what a second first load would have started by now
        self.app.invoke("get_clients")
        self.assertEqual(page.execute("return window.__bmWatch"), {"weekViews": 0, "loadStarts": 0})
        self.assertEqual(self.calendar_runs(), runs_before)
        self.assertEqual(self.calendar_runs(), 1)

    def test_04_logs_updated_re_reads_the_week_once(self):
        page = self.app.page
        state = self.loaded_state()
        client = self.app.invoke("create_client", {"data": {
            "name": "Harbour Works", "nicknames": [], "weekly_target": 10, "sf_url": None, "domain_match": None,
            "color": None}})
        self.assertTrue(client["ok"], client)
        log = self.app.invoke("create_log", {"data": {
            "client_id": client["value"]["id"], "preset_id": None, "date": state["weekStart"], "hours": 1.5,
            "notes": "harbour survey"}})
        self.assertTrue(log["ok"], log)
        log_id = log["value"]["id"]

        def log_ids_in_week():
            week = self.state()["weekView"]
            return [i for day in week["days"] for entry in day["entries"] for i in entry["log_ids"]]

        page.execute(WATCH_JS)
        time.sleep(0.3)
        self.assertNotIn(log_id, log_ids_in_week())  # no re-read without the event

        sent = self.app.invoke("plugin:event|emit", {"event": "logs-updated", "payload": None})
        self.assertTrue(sent["ok"], sent)
        page.wait_for(lambda: log_id in log_ids_in_week(), what="the re-read week")
        time.sleep(0.5)
        self.app.invoke("get_clients")
        self.assertEqual(page.execute("return window.__bmWatch"), {"weekViews": 1, "loadStarts": 0})
        week = self.state()["weekView"]
        first_day = week["days"][0]
        self.assertEqual(first_day["date"], state["weekStart"])
        self.assertEqual([(e["client_name"], e["total_hours"], e["notes_joined"]) for e in first_day["entries"]],
                         [("Harbour Works", 1.5, "harbour survey")])
        self.assertEqual(week["total_hours"], 1.5)
        self.assertEqual(self.calendar_runs(), 1)  # the event re-reads the week, not the whole store

    # ---- the popup's page ----

    def test_05_the_popup_route_with_an_empty_queue_shows_its_header_alone_and_fetches_on_the_event(self):
        page = self.app.page

        def back_to_the_dashboard():
            page.get(ORIGIN + "/")
            page.wait_for(lambda: self.state(), what="the dashboard again")
        self.addCleanup(back_to_the_dashboard)
        page.get(ORIGIN + "/popup/")
        page.wait_for(lambda: page.execute("return document.readyState") == "complete", what="the popup page")
        self.assertEqual(self.path(), "/popup/")
        self.assertEqual(page.title(), "Billowmere")
        self.assertEqual(page.find_all("nav"), [])
        # The real queue is empty: the header alone, its cross titled "Close".
        self.assertEqual(page.execute("return document.body.innerText.trim()"), "Log email time?")
        self.assertEqual([b.attribute("title") for b in page.find_all("button")], ["Close"])
        self.assertEqual(page.find_all('[data-testid="prompt-log"]'), [])
        # One element fills the view in the surface colour; a missing route would show the not-found text.
        self.assertEqual(page.execute(
            "var shown = Array.prototype.filter.call(document.body.children, function (e) {"
            "  return e.tagName !== 'SCRIPT' && e.tagName !== 'NEXT-ROUTE-ANNOUNCER' && !e.hidden; });"
            "return shown.map(function (e) { var r = e.getBoundingClientRect();"
            "  return [getComputedStyle(e).backgroundColor, r.width === innerWidth, r.height === innerHeight]; });"),
            [["rgb(15, 23, 42)", True, True]])

        # Which commands the page sends: the bridge names each one through String() as it goes.
        page.execute(
            "window.__bmCommands = [];"
            "window.String = new Proxy(String, {apply: function (target, self, args) {"
            "  if (typeof args[0] === 'string') window.__bmCommands.push(args[0]);"
            "  return Reflect.apply(target, self, args); }});")

        def sent(name):
            return page.execute("return window.__bmCommands").count(name)

        emitted = self.app.invoke("plugin:event|emit", {"event": "fetch-pending-emails", "payload": None})
        self.assertTrue(emitted["ok"], emitted)
        page.wait_for(lambda: sent("get_pending_emails") == 1, what="the page's fetch on the event")
        self.assertEqual(page.execute("return document.body.innerText.trim()"), "Log email time?")

        page.find('button[title="Close"]').click()
        page.wait_for(lambda: sent("hide_email_popup") == 1, what="Close to hide the window")
        page.command("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}]}]})
        page.wait_for(lambda: sent("hide_email_popup") == 2, what="Escape to hide the window")
        self.assertEqual(sent("get_pending_emails"), 1)
        self.assertEqual(page.execute("return document.body.innerText.trim()"), "Log email time?")
        self.assertEqual(self.app.invoke("get_pending_emails"), {"ok": True, "value": []})

    # ---- preferences across a restart ----

    def test_09_preferences_survive_a_restart(self):
        page = self.app.page
        self.loaded_state()
        page.execute(STORE_JS + "store.getState().toggleHideWeekends(); store.getState().toggleCopyIncludesHours();")
        self.assertEqual(page.execute("return [localStorage.getItem('hideWeekends'),"
                                      " localStorage.getItem('copyIncludesHours')]"), ["true", "false"])
        harness.wait_for_engine(lambda: (self.folders.local_storage_item("hideWeekends"),
                                         self.folders.local_storage_item("copyIncludesHours")) == ("true", "false"),
                                what="the preferences on disk")
        self.app.stop()

        type(self).app = self.start()
        state = self.loaded_state()
        self.assertTrue(state["hideWeekends"])
        self.assertFalse(state["copyIncludesHours"])
        self.assertEqual(state["clients"], ["Harbour Works"])


class InspectedProgram:
    """The program on the path users run, its views listed by the engine's
    inspector server (that server and the automation one cannot run together)."""

    def __init__(self, test):
        self.folders = harness.Folders()
        test.addCleanup(self.folders.cleanup)
        self.port = harness.free_port()
        env = dict(os.environ, NO_AT_BRIDGE="1", WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{self.port}",
                   **self.folders.env())
        with open(os.path.join(self.folders.root, "program-stderr.txt"), "wb") as err:
            self.proc = subprocess.Popen([harness.binary()], env=env, stdout=err, stderr=err)
        test.addCleanup(harness.stop_process, self.proc)

    def targets(self):
        """(document title, address) of each view, once each has its page's address and title."""
        if self.proc.poll() is not None:
            raise AssertionError(f"the program ended with status {self.proc.returncode}")
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/", timeout=5) as reply:
                listing = reply.read().decode()
        except OSError:
            return None
        found = re.findall(r'class="targetname">([^<]*)</div><div class="targeturl">([^<]*)<', listing)
        loaded = found and all(title and url.startswith(ORIGIN) for title, url in found)
        return sorted(found) if loaded else None

    def wait_for_views(self, expected, what):
        return harness.wait_for_engine(lambda: self.targets() == expected, interval=0.2, what=what)

    def evaluate(self, urls, expression, what):
        """Waits until expression is truthy in the view showing one of urls and answers its value."""
        urls = (urls,) if isinstance(urls, str) else urls

        def attempt():
            try:
                path = next(p for u, p in inspector.targets(self.port) if u in urls)
                page = inspector.Page(self.port, path)
            except (StopIteration, OSError):
                return None
            try:
                return page.evaluate(expression)
            except (OSError, RuntimeError):
                return None
            finally:
                page.close()
        return harness.wait_for_engine(attempt, interval=0.2, what=what)

    def web_processes(self):
        """Process ids of the engine's web processes started by the program."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat_line = f.read()
            except OSError:
                continue
            name = stat_line[stat_line.index("(") + 1:stat_line.rindex(")")]
            ppid = int(stat_line[stat_line.rindex(")") + 2:].split()[1])
            if ppid == self.proc.pid and name.startswith("WebKitWebProces"):
                found.append(int(entry))
        return found


class PopupWindow(unittest.TestCase):
    """The popup window's own view, seen through the engine's inspector listing."""

    def test_the_popup_window_loads_the_popup_route_once_the_main_page_has_loaded(self):
        program = InspectedProgram(self)
        found = harness.wait_for_engine(program.targets, interval=0.2, what="both views' pages")
        self.assertEqual(found, [("Billowmere", ORIGIN + "/"), ("Billowmere", ORIGIN + "/popup")])

        # Both pages run in one web process, on one clock: the prompt's page is
        # asked for only after the main page's load event has ended.
        timing = "performance.timing.loadEventEnd > 0 && {start: performance.timing.navigationStart," \
                 " loaded: performance.timing.loadEventEnd}"
        main = program.evaluate(ORIGIN + "/", timing, what="the load of the main page")
        prompt = program.evaluate(ORIGIN + "/popup", timing, what="the load of the prompt page")
        self.assertGreaterEqual(prompt["start"], main["loaded"])


class WebProcessEnd(unittest.TestCase):
    """A web process that dies takes both views' pages with it: each comes back
    on the route it showed, and the startup log says why, the main window first."""

    def test_killed_web_processes_bring_the_pages_back_on_their_routes_and_are_logged(self):
        program = InspectedProgram(self)
        program.wait_for_views([("Billowmere", ORIGIN + "/"), ("Billowmere", ORIGIN + "/popup")],
                               what="both views' pages")
        # Pressed until the page, hydrated by then, has moved to its route.
        program.evaluate((ORIGIN + "/", ORIGIN + "/settings/"), "location.pathname === '/settings/' || (function () {"
                         " var b = document.querySelector('button[aria-label=\"Settings\"]');"
                         " if (b) b.click(); return false; })()", what="the Settings route")
        shown = [("Billowmere", ORIGIN + "/popup"), ("Billowmere", ORIGIN + "/settings/")]
        program.wait_for_views(shown, what="the Settings route")
        start_log = program.folders.log_messages()

        ended = []
        for _ in range(3):
            before = harness.wait_for_engine(program.web_processes, what="the web process")
            self.assertEqual(len(before), 1, before)
            os.kill(before[0], signal.SIGKILL)
            ended += ["web process ended: main (crashed)", "web process ended: email-popup (crashed)"]
            harness.wait_for_engine(lambda: program.folders.log_messages() == start_log + ended,
                                    what="the lines of the ended process")
            harness.wait_for_engine(lambda: program.web_processes() not in ([], before),
                                    what="a new web process")
            program.wait_for_views(shown, what="both pages back on their routes")
            # Rendered and reaching the host again, not only addressed.
            heading = "document.readyState === 'complete' && " \
                      "Array.prototype.some.call(document.querySelectorAll('h1'), " \
                      "function (h) { return h.textContent.trim() === 'Settings'; })"
            self.assertTrue(program.evaluate(ORIGIN + "/settings/", heading, what="the Settings page drawn"))
            reply = program.evaluate(
                ORIGIN + "/settings/",
                "window.__bmReply || (window.__BILLOWMERE__.invoke('get_app_settings')"
                ".then(function (v) { window.__bmReply = v.work_start; }), null)",
                what="a command answered after the reload")
            self.assertEqual(reply, "08:00")
        self.assertEqual(program.folders.log_messages(), start_log + ended)


if __name__ == "__main__":
    unittest.main(verbosity=2)
