"""The calendar column and the Email Tracker in the real program. The stand-in
PowerShell (tests/fixtures/powershell) comes first on PATH and plays
appointments and sent mail dated from the real today; what the pages wrote is
read back through the host's own commands, not only from the screen. One
program start serves every check, in order."""

import datetime
import time
import unittest

import harness
import webdriver
from test_pages import ORIGIN, STORE_JS


TODAY = datetime.date.today()


def sunday_of(day):
    return day - datetime.timedelta(days=(day.weekday() + 1) % 7)


def at(day, hh, mm):
    """The mail client's round-trip form in local time, as it writes it."""
    return f"{day.isoformat()}T{hh:02d}:{mm:02d}:00.0000000"


WEEK = sunday_of(TODAY)
# A week whose sent mail the stand-in reads slowly, and finds none.
SLOW_WEEK = WEEK - datetime.timedelta(days=70)
D1 = WEEK
D2 = WEEK + datetime.timedelta(days=1)


def appointment(key, subject, day, hh, mm, minutes, attendees):
    start = datetime.datetime.combine(day, datetime.time(hh, mm))
    end = start + datetime.timedelta(minutes=minutes)
    return {"Id": f"{key}_{start:%Y%m%d%H%M}", "Subject": subject, "StartTime": at(day, hh, mm),
            "EndTime": at(end.date(), end.hour, end.minute), "DurationMins": minutes, "Attendees": attendees}


def days_on(n):
    return TODAY + datetime.timedelta(days=n)


PLANNING = appointment("E2EA", "Harbour Works planning", days_on(1), 9, 0, 50, "me@home.example, pat@harbour.example")
LUNCH = appointment("E2EB", "Team lunch", days_on(1), 12, 30, 20, "me@home.example")
REVIEW = appointment("E2EC", "GBX quarterly review", days_on(2), 16, 0, 30, "ar@globex.example")
RETRO = appointment("E2ED", "Harbour Works retro", days_on(3), 10, 0, 45, "")
CALENDAR = [PLANNING, LUNCH, REVIEW, RETRO]


def sent(conversation, subject, day, hh, mm, recipients):
    return {"ConversationId": conversation, "Subject": subject, "SentOn": at(day, hh, mm), "Recipients": recipients}


# Newest first, as the mail client sorts them.
CONTRACT = sent("c-hw-2", "Harbour Works contract", D1, 15, 0, "pat@harbour.example")
BERTHS = sent("c-hw-1", "Question about berths", D1, 10, 0, "ops@harbour.example")
INVOICE = sent("c-gbx", "GBX invoice", D1, 9, 0, "ar@globex.example")
LUNCH_PLANS = sent("c-other", "Lunch plans", D1, 8, 0, "carl@other.example")
SCHEDULE = sent("c-hw-3", "Harbour Works schedule", D2, 11, 0, "pat@harbour.example")
SENT_MAIL = [SCHEDULE, CONTRACT, BERTHS, INVOICE, LUNCH_PLANS]

TOASTS_JS = STORE_JS + """
return store ? store.getState().toasts.map(function (t) {
  return [t.message, t.log_id === undefined ? null : t.log_id]; }) : null;
"""

# The Email Tracker's pending section: its empty state, its spinner, or neither; "none" on other pages.
TRACKER_READING = """
var title = document.querySelector("h1");
if (!title || title.textContent !== "Email Tracker") return "none";
if (document.body.textContent.indexOf("No sent emails found for this week") >= 0) return "empty";
if (document.querySelector('[data-testid="pending-spinner"]')) return "loading";
return "other";
"""

WEEK_HOURS_JS = STORE_JS + "return store ? store.getState().weekView : null;"

