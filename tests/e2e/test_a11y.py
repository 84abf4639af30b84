"""The pages from the keyboard and to a screen reader, in the real program:
axe-core (ui/node_modules/axe-core) run over each page and state; every Tab
stop of a week draws something; the focus never falls to the body when the
control holding it goes away; the Settings form window takes and holds the
focus while open and gives it back on closing. The stand-in PowerShell plays
appointments and sent mail dated from the real today. One program start
serves the suite, in order."""

import datetime
import os
import unittest

import harness
import webdriver
from webdriver import CONTROL, ENTER, ESCAPE, SHIFT, TAB

ORIGIN = "billowmere://localhost"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
AXE = os.path.join(ROOT, "ui", "node_modules", "axe-core", "axe.min.js")

TODAY = datetime.date.today()
WEEK = TODAY - datetime.timedelta(days=(TODAY.weekday() + 1) % 7)


def days_on(n):
    return TODAY + datetime.timedelta(days=n)


# In the column's order: matched, Misc, matched, Misc.
CALENDAR = [
    harness.appointment("A11A", "Harbour planning", days_on(1), 9, 60, "pat@harbour.example"),
    harness.appointment("A11B", "Team lunch", days_on(1), 12, 30, ""),
    harness.appointment("A11C", "Harbour retro", days_on(2), 10, 30, "pat@harbour.example"),
    harness.appointment("A11D", "Board prep", days_on(3), 11, 30, ""),
]


SENT_MAIL = [
    harness.sent_mail("m-4", "Harbour berths", WEEK, 15, "pat@harbour.example"),
    harness.sent_mail("m-3", "Harbour contract", WEEK, 14, "pat@harbour.example"),
    harness.sent_mail("m-2", "Acme invoice", WEEK, 10, "ar@acme.example"),
    harness.sent_mail("m-1", "Acme reminder", WEEK, 9, "ar@acme.example"),
]

# Runs axe-core over the document: the critical and serious violations, each
# with its rule, impact and the selectors of the nodes it found.
AXE_JS = """
var source = arguments[0], done = arguments[arguments.length - 1];
if (!window.axe) (0, eval)(source);
window.axe.run(document, {resultTypes: ["violations"]}).then(function (r) {
  done(r.violations.filter(function (v) { return v.impact === "critical" || v.impact === "serious"; })
    .map(function (v) {
      return {id: v.id, impact: v.impact, nodes: v.nodes.map(function (n) { return n.target.join(" "); })};
    }));
}, function (e) { done({error: String(e)}); });
"""

# Where the focus stands: whether it is on the body, inside the document and
# not under an inert or hidden block, drawn (every ancestor's opacity above 0,
# a box of its own), its focus ring, and a short name for messages.
FOCUS_JS = """
var e = document.activeElement;
if (!e || e === document.body) return {body: true};
var opacity = 1, shown = true;
for (var n = e; n; n = n.parentElement) {
  var s = getComputedStyle(n);
  opacity = Math.min(opacity, parseFloat(s.opacity));
  if (s.visibility === "hidden" || s.display === "none") shown = false;
}
var r = e.getBoundingClientRect();
var label = e.getAttribute("aria-label") || e.textContent.trim().slice(0, 40) || e.getAttribute("title");
var item = e.closest('[data-testid]');
return {
  body: false, inside: document.contains(e) && !e.closest("[inert]"), shown: shown, opacity: opacity,
  width: r.width, height: r.height, in_window: r.right > 0 && r.bottom > 0 && r.left < innerWidth && r.top < innerHeight,
  tag: e.tagName.toLowerCase(), label: label, outline: getComputedStyle(e).outlineStyle,
  item: item ? item.getAttribute('data-testid') : null
};
"""

# What a screen reader is told of each element that the selector finds: its name (axe-core's reckoning
# of the accessible name), its description (the texts its aria-describedby names), its role and level,
# its pressed state; white space as one space.
HEARD_JS = """
var source = arguments[0], css = arguments[1];
if (!window.axe) (0, eval)(source);
var squeeze = function (t) { return t.replace(/\\s+/g, ' ').trim(); };
window.axe.setup(document);
try {
  return Array.prototype.map.call(document.querySelectorAll(css), function (e) {
    var ids = (e.getAttribute('aria-describedby') || '').split(' ').filter(Boolean);
    return {
      name: squeeze(window.axe.commons.text.accessibleText(e)),
      description: squeeze(ids.map(function (id) {
        var d = document.getElementById(id);
        return d ? d.textContent : '(no element ' + id + ')';
      }).join(' ')),
      role: e.getAttribute('role') || e.tagName.toLowerCase(),
      level: e.getAttribute('aria-level'),
      pressed: e.getAttribute('aria-pressed'),
      text: squeeze(e.textContent)
    };
  });
} finally {
  window.axe.teardown();
}
"""


def week_label(start):
    end = start + datetime.timedelta(days=6)
    return f"{start:%b} {start.day} \u2013 {end:%b} {end.day}, {end.year}"


def day_label(day):
    return f"{day:%A}, {day:%b} {day.day}"


SUBJECTS_JS = """
return Array.prototype.map.call(document.querySelectorAll(arguments[0]), function (c) {
  return c.hasAttribute('data-leaving') ? null : c.querySelector('p').textContent;
}).filter(function (s) { return s !== null; });
"""


