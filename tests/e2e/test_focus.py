"""Where the keyboard's focus goes when the control holding it leaves, in the
real program and with real keys: a toast that goes (its time-out, its close,
UNDO) gives it back to what held it when it was raised, while the calendar
column offers appointments just before the toasts; a batch logged or an
e-mail dismissed in the Email Tracker gives it to a control that writes
nothing, so a second Enter writes nothing; the logged entry's Save gives it
back to "Adjust times"; a day's only row deleted keeps it in that day. The
stand-in PowerShell plays appointments and sent mail dated from the real
today; what was written is read back through the host. One program start
serves the suite."""

import datetime
import unittest

import harness
import webdriver
from webdriver import CONTROL, ENTER, SHIFT, TAB

ORIGIN = "billowmere://localhost"
TODAY = datetime.date.today()
WEEK = TODAY - datetime.timedelta(days=(TODAY.weekday() + 1) % 7)


def days_on(n):
    return TODAY + datetime.timedelta(days=n)


# The column's last card is unmatched: its "Log as Misc" is the last Tab stop before the toasts.
CALENDAR = [
    harness.appointment("FOCA", "Harbour planning", days_on(1), 9, 60, "pat@harbour.example"),
    harness.appointment("FOCB", "Team lunch", days_on(1), 12, 30, ""),
]


SENT_MAIL = [
    harness.sent_mail("f-5", "Harbour berths", WEEK, 15, "pat@harbour.example"),
    harness.sent_mail("f-4", "Harbour contract", WEEK, 14, "pat@harbour.example"),
    harness.sent_mail("f-3", "Acme invoice", WEEK, 11, "ar@acme.example"),
    harness.sent_mail("f-2", "Acme reminder", WEEK, 10, "ar@acme.example"),
    harness.sent_mail("f-1", "Acme terms", WEEK, 9, "ar@acme.example"),
]

# Where the focus stands: the element's name, the nearest item around it (by its test id) and that item's
# first line of text, whether it writes; "body" when it stands nowhere.
FOCUS_JS = """
var e = document.activeElement;
if (!e || e === document.body) return {where: "body"};
var item = e.closest('[data-testid]');
var first = item && item.querySelector('p');
return {
  where: "element", tag: e.tagName.toLowerCase(),
  name: e.getAttribute("aria-label") || e.getAttribute("title") || e.textContent.trim().slice(0, 40),
  item: item ? item.getAttribute("data-testid") : null,
  item_text: first ? first.textContent : null,
  date: e.closest('[data-date]') ? e.closest('[data-date]').getAttribute('data-date') : null,
  writes: e.hasAttribute("data-writes")
};
"""

# The one element below a selector whose trimmed text is the given one (none leaving), or null.
BY_TEXT_JS = """
var css = arguments[0], text = arguments[1];
var found = Array.prototype.filter.call(document.querySelectorAll(css), function (e) {
  return e.textContent.trim() === text && !e.closest('[data-leaving],[inert]');
});
return found.length === 1 ? found[0] : null;
"""

# A control of the one item (none leaving) whose text holds the given one, or null; with a fourth
# argument, whether there is such an item.
IN_ITEM_JS = """
var css = arguments[0], text = arguments[1], control = arguments[2];
var items = Array.prototype.filter.call(document.querySelectorAll(css), function (c) {
  return !c.closest('[data-leaving],[inert]') && c.textContent.indexOf(text) >= 0;
});
if (arguments[3]) return items.length > 0;
return items.length === 1 ? items[0].querySelector(control) : null;
"""

# The subjects of the e-mail cards in the page's order, none leaving.
CARDS_JS = """
return Array.prototype.filter.call(document.querySelectorAll('[data-testid=email-card]'), function (c) {
  return !c.hasAttribute('data-leaving');
}).map(function (c) { return c.querySelector('p').textContent; });
"""