# The element whose trimmed text is exactly the given one, the innermost such, below a selector.
BY_TEXT_JS = """
var css = arguments[0], text = arguments[1];
var scope = arguments[2] ? document.querySelector(arguments[2]) : document;
if (!scope) return null;
var found = Array.prototype.filter.call(scope.querySelectorAll(css), function (e) {
  return e.textContent.trim() === text;
});
var e = found.length ? found[found.length - 1] : null;
if (!e || !arguments[3]) return e;
// For a click: only once it is what the pointer would hit (not mid-animation or covered).
var r = e.getBoundingClientRect();
var hit = r.width > 0 && r.height > 0 && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
return hit && e.contains(hit) ? e : null;
"""


class EmailPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session()
        cls.folders = harness.Folders()
        env, cls.ps_log = cls.folders.mail_client_week(CALENDAR, SENT_MAIL, WEEK, slow={SLOW_WEEK: 2})
        cls.app = harness.App.start(cls.folders, cls.session, extra_env=env)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.session.stop()
        cls.folders.cleanup()

    # ---- helpers ----

    def host(self, cmd, args=None):
        reply = self.app.invoke(cmd, args)
        self.assertTrue(reply["ok"], (cmd, reply))
        return reply["value"]

    def wait(self, predicate, what, timeout=20):
        return self.app.page.wait_for(predicate, timeout=timeout, interval=0.1, what=what)

    def by_text(self, css, text, scope=None, clickable=False):
        """The innermost element matching css whose text is exactly text, or None."""
        found = self.app.page.execute(BY_TEXT_JS, css, text, scope, clickable)
        return webdriver.Element(self.app.page, found[webdriver.ELEMENT_KEY]) if found else None

    def click_text(self, css, text, scope=None):
        element = self.wait(lambda: self.by_text(css, text, scope, clickable=True), what=f"{css} {text!r}")
        element.click()

    def texts(self, css):
        return self.app.page.execute(
            "return Array.prototype.map.call(document.querySelectorAll(arguments[0]),"
            " function (e) { return e.textContent.trim(); });", css)

    def toasts(self):
        return self.app.page.execute(TOASTS_JS)

    def calendar_ids(self):
        return [s["id"] for s in self.host("get_outlook_suggestions", {"date": TODAY.isoformat()})]

    def week_entries(self, day):
        """(name, hours, notes, log ids) of the host's week view on that day."""
        week = self.host("get_week_view", {"weekStart": sunday_of(day).isoformat()})
        entries = next(d["entries"] for d in week["days"] if d["date"] == day.isoformat())
        return [(e["client_name"], e["total_hours"], e["notes_joined"], e["log_ids"]) for e in entries]

    def card_of(self, subject):
        """A CSS selector for the calendar card that shows subject (marked for the test)."""
        mark = self.app.page.execute(
            "var cards = document.querySelectorAll('[data-testid=\"calendar-suggestion\"]');"
            "for (var i = 0; i < cards.length; i++) {"
            "  var p = cards[i].querySelector('p');"
            "  if (p && p.textContent === arguments[0]) { cards[i].setAttribute('data-e2e', arguments[1]);"
            "    return arguments[1]; } }"
            "return null;", subject, subject.replace(" ", "-"))
        return f'[data-e2e="{mark}"]' if mark else None

    def sidebar_subjects(self):
        return self.texts('[data-testid="calendar-suggestion"] p.truncate')

    # ---- the calendar column ----

    def test_01_the_column_lists_the_weeks_appointments_and_refresh_matches_new_clients(self):
        self.wait(lambda: self.sidebar_subjects() == [a["Subject"] for a in CALENDAR], what="the four appointments")
        self.assertEqual(self.texts('[data-testid="suggestion-count"]'), ["4"])
        # No clients yet: every appointment is offered as Misc.
        self.assertEqual(self.texts('[data-testid="calendar-suggestion"] button.w-full'), ["Log as Misc"] * 4)

        for name, nicknames, domain in (("Harbour Works", [], "harbour.example"), ("Globex", ["GBX"], None)):
            self.host("create_client", {"data": {"name": name, "nicknames": nicknames, "weekly_target": 10,
                                                  "sf_url": None, "domain_match": domain, "color": None}})
        self.app.page.find('button[title="Refresh suggestions"]').click()
        self.wait(lambda: self.texts('[data-testid="calendar-suggestion"] button.w-full')
                  == ["Add to log", "Log as Misc", "Add to log", "Add to log"], what="the matched cards")
        self.assertIn("Globexvia nickname", self.texts(self.card_of("GBX quarterly review"))[0])
        planning = self.card_of("Harbour Works planning")
        # 50 minutes are offered as one hour.
        self.assertTrue(self.texts(planning + " p.text-text-muted")[0].endswith(" · 1h"))

    def test_02_add_to_log_writes_one_log_for_the_client_on_the_appointments_day(self):
        day = days_on(1)
        self.click_text("button", "Add to log", self.card_of("Harbour Works planning"))
        self.wait(lambda: "Harbour Works planning" not in self.sidebar_subjects(), what="the logged card to go")
        entries = self.week_entries(day)
        self.assertEqual([e[:3] for e in entries], [("Harbour Works", 1, "Harbour Works planning")])
        self.assertNotIn(PLANNING["Id"], self.calendar_ids())
        log_id = entries[0][3][0]
        self.wait(lambda: ["Logged 1h — Harbour Works planning", log_id] in (self.toasts() or []), what="the toast")
        self.wait(lambda: self.by_text("button", "UNDO", '[data-testid="toast-stack"]'), what="its UNDO")
        self.assertEqual(self.texts('[data-testid="suggestion-count"]'), ["3"])

    def test_03_log_as_misc_writes_a_log_without_client_and_dismisses_the_meeting(self):
        day = days_on(1)
        self.click_text("button", "Log as Misc", self.card_of("Team lunch"))
        self.wait(lambda: "Team lunch" not in self.sidebar_subjects(), what="the Misc card to go")
        self.assertIn(("Unknown", 0.5, "Team lunch"), [e[:3] for e in self.week_entries(day)])
        self.assertNotIn(LUNCH["Id"], self.calendar_ids())
        self.wait(lambda: any(t[0] == "Logged 0.5h — Team lunch" and t[1] for t in self.toasts() or []),
                  what="the Misc toast")

    def test_04_the_cross_dismisses_without_a_log_or_a_toast(self):
        before = len(self.toasts())
        self.app.page.find(self.card_of("GBX quarterly review") + ' button[title="Dismiss"]').click()
        self.wait(lambda: "GBX quarterly review" not in self.sidebar_subjects(), what="the dismissed card to go")
        self.assertNotIn(REVIEW["Id"], self.calendar_ids())
        self.assertEqual([e for e in self.week_entries(days_on(2)) if e[2] == "GBX quarterly review"], [])
        self.assertLessEqual(len(self.toasts()), before)
        self.assertFalse(any("GBX" in t[0] for t in self.toasts()))

    def test_05_undo_deletes_the_log_but_the_appointment_stays_dismissed(self):
        day = days_on(3)
        self.click_text("button", "Add to log", self.card_of("Harbour Works retro"))
        self.wait(lambda: [e for e in self.week_entries(day) if e[2] == "Harbour Works retro"], what="the retro's log")
        self.wait(lambda: any(t[0] == "Logged 0.75h — Harbour Works retro" for t in self.toasts() or []),
                  what="the retro's toast")
        # Pressed once it stands still: a toast springs up into place, and the stack moves as older
        # toasts leave; a press while it moves lands beside its button.
        def undo_place():
            found = self.app.page.execute(
                "var items = document.querySelectorAll('[data-testid=\"toast-stack\"] p');"
                "for (var i = 0; i < items.length; i++) if (items[i].textContent === arguments[0])"
                "  return items[i].parentElement.querySelector('button');"
                "return null;", "Logged 0.75h — Harbour Works retro")
            if not found:
                return None
            button = webdriver.Element(self.app.page, found[webdriver.ELEMENT_KEY])
            try:
                return button.id, button.rect()
            except webdriver.WebDriverError:
                return None
        button_id, _ = self.app.page.when_still(undo_place, what="the retro toast's UNDO to stand still")
        webdriver.Element(self.app.page, button_id).click()
        self.wait(lambda: not [e for e in self.week_entries(day) if e[2] == "Harbour Works retro"],
                  what="the undone log to go")
        time.sleep(0.5)
        self.assertNotIn("Harbour Works retro", self.sidebar_subjects())
        self.assertNotIn(RETRO["Id"], self.calendar_ids())
        self.wait(lambda: self.sidebar_subjects() == [] and self.texts("aside p") == ["No Outlook suggestions right now"],
                  what="the empty column")
        self.assertEqual(self.texts('[data-testid="suggestion-count"]'), [])

    # ---- the Email Tracker ----

    def open_tracker(self):
        if not self.app.page.url().startswith(ORIGIN + "/email"):
            self.app.page.find('nav button[aria-label="Email Tracker"]').click()
        self.wait(lambda: self.texts("h1") == ["Email Tracker"], what="the Email Tracker")

    def pending_ids(self):
        return [e["id"] for e in self.host("get_email_suggestions", {"weekStart": WEEK.isoformat()})]

    def test_10_the_tracker_groups_the_weeks_mail_by_day_and_client(self):
        self.open_tracker()
        self.wait(lambda: len(self.texts('[data-testid="email-card"]')) == 4, what="the matched e-mails")
        headings = [datetime.datetime.combine(d, datetime.time(12)).strftime("%A, %b ") + str(d.day) for d in (D1, D2)]
        self.assertEqual(self.texts('[data-testid="email-day"] h3'), headings)
        self.assertEqual(self.app.page.execute(
            "return Array.prototype.map.call(document.querySelectorAll('[data-testid=\"client-batch\"]'),"
            " function (b) { return b.firstElementChild.textContent; });"),
            ["Harbour Works·2 emails", "Globex·1 email", "Harbour Works·1 email"])
        self.assertEqual(self.texts('[data-testid="unmatched-fold"] summary'),
                         ["1 unmatched email — configure domain matching in Settings"])
        self.assertEqual(self.texts('[data-testid="email-card"] p.truncate'),
                         ["Harbour Works contract", "Question about berths", "GBX invoice", "Harbour Works schedule"])

    def test_11_a_batch_becomes_one_log_with_its_emails(self):
        self.open_tracker()
        contract = self.email_card("Harbour Works contract")
        berths = self.email_card("Question about berths")
        self.click_text("button", "30m", contract)
        self.click_text("button", "1.5h", berths)
        self.wait(lambda: self.by_text("span", "2 emails · 2h total"), what="the log bar")
        self.click_text("button", "Log 2h for Harbour Works")
        self.wait(lambda: ["Logged 2h for Harbour Works", None] in (self.toasts() or []), what="the batch toast")
        self.wait(lambda: "Harbour Works contract" not in self.texts('[data-testid="email-card"] p.truncate'),
                  what="the logged e-mails to leave")

        groups = self.host("get_logged_emails", {"weekStart": WEEK.isoformat()})
        self.assertEqual([(g["client_name"], g["date"], g["total_hours"]) for g in groups],
                         [("Harbour Works", D1.isoformat(), 2)])
        self.assertEqual([(e["conversation_id"], e["minutes_assigned"]) for e in groups[0]["emails"]],
                         [("c-hw-1", 90), ("c-hw-2", 30)])
        self.assertIn(("Harbour Works", 2, "Emails: Harbour Works contract; Question about berths"),
                      [e[:3] for e in self.week_entries(D1)])
        pending = self.pending_ids()
        self.assertNotIn("c-hw-1", pending)
        self.assertNotIn("c-hw-2", pending)
        self.assertIn("c-hw-3", pending)
        self.wait(lambda: self.texts("section button.uppercase") == ["Logged This Week1"], what="the logged section")

    def email_card(self, subject):
        mark = self.app.page.execute(
            "var cards = document.querySelectorAll('[data-testid=\"email-card\"]');"
            "for (var i = 0; i < cards.length; i++) if (cards[i].querySelector('p').textContent === arguments[0]) {"
            "  cards[i].setAttribute('data-e2e', arguments[1]); return arguments[1]; }"
            "return null;", subject, "mail-" + subject.replace(" ", "-"))
        self.assertIsNotNone(mark, subject)
        return f'[data-e2e="{mark}"]'

    def test_12_dismissing_an_email_and_an_unmatched_one(self):
        self.open_tracker()
        # The other windows hear of each dismissal (the prompt lets go of it).
        self.app.page.execute("window.__bmDismissed = [];"
                              " window.__BILLOWMERE__.listen('email-dismissed',"
                              " function (e) { window.__bmDismissed.push(e.payload); });")
        self.app.page.find(self.email_card("GBX invoice") + ' button[title="Dismiss"]').click()
        self.wait(lambda: "GBX invoice" not in self.texts('[data-testid="email-card"] p.truncate'),
                  what="the dismissed card to go")
        self.assertNotIn("c-gbx", self.pending_ids())

        self.app.page.find('[data-testid="unmatched-fold"] summary').click()
        self.wait(lambda: self.app.page.execute(
            "return document.querySelector('[data-testid=\"unmatched-fold\"]').open"), what="the fold to open")
        self.app.page.find('[data-testid="unmatched-email"] button').click()
        self.wait(lambda: self.texts('[data-testid="unmatched-fold"]') == [], what="the unmatched row to go")
        self.assertNotIn("c-other", self.pending_ids())
        self.assertEqual(self.pending_ids(), ["c-hw-3"])
        self.wait(lambda: self.app.page.execute("return window.__bmDismissed") == ["c-gbx", "c-other"],
                  what="both dismissals announced")

    def test_13_re_allocating_minutes_updates_the_log_and_the_shown_week(self):
        self.open_tracker()
        self.app.page.find('[data-testid="logged-group"] button').click()
        self.click_text("button", "Adjust times", '[data-testid="logged-group"]')
        self.wait(lambda: self.by_text("p", "New total: 2h"), what="the editor")
        row = self.app.page.execute(
            "var rows = document.querySelectorAll('[data-testid=\"logged-email\"]');"
            "for (var i = 0; i < rows.length; i++) if (rows[i].querySelector('span').textContent === arguments[0]) {"
            "  rows[i].setAttribute('data-e2e', 'contract-row'); return true; }"
            "return false;", "Harbour Works contract")
        self.assertTrue(row)
        self.click_text("button", "1h", '[data-e2e="contract-row"]')
        self.wait(lambda: self.by_text("p", "New total: 2.5h"), what="the new total")
        self.click_text("button", "Save", '[data-testid="logged-group"]')
        self.wait(lambda: ["Email times updated", None] in (self.toasts() or []), what="the saved toast")

        groups = self.host("get_logged_emails", {"weekStart": WEEK.isoformat()})
        self.assertEqual(groups[0]["total_hours"], 2.5)
        self.assertEqual([(e["conversation_id"], e["minutes_assigned"]) for e in groups[0]["emails"]],
                         [("c-hw-1", 90), ("c-hw-2", 60)])
        self.assertIn(("Harbour Works", 2.5), [e[:2] for e in self.week_entries(D1)])
        # The store's week is re-read too, so the Dashboard shows the new hours.
        def store_hours():
            week = self.app.page.execute(WEEK_HOURS_JS)
            return week and week["week_start"] == WEEK.isoformat() and [
                e["total_hours"] for d in week["days"] for e in d["entries"] if e["notes_joined"].startswith("Emails:")]
        self.wait(lambda: store_hours() == [2.5], what="the store's week with 2.5 hours")
        self.wait(lambda: self.texts('[data-testid="logged-group"] button span.font-bold') == ["2.5h"],
                  what="the reloaded card")

    def test_14_a_week_without_mail_shows_the_empty_state_and_the_arrows_come_back(self):
        self.open_tracker()
        label = self.texts('[data-testid="week-label"]')
        self.app.page.find('button[aria-label="Next week"]').click()
        empty, hint = "No sent emails found for this week", (
            "Make sure Outlook is running and your customers have domain matching configured in Settings.")
        self.wait(lambda: self.by_text("p", empty), what="the empty state")
        self.assertNotEqual(self.texts('[data-testid="week-label"]'), label)
        self.assertEqual(self.texts('[data-testid="email-card"]'), [])
        self.assertEqual(self.texts("section button.uppercase"), [])
        # A line of its own at the page's 12 px, the hint under it smaller.
        sizes = self.app.page.execute(
            "var ps = Array.prototype.slice.call(document.querySelectorAll('p'));"
            "return Array.prototype.map.call(arguments, function (text) {"
            "  var p = ps.filter(function (e) { return e.textContent.trim() === text; })[0];"
            "  return p ? parseFloat(getComputedStyle(p).fontSize) : null; });", empty, hint)
        self.assertEqual(sizes[0], 12)
        self.assertLess(sizes[1], 12)

        self.app.page.find('button[aria-label="Previous week"]').click()
        self.wait(lambda: self.texts('[data-testid="week-label"]') == label
                  and self.texts('[data-testid="email-card"] p.truncate') == ["Harbour Works schedule"],
                  what="the shown week again")

    def test_14b_no_mail_is_said_to_be_found_before_the_weeks_slow_answer(self):
        page = self.app.page
        show_week = STORE_JS + "store.setState({currentWeekStart: new Date(arguments[0], arguments[1], arguments[2])});"

        def back_to_the_shown_week():
            page.execute(show_week + "store.getState().refreshWeek();", WEEK.year, WEEK.month - 1, WEEK.day)
        self.addCleanup(back_to_the_shown_week)
        page.find('nav button[aria-label="Dashboard"]').click()
        self.wait(lambda: page.find_all('[data-testid="day-area"]'), what="the Dashboard")
        # The Email Tracker opens on the slow week, read from its first frame on.
        page.execute(show_week, SLOW_WEEK.year, SLOW_WEEK.month - 1, SLOW_WEEK.day)
        harness.sample_page(page, TRACKER_READING)
        page.find('nav button[aria-label="Email Tracker"]').click()
        self.wait(lambda: self.by_text("p", "No sent emails found for this week"), timeout=30, what="the empty state")
        seen, reads = harness.readings(page)
        shown = [r for r in seen if r != "none"]
        self.assertIn("loading", shown)
        self.assertEqual(shown[-1], "empty")
        self.assertNotIn("empty", shown[:-1], "said before the week's answer")
        self.assertGreater(reads, 20)  # read all along the 2 s wait

    # ---- the prompt ----

    def prompt_subjects(self):
        return self.texts("p.truncate[title]")

    def prompt_holding(self, held):
        """The prompt's page in the main view, holding one e-mail as after a poll."""
        page = self.app.page

        def back_to_the_dashboard():
            page.get(ORIGIN + "/")
            self.wait(lambda: page.execute(STORE_JS + "return !!store && !!store.getState().weekView;"),
                      what="the dashboard again")
        self.addCleanup(back_to_the_dashboard)
        page.get(ORIGIN + "/popup/")
        self.wait(lambda: page.execute("return document.readyState") == "complete" and
                  self.texts("span.font-semibold") == ["Log email time?"], what="the prompt's page")
        page.execute(harness.PROMPT_QUEUE_JS, [held])
        self.host("plugin:event|emit", {"event": "fetch-pending-emails", "payload": None})
        self.wait(lambda: self.prompt_subjects() == [held["subject"]], what="the prompt to offer it")

    def assert_the_prompt_let_it_go(self):
        page = self.app.page
        self.wait(lambda: self.prompt_subjects() == [] and not page.find_all('[data-testid="prompt-log"]'),
                  what="the prompt to let it go")
        self.assertEqual(page.execute("return document.body.innerText.trim()"), "Log email time?")
        self.assertEqual([b.attribute("title") for b in page.find_all("button")], ["Close"])

    def test_15_an_email_logged_in_the_tracker_leaves_the_prompt_and_is_logged_once(self):
        [schedule] = [e for e in self.host("get_email_suggestions", {"weekStart": WEEK.isoformat()})
                      if e["id"] == SCHEDULE["ConversationId"]]
        held = {k: schedule[k] for k in ("id", "subject", "matched_client_id", "matched_client_name", "sent_on")}
        self.assertEqual((held["matched_client_name"], held["sent_on"]), ("Harbour Works", SCHEDULE["SentOn"]))
        self.prompt_holding(held)
        # Logged from the Email Tracker meanwhile: the batch its Log button sends for the e-mail.
        self.host("log_email_batch", {"entries": [{
            "email_id": held["id"], "subject": held["subject"], "sent_on": held["sent_on"],
            "client_id": held["matched_client_id"], "date": D2.isoformat(), "minutes": 30}]})
        self.assert_the_prompt_let_it_go()

        time.sleep(1)  # a log from the prompt would follow at once
        items = [e for g in self.host("get_logged_emails", {"weekStart": WEEK.isoformat()}) for e in g["emails"]
                 if e["conversation_id"] == held["id"]]
        self.assertEqual([(e["sent_on"], e["minutes_assigned"]) for e in items], [(held["sent_on"], 30)])
        self.assertEqual([e[:3] for e in self.week_entries(D2) if e[2] == "Emails: Harbour Works schedule"],
                         [("Harbour Works", 0.5, "Emails: Harbour Works schedule")])

    def test_16_an_email_dismissed_in_the_tracker_leaves_the_prompt(self):
        [harbour] = [c for c in self.host("get_clients") if c["name"] == "Harbour Works"]
        held = {"id": "c-hw-9", "subject": "Harbour Works berth plan", "matched_client_id": harbour["id"],
                "matched_client_name": "Harbour Works", "sent_on": at(D2, 14, 0)}
        self.prompt_holding(held)
        # What the Email Tracker's cross sends: the dismissal, then its word to the other windows.
        self.host("dismiss_email_item", {"itemKey": held["id"]})
        self.host("plugin:event|emit", {"event": "email-dismissed", "payload": held["id"]})
        self.assert_the_prompt_let_it_go()
        time.sleep(1)
        self.assertEqual([e for e in self.week_entries(D2) if "berth plan" in e[2]], [])

        # Dismissed before the poll found it (the Tracker reads the sent mail itself): a later poll's
        # queue holding it offers only the other e-mail.
        early = dict(held, id="c-hw-10", subject="Harbour Works crane hire", sent_on=at(D2, 15, 0))
        later = dict(held, id="c-hw-11", subject="Harbour Works pilot booking", sent_on=at(D2, 15, 30))
        self.host("dismiss_email_item", {"itemKey": early["id"]})
        self.host("plugin:event|emit", {"event": "email-dismissed", "payload": early["id"]})
        self.app.page.execute(harness.PROMPT_QUEUE_JS, [early, later])
        self.host("plugin:event|emit", {"event": "fetch-pending-emails", "payload": None})
        self.wait(lambda: self.prompt_subjects() == [later["subject"]], what="the prompt to offer the later one")
        self.assertNotIn("more", self.app.page.execute("return document.body.innerText"))  # no "+1 more"


if __name__ == "__main__":
    unittest.main(verbosity=2)