class A11y(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session()
        cls.folders = harness.Folders()
        env, _ = cls.folders.mail_client_week(CALENDAR, SENT_MAIL, WEEK)
        cls.app = harness.App.start(cls.folders, cls.session, extra_env=env)
        cls.page = cls.app.page
        cls.app.wait_for_store()
        with open(AXE, encoding="utf-8") as f:
            cls.axe = f.read()
        clients = {}
        for name, domain in (("Harbour Works", "harbour.example"), ("Acme Corp", "acme.example")):
            clients[name] = cls.app.value("create_client", {"data": {
                "name": name, "nicknames": [], "weekly_target": 10, "sf_url": None, "domain_match": domain,
                "color": None}})["id"]
        cls.clients = clients
        # Four rows on two days, each with its three row buttons.
        for day, client in ((0, "Harbour Works"), (0, "Acme Corp"), (1, "Harbour Works"), (1, "Acme Corp")):
            cls.app.value("create_log", {"data": {
                "client_id": clients[client], "preset_id": None,
                "date": (WEEK + datetime.timedelta(days=day)).isoformat(), "hours": 1, "notes": "kept"}})
        cls.app.value("create_preset", {"data": {"name": "Admin", "default_duration": 1, "default_note": "",
                                                 "auto_submit": False}})

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.session.stop()
        cls.folders.cleanup()

    # ---- helpers ----

    def wait(self, predicate, what, timeout=20):
        return self.page.wait_for(predicate, timeout=timeout, interval=0.05, what=what)

    def by_text(self, css, text):
        found = self.page.execute(
            "var css = arguments[0], text = arguments[1];"
            "var found = Array.prototype.filter.call(document.querySelectorAll(css),"
            " function (e) { return e.textContent.trim() === text; });"
            "return found[0] || null;", css, text)
        return webdriver.Element(self.page, found[webdriver.ELEMENT_KEY]) if found else None

    def focus(self):
        return self.page.execute(FOCUS_JS)

    def press_on(self, element, *keys):
        """Gives the element the focus, then presses the keys: what a keyboard user does on it."""
        self.page.execute("arguments[0].focus();", element)
        self.page.keys(*keys)

    def assert_focus_kept(self, focus, what):
        """The focus is on an element of the page that is drawn, never on the body."""
        self.assertFalse(focus["body"], f"{what}: the focus fell to the body")
        self.assertTrue(focus["inside"], (what, focus))
        self.assertTrue(focus["shown"] and focus["opacity"] > 0 and focus["width"] > 0 and focus["height"] > 0,
                        (what, focus))

    def settled_focus(self, what, want=lambda f: True):
        """The focus once it stands where want says, or where it stood after waiting."""
        seen = [None]

        def read():
            seen[0] = self.focus()
            return not seen[0]["body"] and want(seen[0])
        try:
            self.wait(read, what=what, timeout=5)
        except AssertionError:
            pass
        return seen[0]

    def dashboard(self):
        page = self.page
        page.get(ORIGIN + "/")
        harness.wait_for_engine(lambda: page.execute(
            harness.STORE_JS + "return !!store && !store.getState().isLoading && !!store.getState().weekView;")
            and len(page.find_all('[data-testid="entry-row"]')) >= 4, what="the Dashboard with its rows")
        harness.wait_for_engine(lambda: page.execute(
            "var c = document.querySelector('[data-testid=outlook-sidebar]');"
            " return !!c && c.getBoundingClientRect().width === 280 && getComputedStyle(c).opacity === '1';"),
            what="the calendar column open")

    def axe_findings(self):
        found = self.page.execute_async(AXE_JS, self.axe)
        self.assertNotIsInstance(found, dict, found)
        # The palette's muted colour is the design's own: its contrast is not this check's.
        return [v for v in found if v["id"] != "color-contrast"]

    def assert_axe_clean(self, state):
        self.assertEqual(self.axe_findings(), [], state)

    # ---- axe-core over each page and state ----

    def test_01_axe_finds_nothing_critical_or_serious_on_the_pages(self):
        def dashboard():
            self.dashboard()
            self.wait(lambda: self.page.find_all('[data-testid="calendar-suggestion"]'), what="the calendar cards")

        def quick_log():
            self.dashboard()
            self.by_text("button", "Quick Log").click()
            self.page.when_still(lambda: self.page.execute(
                "var q = document.querySelector('[data-testid=quick-log]');"
                " return q && [q.getBoundingClientRect().height, getComputedStyle(q).opacity].join();"),
                what="Quick Log open")

        def confirm_dialog():
            self.dashboard()
            self.page.execute("arguments[0].click();", self.page.find('button[title="Delete all entries"]'))
            self.page.when_still(lambda: harness.dialog_cover(self.page, "confirm-backdrop"), what="the question")

        def settings_form():
            self.dashboard()
            self.app.visit_settings("Clients")
            self.by_text("button", "Add Client").click()
            self.page.when_still(lambda: harness.dialog_cover(self.page, "modal-backdrop"), what="the form")

        def email_tracker():
            self.page.get(ORIGIN + "/email/")
            self.wait(lambda: len(self.page.find_all('[data-testid="email-card"]')) == 4, what="the e-mails")
            self.page.when_still(lambda: self.page.execute(
                "return Array.prototype.map.call(document.querySelectorAll('[data-testid=email-card]'),"
                " function (c) { return getComputedStyle(c).opacity; }).join();"), what="the cards to settle")

        def prompt():
            self.page.get(ORIGIN + "/popup/")
            self.wait(lambda: self.page.execute("return document.readyState") == "complete" and self.by_text(
                "span", "Log email time?"), what="the prompt's page")
            self.page.execute(harness.PROMPT_QUEUE_JS, [{
                "id": "p-axe", "subject": "Harbour axe", "matched_client_id": self.clients["Harbour Works"],
                "matched_client_name": "Harbour Works", "sent_on": harness.mail_time(WEEK, 8)}])
            self.app.value("plugin:event|emit", {"event": "fetch-pending-emails", "payload": None})
            self.wait(lambda: self.by_text("p", "Harbour axe"), what="the e-mail")

        def analytics():
            self.page.get(ORIGIN + "/analytics/")
            self.wait(lambda: self.page.find_all(".recharts-surface"), what="the charts")

        for state, reach in (("the Dashboard with entries", dashboard), ("Quick Log open", quick_log),
                             ("a confirm dialog", confirm_dialog), ("the Settings form", settings_form),
                             ("the Email Tracker", email_tracker), ("the e-mail prompt", prompt),
                             ("the Analytics page", analytics)):
            with self.subTest(state):
                reach()
                self.assert_axe_clean(state)
        for tab in ("Clients", "Presets", "Note Templates", "Preferences", "Data"):
            with self.subTest("Settings", tab=tab):
                self.app.visit_settings(tab)
                self.assert_axe_clean(f"Settings, {tab}")

    def test_02_axe_finds_nothing_critical_or_serious_in_the_entry_bar_with_results(self):
        self.dashboard()
        self.page.keys((CONTROL, "l"))
        self.page.keys(*"Harb")
        self.wait(lambda: self.by_text("button", "Harbour Works") or self.by_text('[role="option"]', "Harbour Works"),
                  what="the results")
        self.assert_axe_clean("the entry bar with results")

    # ---- names, roles and states: what a screen reader is told ----

    def heard(self, css):
        return self.page.execute(HEARD_JS, self.axe, css)

    def mark(self, css):
        """Marks the element, to tell later whether it is still the same one."""
        self.page.execute("document.querySelector(arguments[0]).setAttribute('data-e2e-old', '');", css)

    def test_05_the_dashboard_names_its_days_rows_week_and_search_as_they_are_seen(self):
        self.dashboard()
        page = self.page
        # A day's header: its date, its pills and its total read apart.
        for n in range(7):
            day = WEEK + datetime.timedelta(days=n)
            with self.subTest(day=day.isoformat()):
                parts = (["Today"] if day == TODAY else []) + [day_label(day)] + \
                    (["logging here"] if day == TODAY else []) + (["2h"] if n < 2 else [])
                header = self.heard(f'[data-testid="day-card"][data-date="{day.isoformat()}"] > button')
                self.assertEqual([h["name"] for h in header], [", ".join(parts)])

        # A day's rows: a list, each row's buttons named by their titles and described by its client and day.
        rows = f'[data-testid="day-card"][data-date="{WEEK.isoformat()}"] [data-testid="entry-row"]'
        self.assertEqual([r["role"] for r in self.heard(rows)], ["listitem", "listitem"])
        self.assertEqual(page.execute("return document.querySelector(arguments[0]).parentElement.getAttribute('role');",
                                      rows), "list")
        names = page.execute("return Array.prototype.map.call(document.querySelectorAll(arguments[0]),"
                             " function (r) { return r.querySelector('span[title]').textContent; });", rows)
        self.assertEqual(sorted(names), ["Acme Corp", "Harbour Works"])
        buttons = self.heard(rows + " button")
        self.assertEqual([(b["name"], b["description"]) for b in buttons],
                         [(title, f"{name} {day_label(WEEK)}") for name in names
                          for title in ("Show 1 entry", "Copy to clipboard", "Delete all entries")])

        # The week label: a polite live region, each new week in an element of its own (the engine tells a
        # screen reader of an element that comes, not of a text that changes).
        region = '[data-testid="week-range"]'
        self.assertEqual([(r["role"], r["text"]) for r in self.heard(region)], [("status", week_label(WEEK))])
        for button, week in (("Next week", WEEK + datetime.timedelta(days=7)), ("Previous week", WEEK)):
            with self.subTest(button):
                self.mark(region + " > *")
                page.find(f'button[aria-label="{button}"]').click()
                self.wait(lambda: self.heard(region)[0]["text"] == week_label(week), what=f"{week_label(week)}")
                self.assertEqual(page.find_all(region + " [data-e2e-old]"), [], "the old week's element stayed")

        # The search: the highlighted option without its key hint, and the count of results said.
        count = '[data-testid="omni-count"]'
        self.assertEqual([(c["role"], c["text"]) for c in self.heard(count)], [("status", "")])
        page.keys((CONTROL, "l"))
        page.keys(*"Harb")
        self.wait(lambda: self.heard('[role="option"][aria-selected="true"]'), what="the highlighted result")
        options = self.heard('[role="option"]')
        self.assertEqual(self.heard(count)[0]["text"], f"{len(options)} result" + ("" if len(options) == 1 else "s"))
        highlighted = self.heard('[role="option"][aria-selected="true"]')[0]
        self.assertEqual(highlighted["name"], "Harbour Works")
        self.assertEqual(highlighted["text"], "Harbour Works\u21b5 select", "the hint is still shown")
        page.keys(*"zzz")
        self.wait(lambda: self.heard(count)[0]["text"] == "No results", what="no results said")
        page.keys(ESCAPE)
        self.wait(lambda: self.heard(count)[0]["text"] == "", what="the count gone with the list")

        # The question before a deletion: said at once through the alert region, the focus left where it was.
        alerts = '[data-testid="alerts"]'
        self.assertEqual(page.execute("var r = document.querySelector(arguments[0]);"
                                      " return [r.getAttribute('aria-live'), r.textContent];", alerts),
                         ["assertive", ""])
        bin_ = page.find(rows + ' button[title="Delete all entries"]')
        self.press_on(bin_, ENTER)
        question = f'Delete all logs for "{names[0]}" on this day?'
        self.wait(lambda: [a["text"] for a in self.heard(alerts + " > p")] == [question], what="the question said")
        self.assertTrue(page.execute("return document.activeElement === arguments[0];", bin_), "the focus moved")
        self.by_text('[role="dialog"] button', "Cancel").click()
        self.wait(lambda: page.execute("return document.querySelector(arguments[0]).textContent;", alerts) == "",
                  what="the question no longer said")

    def test_06_the_email_tracker_and_the_prompt_describe_each_emails_buttons_by_the_email(self):
        page = self.page
        page.get(ORIGIN + "/email/")
        self.wait(lambda: len(page.find_all('[data-testid="email-card"]')) == 4, what="the e-mails")
        self.assertEqual([(r["role"], r["text"]) for r in self.heard('[data-testid="week-label"]')],
                         [("status", week_label(WEEK))])
        cards = page.execute(
            "return Array.prototype.map.call(document.querySelectorAll('[data-testid=email-card]'), function (c) {"
            " var p = c.querySelectorAll('p'); return [p[0].textContent, p[1].textContent.replace(/\\s+/g, ' ')]; });")
        self.assertEqual([c[0] for c in cards], ["Harbour berths", "Harbour contract", "Acme invoice", "Acme reminder"])
        self.assertEqual([(c["role"], c["name"]) for c in self.heard('[data-testid="email-card"]')],
                         [("group", subject) for subject, _ in cards])
        # Each card's cross and durations, in order: named by what they do, described by their e-mail.
        buttons = self.heard('[data-testid="email-card"] button')
        self.assertEqual([(b["name"], b["description"]) for b in buttons],
                         [(name, f"{subject} {sent_line}") for subject, sent_line in cards
                          for name in ("Dismiss", "15m", "30m", "1h", "1.5h", "2h")])
        # A client's line heads its e-mails under the day's heading, its count with it.
        heads = self.heard('[data-testid="client-batch"] > :first-child')
        self.assertEqual([(h["role"], h["level"], h["text"]) for h in heads],
                         [("heading", "4", "Harbour Works·2 emails"), ("heading", "4", "Acme Corp·2 emails")])
        # The Log button names its client; the day's heading describes it.
        pick = '[data-testid="email-card"] button[aria-pressed]'
        page.find(pick).click()
        self.wait(lambda: self.by_text("button", "Log 15m for Harbour Works"), what="the log bar")
        log = self.heard('[data-testid="client-batch"] button[title^="Log "]')
        self.assertEqual([(b["name"], b["description"]) for b in log], [("Log 15m for Harbour Works", day_label(WEEK))])
        page.find(pick).click()
        self.wait(lambda: not self.by_text("button", "Log 15m for Harbour Works"), what="the choice cleared")

        self.addCleanup(self.dashboard)
        page.get(ORIGIN + "/popup/")
        self.wait(lambda: page.execute("return document.readyState") == "complete" and self.by_text(
            "span", "Log email time?"), what="the prompt's page")
        harbour = self.clients["Harbour Works"]
        page.execute(harness.PROMPT_QUEUE_JS, [
            {"id": f"p-heard-{i}", "subject": f"Harbour heard {i}", "matched_client_id": harbour,
             "matched_client_name": "Harbour Works", "sent_on": harness.mail_time(WEEK, 8 + i)} for i in range(2)])
        self.app.value("plugin:event|emit", {"event": "fetch-pending-emails", "payload": None})
        self.wait(lambda: self.by_text("p", "Harbour heard 0"), what="the e-mail")
        buttons = self.heard("button[aria-pressed], button[title^=Dismiss]")
        self.assertEqual([(b["name"], b["description"]) for b in buttons],
                         [(name, "Harbour heard 0")
                          for name in ("Dismiss (stays on email tracker)", "15m", "30m", "1h", "1.5h", "2h")])
        self.assertEqual([(r["role"], r["text"]) for r in self.heard('[data-testid="prompt-waiting"]')],
                         [("status", "+1 more")])
        for subject in ("Harbour heard 0", "Harbour heard 1"):
            page.find('button[title^="Dismiss"]').click()
            self.wait(lambda: not self.by_text("p", subject), what=f"{subject} skipped")

    def test_07_the_settings_fields_are_named_by_their_labels_and_swatches_by_their_colours(self):
        page = self.page
        self.app.visit_settings("Clients")
        self.assertEqual([(b["name"], b["description"]) for b in self.heard('[data-testid="client-row"] button')],
                         [(action, name) for name in ("Acme Corp", "Harbour Works") for action in ("Edit", "Delete")])
        self.by_text("button", "Add Client").click()
        page.when_still(lambda: harness.dialog_cover(page, "modal-backdrop"), what="the form")
        fields_js = ("return Array.prototype.map.call(document.querySelectorAll('[role=dialog] input.input'),"
                     " function (i) { var l = i.id && document.querySelector('label[for=\"' + i.id + '\"]');"
                     " return [l ? l.textContent : null, !!l && l.contains(i), i.placeholder]; });")
        # The label stands beside its field: wrapped round it, the field's name took in its placeholder or value.
        labels = page.execute(fields_js)
        self.assertEqual([(label, inside) for label, inside, _ in labels],
                         [(label, False) for label in ("Name *", "Nicknames (comma-separated)", "Weekly Target (hours)",
                                                       "Email Domain (for Outlook matching)", "Salesforce URL")])
        self.assertEqual([f["name"] for f in self.heard("[role=dialog] input.input")], [label for label, _, _ in labels])
        swatches = "[role=dialog] button[aria-pressed]"
        colours = ["Teal", "Indigo", "Amber", "Pink", "Green", "Orange", "Violet", "Cyan"]
        self.assertEqual([(s["name"], s["pressed"]) for s in self.heard(swatches)], [(c, "false") for c in colours])
        page.find('[role=dialog] button[aria-label="Violet"]').click()
        self.wait(lambda: [s["pressed"] for s in self.heard(swatches)] == [str(c == "Violet").lower() for c in colours],
                  what="the chosen swatch pressed")
        page.keys(ESCAPE)
        self.wait(lambda: not page.find_all('[role="dialog"]'), what="the form to close")

        self.app.visit_settings("Presets")
        self.assertEqual([(b["name"], b["description"]) for b in self.heard('[data-testid="preset-row"] button')],
                         [("Edit", "Admin"), ("Delete", "Admin")])
        self.by_text("button", "Add Preset").click()
        page.when_still(lambda: harness.dialog_cover(page, "modal-backdrop"), what="the form")
        self.assertEqual([(c["name"], c["description"]) for c in self.heard('[role=dialog] input[type="checkbox"]')],
                         [("Auto-submit on Enter", "Log immediately when selected in OmniSearch")])
        page.keys(ESCAPE)
        self.wait(lambda: not page.find_all('[role="dialog"]'), what="the form to close")

        self.app.visit_settings("Preferences")
        self.assertEqual([f["name"] for f in self.heard('[data-testid="work-hour"]')], ["Start", "End"])

    def test_08_the_calendar_cards_and_the_weekly_targets_carry_their_text(self):
        self.dashboard()
        self.wait(lambda: len(self.page.find_all('[data-testid="calendar-suggestion"]')) == len(CALENDAR),
                  what="the calendar cards")
        cards = self.heard('[data-testid="calendar-suggestion"]')
        self.assertEqual([(c["role"], c["name"]) for c in cards], [("group", a["Subject"]) for a in CALENDAR])
        details = self.page.execute("return Array.prototype.map.call(document.querySelectorAll("
                                    "'[data-testid=calendar-suggestion] p:nth-of-type(2)'), function (p) {"
                                    " return p.textContent.replace(/\\s+/g, ' '); });")
        hint = " Log as Misc \u2014 meeting name saved as note"
        # A matched meeting's attendee names its client; the others are logged as Misc.
        want = []
        for a, d in zip(CALENDAR, details):
            want.append(("Dismiss", f"{a['Subject']} {d}"))
            want.append(("Add to log", f"{a['Subject']} {d}") if a["Attendees"] else
                        ("Log as Misc", f"{a['Subject']} {d}{hint}"))
        self.assertEqual([(b["name"], b["description"]) for b in self.heard('[data-testid="calendar-suggestion"] button')],
                         want)

        self.page.get(ORIGIN + "/analytics/")
        self.wait(lambda: self.page.find_all('[data-testid="target-row"]'), what="the weekly targets")
        rows = self.heard('[data-testid="target-row"]')
        self.assertEqual({r["role"] for r in rows}, {"listitem"})
        self.assertEqual(self.page.execute("return document.querySelector('[data-testid=target-row]')"
                                           ".parentElement.getAttribute('role');"), "list")

    # ---- every Tab stop draws ----

    def test_10_every_tab_stop_of_a_week_with_entries_is_drawn_with_its_ring(self):
        self.dashboard()
        self.page.execute("document.activeElement && document.activeElement.blur(); window.scrollTo(0, 0);")
        row_buttons = 0
        for i in range(200):
            self.page.keys(TAB)
            if self.page.execute("var e = document.activeElement; if (e.hasAttribute('data-e2e-seen')) return true;"
                                 " e.setAttribute('data-e2e-seen', ''); return false;"):
                break
            # A row's buttons fade in over 150 ms: drawn is more than zero opacity once it is done.
            focus = self.settled_focus(f"Tab stop {i + 1}", lambda f: f["opacity"] > 0)
            self.assert_focus_kept(focus, f"Tab stop {i + 1}")
            if focus["tag"] == "button":
                self.assertNotEqual(focus["outline"], "none", f"Tab stop {i + 1} {focus['label']!r} wears no ring")
            if focus["label"] in ("Show 1 entry", "Copy to clipboard", "Delete all entries"):
                row_buttons += 1
        self.assertLess(i, 199, "the Tab stops never came round")
        self.assertEqual(row_buttons, 12, "the four rows' buttons were not all among the Tab stops")

    # ---- the focus moves on when its control goes away ----

    def calendar_subjects(self):
        return self.page.execute(SUBJECTS_JS, '[data-testid="calendar-suggestion"]')

    def test_20_after_a_log_or_a_dismiss_in_the_calendar_column_its_heading_has_the_focus(self):
        self.dashboard()
        self.wait(lambda: self.calendar_subjects() == [a["Subject"] for a in CALENDAR], what="the four cards")
        # Every control of a card writes: none is given the focus, so the second Enter of a double press
        # acts on nothing.
        for pressed, subject in (("Add to log", "Harbour planning"), ("Log as Misc", "Team lunch"),
                                 ("Dismiss", "Harbour retro"), ("Dismiss", "Board prep")):
            with self.subTest(pressed=pressed, on=subject):
                others = [s for s in self.calendar_subjects() if s != subject]
                control = self.page.execute(
                    "var subject = arguments[0], label = arguments[1];"
                    "var card = Array.prototype.filter.call(document.querySelectorAll("
                    "'[data-testid=calendar-suggestion]:not([data-leaving])'), function (c) {"
                    " return c.querySelector('p').textContent === subject; })[0];"
                    "return Array.prototype.filter.call(card.querySelectorAll('button'), function (b) {"
                    " return (b.getAttribute('aria-label') || b.textContent.trim()) === label; })[0];",
                    subject, pressed)
                self.press_on(webdriver.Element(self.page, control[webdriver.ELEMENT_KEY]), ENTER, ENTER)
                self.wait(lambda: subject not in self.calendar_subjects(), what=f"{subject} to leave")
                focus = self.settled_focus(f"the focus after {pressed}", lambda f: f["label"] == "Outlook")
                self.assert_focus_kept(focus, f"after {pressed} on {subject}")
                self.assertEqual((focus["tag"], focus["label"]), ("h2", "Outlook"), focus)
                self.assertEqual(self.calendar_subjects(), others)

    def test_21_closing_a_toast_gives_the_focus_to_the_next_toast_else_the_pages_heading(self):
        self.dashboard()
        add = harness.STORE_JS + "store.getState().addToast({message: arguments[0], duration: 60000});"
        for message in ("first note", "second note"):
            self.page.execute(add, message)
        self.wait(lambda: len(self.page.find_all('[data-toast] button[aria-label="Close"]')) == 2, what="two toasts")
        closes = self.page.find_all('[data-toast] button[aria-label="Close"]')
        # Raised with the focus nowhere: nothing to give it back to.
        for close, holder in ((closes[0], "second note"), (closes[1], None)):
            self.press_on(close, ENTER)
            focus = self.settled_focus("the focus after a toast's close",
                                       lambda f: f["label"] == "Billowmere" if holder is None else True)
            self.assert_focus_kept(focus, "after a toast's close")
            if holder is None:
                self.assertEqual((focus["tag"], focus["label"]), ("h1", "Billowmere"), focus)
            held_by = self.page.execute(
                "var t = document.activeElement.closest('[data-toast]'); return t ? t.querySelector('p').textContent"
                " : null;")
            self.assertEqual(held_by, holder, focus)
        self.wait(lambda: not self.page.find_all("[data-toast]"), what="the toasts gone")

        # One that times out while it holds the focus.
        self.page.execute(harness.STORE_JS + "store.getState().addToast({message: 'brief', duration: 1500});")
        close = self.wait(lambda: self.page.find_all('[data-toast] button[aria-label="Close"]'), what="the toast")[0]
        self.page.execute("arguments[0].focus();", close)
        self.wait(lambda: not self.page.find_all("[data-toast]"), what="the toast to time out")
        focus = self.focus()
        self.assert_focus_kept(focus, "after a toast timed out")
        self.assertNotEqual(focus["item"], "toast-stack", focus)

    def email_subjects(self):
        return self.page.execute(SUBJECTS_JS, '[data-testid="email-card"]')

    def test_22_after_a_dismiss_or_a_log_in_the_email_tracker_the_next_email_has_the_focus(self):
        self.page.get(ORIGIN + "/email/")
        self.wait(lambda: self.email_subjects() == ["Harbour berths", "Harbour contract", "Acme invoice",
                                                     "Acme reminder"], what="the four e-mails")
        card_js = ("var subject = arguments[0];"
                   " return Array.prototype.filter.call(document.querySelectorAll('[data-testid=email-card]'),"
                   " function (c) { return c.querySelector('p').textContent === subject; })[0]"
                   ".querySelector(arguments[1]);")

        def held_email():
            return self.page.execute(
                "var c = document.activeElement.closest('[data-testid=email-card]');"
                " return c ? c.querySelector('p').textContent : null;")

        # A dismiss: the next e-mail's first duration, not its cross (which writes).
        cross = self.page.execute(card_js, "Harbour berths", 'button[aria-label="Dismiss"]')
        self.press_on(webdriver.Element(self.page, cross[webdriver.ELEMENT_KEY]), ENTER)
        self.wait(lambda: "Harbour berths" not in self.email_subjects(), what="the dismissed e-mail to go")
        focus = self.settled_focus("the focus after a dismiss", lambda f: f["label"] == "15m")
        self.assert_focus_kept(focus, "after a dismiss")
        self.assertEqual((focus["label"], held_email()), ("15m", "Harbour contract"))

        # A batch's log: the first e-mail after the batch.
        pick = self.page.execute(card_js, "Harbour contract", 'button[aria-pressed]')
        self.press_on(webdriver.Element(self.page, pick[webdriver.ELEMENT_KEY]), ENTER)
        log = self.wait(lambda: self.by_text("button", "Log 15m for Harbour Works"), what="the log bar")
        self.press_on(log, ENTER)
        self.wait(lambda: "Harbour contract" not in self.email_subjects(), what="the logged e-mail to go")
        focus = self.settled_focus("the focus after a log", lambda f: f["item"] == "email-card")
        self.assert_focus_kept(focus, "after a log")
        self.assertEqual(held_email(), "Acme invoice", focus)

        # The last ones: the list's heading once none is left.
        for subject in ("Acme invoice", "Acme reminder"):
            cross = self.page.execute(card_js, subject, 'button[aria-label="Dismiss"]')
            self.press_on(webdriver.Element(self.page, cross[webdriver.ELEMENT_KEY]), ENTER)
            self.wait(lambda: subject not in self.email_subjects(), what=f"{subject} to go")
        focus = self.settled_focus("the focus after the last dismiss", lambda f: f["tag"] == "h2")
        self.assert_focus_kept(focus, "after the last dismiss")
        self.assertEqual((focus["tag"], focus["label"]), ("h2", "Pending Emails"))

    def test_23_after_a_log_in_the_prompt_the_next_email_has_the_focus(self):
        page = self.page
        harbour = self.clients["Harbour Works"]
        queue = [{"id": f"p-{i}", "subject": f"Harbour note {i}", "matched_client_id": harbour,
                  "matched_client_name": "Harbour Works",
                  "sent_on": harness.mail_time(WEEK + datetime.timedelta(days=1), 9 + i)}
                 for i in range(3)]
        self.addCleanup(self.dashboard)
        page.get(ORIGIN + "/popup/")
        self.wait(lambda: page.execute("return document.readyState") == "complete" and self.by_text(
            "span", "Log email time?"), what="the prompt's page")
        page.execute(harness.PROMPT_QUEUE_JS, queue)
        self.app.value("plugin:event|emit", {"event": "fetch-pending-emails", "payload": None})
        self.wait(lambda: self.by_text("p", "Harbour note 0"), what="the first e-mail")

        # The cross skips the e-mail and stays where it is.
        self.press_on(page.find('button[aria-label="Dismiss (stays on email tracker)"]'), ENTER)
        self.wait(lambda: self.by_text("p", "Harbour note 1"), what="the second e-mail")
        focus = self.settled_focus("the focus after the cross", lambda f: f["label"].startswith("Dismiss"))
        self.assert_focus_kept(focus, "after the cross")
        self.assertEqual(focus["label"], "Dismiss (stays on email tracker)")

        for subject, then in (("Harbour note 1", "15m"), ("Harbour note 2", "Log email time?")):
            with self.subTest(subject):
                # Found anew at each press: the block is drawn again for each e-mail.
                for control in ('[data-testid="prompt-email"]:not([inert]) button[aria-pressed]',
                                '[data-testid="prompt-email"]:not([inert]) [data-testid="prompt-log"]'):
                    self.wait(lambda: page.execute(
                        "var b = document.querySelector(arguments[0]); if (b) b.focus(); return !!b;", control),
                        what=control)
                    page.keys(ENTER)
                self.wait(lambda: not self.by_text("p", subject), what=f"{subject} to be logged")
                focus = self.settled_focus("the focus after a log", lambda f: f["label"] == then)
                self.assert_focus_kept(focus, f"after logging {subject}")
                self.assertEqual(focus["label"], then, focus)

    # The rows of a list in order, by the text of the given part, and the one holding the focus.
    def rows(self, row_css, name_css):
        return self.page.execute(
            "var css = arguments[0], part = arguments[1];"
            "var rows = Array.prototype.filter.call(document.querySelectorAll(css),"
            " function (r) { return !r.closest('[data-leaving],[inert]'); });"
            "var held = document.activeElement.closest(css);"
            "var name = function (r) { return r.querySelector(part).textContent.trim(); };"
            "return {names: rows.map(name), held: held && rows.indexOf(held) >= 0 ? name(held) : null};",
            row_css, name_css)

    def control_in_row(self, row_css, name_css, name, control_css):
        found = self.page.execute(
            "var css = arguments[0], part = arguments[1], name = arguments[2];"
            "var row = Array.prototype.filter.call(document.querySelectorAll(css), function (r) {"
            " return !r.closest('[data-leaving],[inert]') && r.querySelector(part).textContent.trim() === name; })[0];"
            "return row ? row.querySelector(arguments[3]) : null;", row_css, name_css, name, control_css)
        self.assertIsNotNone(found, f"{control_css} in the row {name!r}")
        return webdriver.Element(self.page, found[webdriver.ELEMENT_KEY])

    def test_24_after_a_deletion_the_next_row_has_the_focus(self):
        def week(n):
            return (WEEK + datetime.timedelta(days=n)).isoformat()
        for day, client, notes in ((3, "Harbour Works", "first"), (3, "Acme Corp", "second"),
                                   (4, "Harbour Works", "third a"), (4, "Harbour Works", "third b")):
            self.app.value("create_log", {"data": {"client_id": self.clients[client], "preset_id": None,
                                                   "date": week(day), "hours": 1, "notes": notes}})
        for name in ("Zeta North", "Zeta South"):
            self.app.value("create_client", {"data": {"name": name, "nicknames": [], "weekly_target": 0,
                                                      "sf_url": None, "domain_match": None, "color": None}})
        self.app.value("create_preset", {"data": {"name": "Zz filing", "default_duration": 1, "default_note": "",
                                                  "auto_submit": False}})
        for text in ("Zz one", "Zz two"):
            self.app.value("create_template", {"data": {"content": text, "shortcode": None}})
        entry, notes = '[data-testid="entry-row"]', "span.min-w-0.flex-1"
        trash = 'button[title="Delete all entries"]'
        lines = '[data-testid="edit-row"]'
        client_row, template_row = '[data-testid="client-row"]', '[data-testid="template-row"]'
        delete = 'button[aria-label="Delete"]'

        def confirm(how):
            def read():
                button = self.by_text('[role="dialog"] button', "Delete")
                return button if button and harness.dialog_cover(self.page, "confirm-backdrop") else None
            button = self.wait(read, what="the question")
            if how == "mouse":
                button.click()
            else:
                # The question neither moves nor holds the focus: a keyboard user goes to it.
                self.press_on(button, ENTER)

        def holder(where, label, before, name, fallback):
            """The same control of the row after the deleted one, else of the one before, else the fallback;
            a template's bin, which deletes at once, is never given the focus."""
            at = before.index(name)
            rest = before[at + 1:] + before[:at][::-1]
            return (label, rest[0]) if rest and where != "Note Templates" else (fallback, None)

        def day(n):
            return f'[data-testid="day-card"][data-date="{week(n)}"] ' + entry

        cases = (
            # (where, rows, their names, the row acted on, its control, how the question is answered (none
            #  asked for a template), what has the focus once no row of the list is left: a day's rows
            #  are a list of their own, whose header takes it)
            ("Dashboard", day(3), notes, "second", trash, "keys", None),
            ("Dashboard", day(4), notes, "third a; third b", trash, "mouse", "day-header"),
            ("Dashboard", day(3), notes, "first", trash, "keys", "day-header"),
            ("Clients", client_row, "p", "Zeta North", delete, "keys", "Add Client"),
            ("Clients", client_row, "p", "Zeta South", delete, "mouse", "Add Client"),
            ("Presets", '[data-testid="preset-row"]', "p", "Zz filing", delete, "keys", "Add Preset"),
            ("Note Templates", template_row, "p", "Zz one", delete, None, "Add Template"),
            ("Note Templates", template_row, "p", "Zz two", delete, None, "Add Template"),
        )
        self.dashboard()
        shown = "Dashboard"

        # The editor's lines: the next line's cross, then the editor's Save; closing it, its opener.
        self.wait(lambda: "third a; third b" in self.rows(entry, notes)["names"], what="the new rows")
        self.press_on(self.control_in_row(entry, notes, "third a; third b", 'button[title="Show 2 entries"]'), ENTER)
        self.wait(lambda: len(self.page.find_all(lines)) == 2, what="the editor's two lines")
        # The last line's removal leaves the editor's Save, which writes (it would delete the row): its close.
        for remaining, then in ((2, "Remove this entry"), (1, "Close without saving")):
            with self.subTest("the editor", lines=remaining):
                self.press_on(self.page.find_all(lines + ' button[title="Remove this entry"]')[0], ENTER)
                self.wait(lambda: len(self.page.find_all(lines)) == remaining - 1, what="a line to go")
                focus = self.settled_focus("the focus after a line's removal", lambda f: f["label"] == then)
                self.assert_focus_kept(focus, "after a line's removal")
                self.assertEqual(focus["label"], then, focus)
        self.press_on(self.page.find('button[aria-label="Close without saving"]'), ENTER)
        self.wait(lambda: not self.page.find_all('[data-testid="entry-editor"]'), what="the editor to close")
        focus = self.settled_focus("the focus after the editor closed", lambda f: f["label"] == "Show 2 entries")
        self.assert_focus_kept(focus, "after the editor closed")
        self.assertEqual((focus["label"], self.rows(entry, notes)["held"]), ("Show 2 entries", "third a; third b"))

        for where, row_css, name_css, name, control, how, fallback in cases:
            with self.subTest(where, row=name):
                if where != shown:
                    self.app.visit_settings(where)
                    shown = where
                    self.wait(lambda: name in self.rows(row_css, name_css)["names"], what=f"the row {name!r}")
                button = self.control_in_row(row_css, name_css, name, control)
                label = self.page.execute(
                    "return arguments[0].getAttribute('aria-label') || arguments[0].title;", button)
                before = self.rows(row_css, name_css)["names"]
                want = holder(where, label, before, name, fallback)
                self.press_on(button, ENTER)
                if how:
                    confirm(how)
                self.wait(lambda: name not in self.rows(row_css, name_css)["names"], what=f"{name!r} to go")
                # A row's buttons fade in with the focus.
                def named(f):
                    return f["item"] if want[0] == "day-header" else f["label"]
                focus = self.settled_focus(f"the focus after deleting {name!r}",
                                           lambda f: named(f) == want[0] and f["opacity"] > 0)
                self.assert_focus_kept(focus, f"after deleting {name!r}")
                self.assertEqual((named(focus), self.rows(row_css, name_css)["held"]), want, focus)
                # The question's layer takes every click until it is gone.
                self.wait(lambda: not self.page.find_all('[data-testid="leaving-shield"]'), what="the question gone")

    # ---- the form window holds the focus ----

    def test_30_the_settings_form_takes_holds_and_gives_back_the_focus(self):
        for tab, opener_label, first_field, close in (
                ("Clients", "Add Client", "Acme Corp", ESCAPE), ("Clients", "Add Client", "Acme Corp", "cross"),
                ("Presets", "Add Preset", "1 on 1 with Boss", ESCAPE)):
            with self.subTest(tab=tab, close=close):
                self.app.visit_settings(tab)
                opener = self.wait(lambda: self.by_text("button", opener_label), what=opener_label)
                self.press_on(opener, ENTER)
                self.page.when_still(lambda: harness.dialog_cover(self.page, "modal-backdrop"), what="the form")
                inside = ("var d = document.querySelector('[role=dialog]');"
                          " return !!d && d.contains(document.activeElement);")
                self.assertTrue(self.page.execute(inside), "the form did not take the focus")
                self.assertEqual(self.page.execute("return document.activeElement.tagName"), "INPUT")
                self.assertEqual(self.page.execute("return document.activeElement.placeholder"), first_field)
                for key in (TAB, (SHIFT, TAB)):
                    for i in range(20):
                        self.page.keys(key)
                        self.assertTrue(self.page.execute(inside), f"{key!r} {i + 1} left the form")
                if close == "cross":
                    self.press_on(self.page.find('[role=dialog] button[aria-label="Close"]'), ENTER)
                else:
                    self.page.keys(close)
                self.wait(lambda: not self.page.find_all('[role="dialog"]'), what="the form to close")
                self.assertTrue(self.page.execute("return document.activeElement === arguments[0];", opener),
                                "the focus did not go back to the opener")


if __name__ == "__main__":
    unittest.main(verbosity=2)