class Focus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session()
        cls.folders = harness.Folders()
        env, _ = cls.folders.mail_client_week(CALENDAR, SENT_MAIL, WEEK)
        cls.app = harness.App.start(cls.folders, cls.session, extra_env=env)
        cls.page = cls.app.page
        cls.app.wait_for_store()
        cls.clients = {}
        for name, domain in (("Harbour Works", "harbour.example"), ("Acme Corp", "acme.example")):
            cls.clients[name] = cls.app.value("create_client", {"data": {
                "name": name, "nicknames": [], "weekly_target": 10, "sf_url": None, "domain_match": domain,
                "color": None}})["id"]

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.session.stop()
        cls.folders.cleanup()

    # ---- helpers ----

    def wait(self, predicate, what, timeout=20):
        return self.page.wait_for(predicate, timeout=timeout, interval=0.05, what=what)

    def focus(self):
        return self.page.execute(FOCUS_JS)

    def element(self, found, what):
        self.assertIsNotNone(found, what)
        return webdriver.Element(self.page, found[webdriver.ELEMENT_KEY])

    def by_text(self, css, text):
        return self.element(self.wait(lambda: self.page.execute(BY_TEXT_JS, css, text), what=f"{css} {text!r}"),
                            f"{css} {text!r}")

    def in_item(self, item_css, text, control_css):
        return self.element(self.wait(lambda: self.page.execute(IN_ITEM_JS, item_css, text, control_css),
                                      what=f"{control_css} in {text!r}"), f"{control_css} in {text!r}")

    def press_on(self, element, *keys):
        """Gives the element the focus, then presses the keys: what a keyboard user does on it."""
        self.page.execute("arguments[0].focus();", element)
        self.page.keys(*keys)

    def settled_focus(self, want, what):
        """The focus once want(focus) holds, else where it stood after waiting."""
        seen = [None]

        def read():
            seen[0] = self.focus()
            return want(seen[0])
        try:
            self.wait(read, what=what, timeout=5)
        except AssertionError:
            pass
        return seen[0]

    def logs(self):
        """Every log of this week and the next (the appointments' days) as (name, notes)."""
        weeks = [self.app.value("get_week_view", {"weekStart": (WEEK + datetime.timedelta(days=d)).isoformat()})
                 for d in (0, 7)]
        return sorted((e["client_name"], log["notes"]) for w in weeks for d in w["days"] for e in d["entries"]
                      for log in e["log_entries"])

    def dashboard(self):
        page = self.page
        page.get(ORIGIN + "/")
        harness.wait_for_engine(lambda: page.execute(
            harness.STORE_JS + "return !!store && !store.getState().isLoading && !!store.getState().weekView;"),
            what="the Dashboard")
        self.wait(lambda: len(page.find_all('[data-testid="calendar-suggestion"]')) == len(CALENDAR),
                  what="the calendar cards")
        page.when_still(lambda: page.execute(
            "var c = document.querySelector('[data-testid=outlook-sidebar]');"
            " return c && [c.getBoundingClientRect().width, getComputedStyle(c).opacity].join();"),
            what="the calendar column open")

    # ---- toasts ----

    def test_1_a_toast_that_goes_gives_the_focus_back_to_what_held_it_when_raised(self):
        page = self.page
        search = '[aria-label="Search clients or presets"]'
        cases = (
            # (how the toast goes once Tab has reached its UNDO, whether the log stays)
            ("its close", True),
            ("its UNDO", False),
            ("its time-out", True),
        )
        stops = None
        for how, kept in cases:
            with self.subTest(how):
                self.dashboard()
                before = self.logs()
                page.keys((CONTROL, "l"))
                page.keys(*"Acme")
                self.wait(lambda: page.find_all('[data-testid="omni-results"] [role="option"]'), what="the results")
                page.keys(ENTER, ENTER, ENTER)
                self.wait(lambda: len(self.logs()) == len(before) + 1, what="the entry bar's log")
                self.wait(lambda: page.find_all('[data-toast] button[data-writes]'), what="the toast's UNDO")
                self.wait(lambda: page.execute(f"return document.activeElement.matches('{search}')"),
                          what="the focus back in the search field")
                if stops is None:
                    # With real keys, Tab by Tab past the week and the calendar column to the toast's UNDO.
                    for stops in range(1, 120):
                        page.keys(TAB)
                        if self.focus().get("name") == "UNDO":
                            break
                    # The calendar column's last card comes just before the toasts.
                    page.keys((SHIFT, TAB))
                    self.assertTrue(self.focus()["name"].startswith("Log as Misc"), self.focus())
                    page.keys(TAB)
                else:
                    # As many Tabs in one burst: the toast's 5 s do not wait for a Tab at a time.
                    page.keys(*[TAB] * stops)
                self.assertEqual(self.focus()["name"], "UNDO", "Tab never reached the toast's UNDO")
                if how == "its close":
                    page.keys(TAB)
                    self.assertEqual(self.focus()["name"], "Close")
                if how != "its time-out":
                    page.keys(ENTER)
                self.wait(lambda: not page.find_all("[data-toast]"), what="the toast to go", timeout=15)
                focus = self.settled_focus(lambda f: f.get("name") == "Search clients or presets",
                                           f"the focus after {how}")
                self.assertEqual(focus.get("name"), "Search clients or presets", focus)
                # An Enter pressed just as the toast went lands in the empty field and logs nothing. The host
                # answers the page's calls in order: the week read next sees any log that Enter sent.
                page.keys(ENTER)
                after = self.logs()
                self.assertEqual(len(after), len(before) + (1 if kept else 0), after)
                self.assertFalse([log for log in after if log[1] in ("Harbour planning", "Team lunch")], after)
                self.assertEqual(len(page.find_all('[data-testid="calendar-suggestion"]')), len(CALENDAR))

    # ---- the Email Tracker ----

    def tracker(self):
        self.page.get(ORIGIN + "/email/")
        self.wait(lambda: self.page.find_all('[data-testid="email-card"]'), what="the e-mails")

    def pending(self):
        return [s["subject"] for s in self.app.value("get_email_suggestions", {"weekStart": WEEK.isoformat()})]

    def test_2_after_a_log_or_a_dismiss_in_the_email_tracker_a_second_enter_writes_nothing(self):
        card = '[data-testid="email-card"]'
        self.tracker()
        self.assertEqual(self.page.execute(CARDS_JS), ["Harbour berths", "Harbour contract", "Acme invoice",
                                                       "Acme reminder", "Acme terms"])
        cases = (
            # (the e-mail chosen first, the e-mail whose control is pressed twice, which control, the e-mail
            #  whose first duration then has the focus: the next one, else the one before)
            ("Harbour contract", "Harbour contract", "Log 15m for Harbour Works", "Acme invoice"),
            (None, "Acme invoice", "Dismiss", "Acme reminder"),
            (None, "Acme terms", "Dismiss", "Acme reminder"),
        )
        for chosen, subject, control, then in cases:
            with self.subTest(subject, control=control):
                self.tracker()
                before = self.pending()
                if chosen:
                    self.press_on(self.in_item(card, chosen, "button[aria-pressed]"), ENTER)
                    button = self.by_text("button", control)
                else:
                    button = self.in_item(card, subject, f'button[aria-label="{control}"]')
                # A double press: the second Enter lands where the focus went.
                self.press_on(button, ENTER, ENTER)
                self.wait(lambda: subject not in self.page.execute(CARDS_JS), what=f"{subject} to go")
                focus = self.settled_focus(lambda f: f.get("item_text") == then and f.get("name") == "15m",
                                           f"the focus after {control} on {subject}")
                self.assertEqual((focus.get("item_text"), focus.get("name"), focus.get("writes")),
                                 (then, "15m", False), focus)
                self.assertEqual(sorted(set(before) - set(self.pending())), [subject])

    def test_3_the_logged_entrys_save_and_cancel_give_the_focus_back_to_adjust_times(self):
        self.tracker()
        entry = '[data-testid="logged-group"]'
        self.wait(lambda: self.page.find_all(entry), what="the logged entry")
        for done in ("Cancel", "Save"):
            with self.subTest(done):
                header = self.in_item(entry, "Harbour Works", "button")
                if header.attribute("aria-expanded") != "true":
                    self.press_on(header, ENTER)
                self.press_on(self.in_item(entry, "Harbour Works", "button[data-adjust-times]"), ENTER)
                self.press_on(self.by_text(entry + " button", "30m"), ENTER)
                self.press_on(self.by_text(entry + " button", done), ENTER)
                focus = self.settled_focus(lambda f: f.get("name") == "Adjust times", f"the focus after {done}")
                self.assertEqual((focus.get("name"), focus.get("item")), ("Adjust times", "logged-group"), focus)
        groups = self.app.value("get_logged_emails", {"weekStart": WEEK.isoformat()})
        self.assertEqual([e["minutes_assigned"] for g in groups for e in g["emails"]], [30])

    # ---- the Dashboard ----

    def test_4_deleting_a_row_keeps_the_focus_in_its_day(self):
        def day(n):
            return (WEEK + datetime.timedelta(days=n)).isoformat()
        # Day 2 holds two rows, day 3 one; the days after them hold rows of their own.
        for n, client in ((2, "Harbour Works"), (2, "Acme Corp"), (3, "Acme Corp"), (5, "Harbour Works"),
                          (6, "Acme Corp")):
            self.app.value("create_log", {"data": {"client_id": self.clients[client], "preset_id": None,
                                                   "date": day(n), "hours": 1, "notes": f"row {n}"}})
        self.dashboard()
        cases = (
            # (the day, the row deleted, where the focus goes: a row's bin of that day, else its header)
            (day(2), "Acme Corp", ("Delete all entries", "Harbour Works")),
            (day(3), "Acme Corp", ("day-header", None)),
            (day(2), "Harbour Works", ("day-header", None)),
        )

        def where(focus, control):
            return focus.get("item") if control == "day-header" else focus.get("name")
        for date, name, (control, row) in cases:
            with self.subTest(date, row=name):
                rows = f'[data-testid="day-card"][data-date="{date}"] [data-testid="entry-row"]'
                self.press_on(self.in_item(rows, name, 'button[title="Delete all entries"]'), ENTER)
                # The question neither moves nor holds the focus: a keyboard user goes to it.
                self.press_on(self.by_text('[role="dialog"] button', "Delete"), ENTER)
                self.wait(lambda: not self.page.execute(IN_ITEM_JS, rows, name, "button", True), what=f"{name} to go")
                focus = self.settled_focus(lambda f: f.get("date") == date and where(f, control) == control,
                                           f"the focus after deleting {name} on {date}")
                held_row = self.page.execute(
                    "var r = document.activeElement.closest('[data-testid=entry-row]');"
                    " return r ? r.querySelector('span[title]').getAttribute('title') : null;")
                self.assertEqual((focus.get("date"), where(focus, control), held_row), (date, control, row), focus)
                # The question's layer takes every click until it is gone.
                self.wait(lambda: not self.page.find_all('[data-testid="leaving-shield"]'), what="the question gone")


if __name__ == "__main__":
    unittest.main(verbosity=2)
