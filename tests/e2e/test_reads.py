"""Reads that fail, come late or cross a write, in the real program: a week
whose read the host refuses, on the Dashboard; the Email Tracker's first load
refused; its two lists while a slow read of the sent mail crosses an e-mail
logged the way the prompt logs it; and the Dashboard's rows and the calendar
column after the clients change in Settings. The stand-in PowerShell reads the
shown week's sent mail slowly. One program start serves every check, in order."""

import datetime
import json
import unittest

import harness
import test_email_pages as mail
import test_settings
import webdriver
from test_pages import STORE_JS

TODAY = datetime.date.today()
WEEK = mail.sunday_of(TODAY)
# How long the stand-in takes to read the shown week's sent mail.
SLOW_READ_SECONDS = 3

BERTHS = mail.sent("c-hw-1", "Harbour Works berths", WEEK, 10, 0, "ops@harbour.example")
REVIEW = mail.appointment("E2EW", "Tidewater review", mail.days_on(1), 10, 0, 30,
                          "me@home.example, kim@tidewater.example")
LOCKED = "database is locked"

# Where the Email Tracker shows the e-mail: "pending", "logged" (the week's only entry), both or
# neither, joined by "/"; "none" on other pages.
BERTHS_READING = """
var title = document.querySelector("h1");
if (!title || title.textContent !== "Email Tracker") return "none";
var pending = Array.prototype.some.call(document.querySelectorAll('[data-testid="email-card"] p'), function (p) {
  return p.textContent === "Harbour Works berths"; });
var logged = document.querySelectorAll('[data-testid="logged-group"]').length > 0;
return (pending ? "pending" : "") + "/" + (logged ? "logged" : "");
"""

# The Dashboard's rows of the day given, as name and colour of each; "none" on other pages.
ROWS_READING = """
var area = document.querySelector('[data-testid="day-area"]');
if (!area) return "none";
return JSON.stringify(Array.prototype.map.call(area.querySelectorAll(
    '[data-testid="day-card"][data-date="%s"] [data-testid="entry-row"]'), function (r) {
  var name = r.querySelector("span[title]");
  return [name.textContent, getComputedStyle(name).color]; }));
"""

# Presses the form's colour swatch of the given colour (its rgb() form).
PICK_SWATCH_JS = """
var want = arguments[0];
var swatch = Array.prototype.find.call(document.querySelectorAll('[role="dialog"] button'), function (b) {
  return b.style.backgroundColor === want; });
if (swatch) swatch.click();
return !!swatch;
"""


class Reads(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session()
        cls.folders = harness.Folders()
        env, cls.ps_log = cls.folders.scripted_powershell({
            "calendar": {"stdout": json.dumps([REVIEW])},
            f"sent_mail@{WEEK.isoformat()}": {"stdout": json.dumps([BERTHS]), "sleep": SLOW_READ_SECONDS},
            "sent_mail": {"stdout": "[]"}})
        cls.app = harness.App.start(cls.folders, cls.session, extra_env=env)
        cls.page = cls.app.page
        cls.app.wait_for_store()
        cls.harbour = cls.app.value("create_client", {"data": {
            "name": "Harbour Works", "nicknames": [], "weekly_target": 10, "sf_url": None,
            "domain_match": "harbour.example", "color": "#2dd4bf"}})
        cls.page.execute_async(STORE_JS + "store.getState().reloadClients().then(arguments[0], arguments[0]);")
        # The calendar column opens after the first load and moves the header's buttons: no click meanwhile.
        harness.wait_for_engine(lambda: cls.page.execute(
            "var c = document.querySelector('[data-testid=outlook-sidebar]');"
            " return !!c && c.getBoundingClientRect().width === 280 && getComputedStyle(c).opacity === '1';"),
            what="the calendar column open")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.session.stop()
        cls.folders.cleanup()

    # ---- helpers ----

    def wait(self, predicate, what, timeout=20):
        return self.page.wait_for(predicate, timeout=timeout, interval=0.05, what=what)

    def answers(self, cmd, delay=0, error=None):
        """The host's answers to cmd from now on: late by delay ms, or refused with error; none: as before."""
        self.page.execute(harness.COMMAND_ANSWERS_JS, cmd, delay, error)

    def refused(self, cmd):
        return self.page.execute("return (window.__bmRefused || {})[arguments[0]] || 0;", cmd)

    def emit_logs_updated(self):
        self.app.value("plugin:event|emit", {"event": "logs-updated", "payload": None})

    def text(self, css):
        return self.page.execute("var e = document.querySelector(arguments[0]); return e && e.textContent;", css)

    def shown_cards(self):
        return self.page.execute(
            "return Array.prototype.filter.call(document.querySelectorAll('[data-testid=day-card]'),"
            " function (c) { return !c.closest('[hidden]'); }).map(function (c) { return c.dataset.date; });")

    def week_reads_done(self):
        return self.page.execute(STORE_JS + "return store.getState().weekReads.length === 0;")

    def show_this_week(self):
        self.page.execute(STORE_JS + "store.setState({currentWeekStart: new Date(arguments[0], arguments[1], arguments[2])});"
                          " store.getState().refreshWeek();", WEEK.year, WEEK.month - 1, WEEK.day)

    def open_tracker_on_the_email(self):
        if self.text("h1") != "Email Tracker":
            self.go("Email Tracker")
        self.wait(lambda: self.page.execute("var r = function () {" + BERTHS_READING + "}; return r();")
                  == "pending/", timeout=SLOW_READ_SECONDS + 20, what="the e-mail pending")

    def go(self, label):
        self.page.find(f'nav button[aria-label="{label}"]').click()

    def calendar_reads(self):
        return len([c for c in harness.powershell_calls(self.ps_log) if c["kind"] == "calendar"])

    def sent_mail_reads(self):
        return len([c for c in harness.powershell_calls(self.ps_log) if c["kind"] == "sent_mail"])

    def save_client_form(self, name=None, domain=None, swatch=None):
        """Fills the open client form (the name replaced) and saves it."""
        if name is not None:
            field = self.page.find('[role="dialog"] input[placeholder="Acme Corp"]')
            field.clear()
            field.send_keys(name)
        if domain is not None:
            self.page.find('[role="dialog"] input[placeholder="acme.com"]').send_keys(domain)
        if swatch is not None:
            self.assertTrue(self.page.execute(PICK_SWATCH_JS, swatch), swatch)
        save = self.wait(lambda: [b for b in self.page.find_all('[role="dialog"] button') if b.text == "Save"],
                         what="the form's Save")[0]
        self.page.when_still(save.rect, what="the form to settle")
        save.click()
        self.wait(lambda: not self.page.find_all('[role="dialog"]'), what="the form to close")

    # ---- the Dashboard ----

    def test_1_a_week_whose_read_fails_says_so_until_it_is_read_and_a_failed_re_read_keeps_the_cards(self):
        page = self.page
        self.addCleanup(self.show_this_week)
        self.addCleanup(self.answers, "get_week_view")
        following = WEEK + datetime.timedelta(days=7)
        self.answers("get_week_view", error=LOCKED)
        next_week = page.find('button[aria-label="Next week"]')
        page.when_still(next_week.rect, what="the week's buttons at rest")
        next_week.click()
        alert = '[data-testid="day-area"] [role="alert"]'
        self.wait(lambda: self.text(alert) == "This week could not be read" + LOCKED, what="the failure said")
        self.assertEqual(self.shown_cards(), [])
        self.assertIsNone(self.text('[data-testid="week-total"]'))
        self.assertIsNone(self.text('[data-testid="day-area"] [aria-label="Loading"]'))

        # The host answers again: the next read of that week (after a log, here) shows it.
        self.answers("get_week_view")
        self.emit_logs_updated()
        self.wait(lambda: self.shown_cards()[:1] == [following.isoformat()], what="the week read")
        self.assertIsNone(self.text(alert))
        self.assertEqual(self.text('[data-testid="week-total"]'), "0h total")

        refused = self.refused("get_week_view")
        self.answers("get_week_view", error=LOCKED)
        self.emit_logs_updated()
        self.wait(lambda: self.refused("get_week_view") == refused + 1 and self.week_reads_done(),
                  what="the re-read refused")
        self.assertEqual(len(self.shown_cards()), 7)
        self.assertIsNone(self.text(alert))


    # ---- the Email Tracker ----

    def test_2_a_failed_first_load_of_the_tracker_shows_the_empty_state_and_the_hosts_text(self):
        self.addCleanup(self.answers, "get_email_suggestions")
        self.answers("get_email_suggestions", error=LOCKED)
        self.go("Email Tracker")
        alert = '[role="alert"]'
        self.wait(lambda: self.text(alert) == "The e-mails could not be read" + LOCKED, what="the failure said")
        body = self.page.execute("return document.body.innerText")
        self.assertIn("No sent emails found for this week", body)
        self.assertIn("Make sure Outlook is running", body)

        self.answers("get_email_suggestions")
        self.page.find('button[aria-label="Refresh"]').click()
        self.open_tracker_on_the_email()
        self.assertIsNone(self.text(alert))

    def test_3_an_email_logged_as_the_prompt_does_during_a_slow_read_is_never_in_neither_list(self):
        page = self.page
        self.open_tracker_on_the_email()
        reads = self.sent_mail_reads()
        harness.sample_page(page, BERTHS_READING)
        page.find('button[aria-label="Refresh"]').click()
        self.wait(lambda: self.sent_mail_reads() == reads + 1, what="the slow read to start")
        # What the prompt sends when the user picks minutes for it.
        self.app.value("log_email_batch", {"entries": [{
            "email_id": BERTHS["ConversationId"], "subject": BERTHS["Subject"], "sent_on": BERTHS["SentOn"],
            "client_id": self.harbour["id"], "date": WEEK.isoformat(), "minutes": 30}]})
        # The reload that logs-updated brought reads the sent mail once more, after the first read.
        self.wait(lambda: self.sent_mail_reads() == reads + 2 and
                  not page.find_all('[data-testid="pending-spinner"]'), timeout=4 * SLOW_READ_SECONDS + 20,
                  what="both reads to end")
        seen, count = harness.readings(page)
        self.assertEqual(seen[0], "pending/")
        self.assertEqual(seen[-1], "/logged")
        self.assertNotIn("/", seen, f"shown in neither list: {seen}")
        self.assertGreater(count, 20)  # read all along the slow reads

    # ---- a change of the clients ----

    def test_4_a_client_renamed_and_recoloured_in_settings_shows_on_the_dashboard_at_once(self):
        page = self.page
        self.app.value("create_log", {"data": {"client_id": self.harbour["id"], "preset_id": None,
                                               "date": TODAY.isoformat(), "hours": 1.5, "notes": "quay walk"}})
        self.go("Dashboard")
        reading = ROWS_READING % TODAY.isoformat()
        def rows():
            shown = page.execute(reading)
            return None if shown == "none" else json.loads(shown)
        self.emit_logs_updated()
        self.wait(lambda: rows() == [["Harbour Works", "rgb(45, 212, 191)"]], what="the client's row")

        self.app.visit_settings("Clients")
        found = page.execute(test_settings.ROW_BUTTON_JS, "client-row", "Harbour Works", "Edit")
        self.assertIsNotNone(found)
        button = webdriver.Element(page, found[webdriver.ELEMENT_KEY])
        page.when_still(button.rect, what="the row to settle")
        button.click()
        self.save_client_form(name="Harbour Works Ltd", swatch="rgb(236, 72, 153)")

        harness.sample_page(page, reading)
        self.go("Dashboard")
        renamed = [["Harbour Works Ltd", "rgb(236, 72, 153)"]]
        self.wait(lambda: rows() == renamed, what="the renamed row")
        seen, _ = harness.readings(page)
        shown = [json.loads(r) for r in seen if r != "none"]
        self.assertEqual([r for r in shown if r != renamed and r != []], [], "the old row was shown")

    def test_5_the_calendar_column_matches_a_client_added_in_settings_without_its_refresh(self):
        page = self.page
        self.go("Dashboard")
        button = '[data-testid="calendar-suggestion"] button.w-full'
        self.wait(lambda: [b.text for b in page.find_all(button)] == ["Log as Misc"], what="the unmatched card")
        # Counted once no read of the calendar runs (the rename before had one read).
        self.wait(lambda: not page.execute(STORE_JS + "return store.getState().isSyncing;"), what="the column's read")
        reads = self.calendar_reads()
        self.app.visit_settings("Clients")
        add = self.wait(lambda: [b for b in page.find_all("main button") if b.text.strip() == "Add Client"],
                        what="Add Client")[0]
        add.click()
        self.wait(lambda: page.find_all('[role="dialog"] input[placeholder="Acme Corp"]'), what="the form")
        self.save_client_form(name="Tidewater", domain="tidewater.example")
        self.wait(lambda: self.calendar_reads() == reads + 1, what="the calendar read again")

        self.go("Dashboard")
        self.wait(lambda: [b.text for b in page.find_all(button)] == ["Add to log"], what="the matched card")
        self.assertIn("Tidewatervia subject", self.text('[data-testid="calendar-suggestion"]'))
        self.assertEqual(self.calendar_reads(), reads + 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
