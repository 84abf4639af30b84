"""The Dashboard in the real program: logging from the keyboard and the quick-log
panel, UNDO, copying read back from the desktop clipboard, filters, hidden
weekends, week navigation, the entry editor and row deletion, and the shared
card and dialog styles as the engine computes them. Dates come from the real
today; what was stored is read back with the host's own commands.

One program start serves the suite; every test begins with an empty week and a
freshly loaded page."""

import datetime
import sqlite3
import subprocess
import unittest

import harness
import webdriver
from webdriver import DOWN, ENTER, ESCAPE, SHIFT, TAB, UP, CONTROL

STORE = harness.STORE_JS + "if (!store) throw new Error('no store among the rendered components');\n"

CLIPBOARD_PY = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk;"
                "t = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text();"
                "import sys; sys.stdout.write('' if t is None else t)")


def clipboard():
    """The desktop clipboard's text, read by another GTK client on the same display."""
    out = subprocess.run([harness.GI_PYTHON, "-c", CLIPBOARD_PY], capture_output=True, text=True, timeout=20)
    if out.returncode != 0:
        raise AssertionError(f"clipboard read failed: {out.stderr}")
    return out.stdout


def set_clipboard_marker():
    """Puts a known text on the clipboard, so a copy that writes nothing is seen."""
    script = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk, GLib;"
              "c = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD); c.set_text('marker', -1); c.store();"
              "GLib.timeout_add(300, Gtk.main_quit); Gtk.main()")
    subprocess.run([harness.GI_PYTHON, "-c", script], check=True, timeout=20)


def css_rgba(text):
    """A computed colour as (r, g, b, alpha) in sRGB: rgb(), rgba() or the engine's oklab()."""
    inner = text[text.index("(") + 1:text.rindex(")")].replace("/", " ").replace(",", " ").split()
    nums = [float(v) for v in inner]
    alpha = nums[3] if len(nums) > 3 else 1.0
    if text.startswith("rgb"):
        return (round(nums[0]), round(nums[1]), round(nums[2]), round(alpha, 3))
    if not text.startswith("oklab"):
        raise AssertionError(f"unexpected colour form {text}")
    lightness, a, b = nums[:3]
    l_ = (lightness + 0.3963377774 * a + 0.2158037573 * b) ** 3
    m_ = (lightness - 0.1055613458 * a - 0.0638541728 * b) ** 3
    s_ = (lightness - 0.0894841775 * a - 1.2914855480 * b) ** 3
    linear = (4.0767416621 * l_ - 3.3077115913 * m_ + 0.2309699292 * s_,
              -1.2684380046 * l_ + 2.6097574011 * m_ - 0.3413193965 * s_,
              -0.0041960863 * l_ - 0.7034186147 * m_ + 1.7076147010 * s_)

    def encode(c):
        c = max(0.0, min(1.0, c))
        return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return tuple(round(encode(c) * 255) for c in linear) + (round(alpha, 3),)


def week_range(start):
    end = start + datetime.timedelta(days=6)
    return f"{start:%b} {start.day} – {end:%b} {end.day}, {end.year}"


# The entry bar's fields and lists as assistive technology reads them: each combobox
# field's state, the list it controls, that list's options and the active one's id.
COMBOBOX_JS = """
return Array.prototype.map.call(document.querySelectorAll('[data-testid=omni-bar] input'), function (f) {
  var list = document.getElementById(f.getAttribute('aria-controls') || '');
  var options = list ? Array.prototype.map.call(list.children, function (o) {
    return [o.tagName, o.getAttribute('role'), o.id, o.getAttribute('aria-selected')];
  }) : null;
  return {label: f.getAttribute('aria-label'), role: f.getAttribute('role'),
          expanded: f.getAttribute('aria-expanded'), active: f.getAttribute('aria-activedescendant'),
          list: list && [list.getAttribute('role'), list.getAttribute('data-testid') ||
                         list.parentElement.getAttribute('data-testid')],
          options: options, buttons: list ? list.querySelectorAll('button').length : null};
});
"""

# What the day area shows: the empty text, the loader, the first shown card's date, or nothing.
DAY_AREA_READING = """
var area = document.querySelector('[data-testid="day-area"]');
if (!area) return "none";
if (area.textContent.indexOf("No data for this week") >= 0) return "no data";
if (area.querySelector('[aria-label="Loading"]')) return "loading";
var cards = area.querySelectorAll('[data-testid="day-card"]');
for (var i = 0; i < cards.length; i++) {
  if (!cards[i].closest("[hidden]")) return "cards " + cards[i].getAttribute("data-date");
}
return "nothing";
"""

SESSION = None


def setUpModule():
    global SESSION
    SESSION = harness.Session()


def tearDownModule():
    SESSION.stop()


class Dashboard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folders = harness.Folders()
        cls.app = harness.App.start(cls.folders, SESSION)
        cls.page = cls.app.page
        cls.today = datetime.date.today()
        cls.week_start = cls.today - datetime.timedelta(days=(cls.today.weekday() + 1) % 7)
        cls.acme = cls.ok("create_client", {"data": {
            "name": "Acme Corp", "nicknames": ["roadrunner"], "weekly_target": 10, "sf_url": None,
            "domain_match": None, "color": None}})["id"]
        cls.borealis = cls.ok("create_client", {"data": {
            "name": "Borealis", "nicknames": [], "weekly_target": 5, "sf_url": None, "domain_match": None,
            "color": "#ec4899"}})["id"]
        cls.admin = cls.ok("create_preset", {"data": {
            "name": "Admin", "default_duration": 0.5, "default_note": "", "auto_submit": False}})["id"]
        cls.standup = cls.ok("create_preset", {"data": {
            "name": "Stand-up", "default_duration": 0.25, "default_note": "Daily stand-up", "auto_submit": True}})["id"]
        cls.ok("create_template", {"data": {"content": "Weekly sync meeting", "shortcode": "mtg"}})
        cls.ok("create_template", {"data": {"content": "Client call", "shortcode": "call"}})

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.folders.cleanup()

    @classmethod
    def ok(cls, cmd, args=None):
        reply = cls.app.invoke(cmd, args)
        if not reply["ok"]:
            raise AssertionError(f"{cmd} failed: {reply}")
        return reply["value"]

    def setUp(self):
        for start in (self.week_start - datetime.timedelta(days=7), self.week_start):
            ids = [i for day in self.week(start)["days"] for e in day["entries"] for i in e["log_ids"]]
            self.ok("delete_logs", {"ids": ids})
        self.page.execute("localStorage.clear();")
        self.page.refresh()
        harness.wait_for_engine(lambda: len(self.cards()) == 7 and self.page.execute(
            harness.STORE_JS + "return !!store && !store.getState().isLoading && store.getState().clients.length === 2;"),
            what="the freshly loaded Dashboard")
        # The calendar column opens after a load and moves the header's buttons: a click must not land meanwhile.
        harness.wait_for_engine(lambda: self.page.execute(
            "var c = document.querySelector('[data-testid=outlook-sidebar]');"
            " return !!c && c.getBoundingClientRect().width === 280 && getComputedStyle(c).opacity === '1';"),
            what="the calendar column open")

    # ---- host side ----

    def week(self, start=None):
        return self.ok("get_week_view", {"weekStart": (start or self.week_start).isoformat()})

    def stored(self, start=None):
        """Every log of a week as the host has it: (date, client, preset, hours, notes), by id."""
        rows = [log for day in self.week(start)["days"] for e in day["entries"] for log in e["log_entries"]]
        return [(r["date"], r["client_id"], r["preset_id"], r["hours"], r["notes"])
                for r in sorted(rows, key=lambda r: r["id"])]

    def log(self, day, hours, notes, client=None, preset=None):
        return self.ok("create_log", {"data": {"client_id": client, "preset_id": preset, "date": day.isoformat(),
                                               "hours": hours, "notes": notes}})["id"]

    def reread(self):
        self.page.execute_async(STORE + "store.getState().refreshWeek().then(arguments[0], arguments[0]);")

    def wait_stored(self, expected, start=None, what="the stored logs"):
        self.page.wait_for(lambda: self.stored(start) == expected, timeout=10, what=what)
        return expected

    # ---- page side ----

    def cards(self):
        return self.page.find_all('[data-testid="day-card"]')

    def first_card_date(self):
        """The first card's date, read in one step: a week change replaces the cards under a reader's hands."""
        return self.page.execute("var c = document.querySelector('[data-testid=day-card]');"
                                 " return c && c.getAttribute('data-date');")

    def card(self, day):
        return self.page.find(f'[data-testid="day-card"][data-date="{day.isoformat()}"]')

    def rows(self, day):
        """(name, hours pill) of each row in a day's card."""
        return self.page.execute(
            "return Array.prototype.map.call(document.querySelectorAll("
            "'[data-testid=day-card][data-date=\"' + arguments[0] + '\"] [data-testid=entry-row]'), function (r) {"
            " var s = r.querySelectorAll('span'); return [s[1].textContent, s[2].textContent]; });",
            day.isoformat())

    def active(self):
        return self.page.execute("var a = document.activeElement; return a && a.getAttribute('aria-label');")

    def wait_active(self, label):
        self.page.wait_for(lambda: self.active() == label, what=f"the focus on {label}")

    def text(self, css):
        """The first match's text content, or None."""
        return self.page.execute("var e = document.querySelector(arguments[0]); return e && e.textContent;", css)

    def labels(self, scope):
        return self.page.execute("return Array.prototype.map.call(document.querySelectorAll(arguments[0] + ' button'),"
                                 " function (b) { return b.textContent.trim(); });", scope)

    def click(self, scope, label):
        """Clicks the button under scope whose text is label once it stands still (found afresh: buttons that
        animate out go stale). A toast springs up into place: a press while it rises lands below its button."""
        def place():
            names = self.labels(scope)
            if label not in names:
                return None
            try:
                button = self.page.find_all(scope + " button")[names.index(label)]
                return button.id, button.rect()
            except (webdriver.WebDriverError, IndexError):
                return None

        def attempt():
            button_id, _ = self.page.when_still(place, what=f"a button {label!r} to stand still")
            try:
                webdriver.Element(self.page, button_id).click()
                return True
            except webdriver.WebDriverError:  # gone as it was pressed: found afresh
                return False
        self.page.wait_for(attempt, what=f"a button {label!r} to click")

    def open_editor(self, day, index):
        """Opens a row's editor and waits until it has finished growing from no height:
        a click while it grows lands beside its buttons."""
        self.row_button(day, index, "Show").click()
        self.page.wait_for(lambda: self.page.execute(
            "var e = document.querySelector('[data-testid=entry-editor]');"
            " return !!e && getComputedStyle(e).opacity === '1' && e.scrollHeight - e.clientHeight < 1;"),
            what="the editor to open")

    def click_nth(self, css, index):
        """Clicks the index-th match of css once the driver can."""
        def attempt():
            try:
                self.page.find_all(css)[index].click()
                return True
            except (webdriver.WebDriverError, IndexError):
                return False
        self.page.wait_for(attempt, what=f"{css} #{index} to click")

    def toasts(self):
        return self.page.execute(
            "return Array.prototype.map.call(document.querySelectorAll('[data-testid=toast-stack] p'),"
            " function (p) { return p.textContent; });")

    def type(self, text):
        self.page.keys(*text)

    def choose(self, query, first, key=ENTER):
        """Ctrl+L, the query, and a key once the first result begins with first."""
        self.page.keys((CONTROL, "l"))
        self.wait_active("Search clients or presets")
        self.type(query)
        self.page.wait_for(lambda: (self.text('[data-testid="omni-results"] [role="option"]') or "").startswith(first),
                           what=f"{first} first among the results")
        self.page.keys(key)

    def row_button(self, day, index, title):
        row = self.page.find_all(f'[data-testid="day-card"][data-date="{day.isoformat()}"] [data-testid="entry-row"]')[index]
        self.page.hover(row)
        return self.page.find_all(
            f'[data-testid="day-card"][data-date="{day.isoformat()}"] [data-testid="entry-row"] button[title^="{title}"]'
        )[index]

    def store_state(self, expr):
        return self.page.execute(STORE + "var s = store.getState(); return " + expr + ";")

    # ---- quick logging ----

    def test_01_a_client_from_the_keyboard_with_a_shortcode(self):
        page = self.page
        self.choose("acme", "Acme Corp")
        self.wait_active("Hours")
        self.type("1.5")
        page.keys(TAB)
        self.wait_active("Notes")
        page.keys((SHIFT, TAB))  # the engine reports it without a key name
        self.wait_active("Hours")
        page.keys(TAB)
        self.wait_active("Notes")
        self.type("/mtg")
        page.wait_for(lambda: self.page.find_all('[data-testid="omni-templates"]'), what="the template list")
        page.keys(ESCAPE)  # closes the list; Enter then logs the shortcode itself
        page.wait_for(lambda: not self.page.find_all('[data-testid="omni-templates"]'), what="the list to close")
        page.keys(ENTER)
        self.wait_stored([(self.today.isoformat(), self.acme, None, 1.5, "Weekly sync meeting")])
        page.wait_for(lambda: self.toasts() == ["Logged 1.5h — Acme Corp"], what="the toast")
        page.wait_for(lambda: self.rows(self.today) == [["Acme Corp", "1.5h"]], what="the row in today's card")
        self.wait_active("Search clients or presets")
        self.assertEqual(page.execute("return document.activeElement.value"), "")

    def test_02_a_preset_from_the_keyboard_with_a_template(self):
        page = self.page
        self.choose("adm", "Admin")
        self.wait_active("Hours")
        page.keys(ENTER)
        self.wait_active("Notes")
        self.type("cli")
        page.wait_for(lambda: self.text('[data-testid="omni-templates"] [role="option"]') == "Client call/call",
                      what="the Client call template")
        page.keys(ENTER)
        page.wait_for(lambda: page.execute("return document.activeElement.value") == "Client call",
                      what="the template's content in the notes")
        self.assertEqual(self.stored(), [])
        page.keys(ENTER)
        self.wait_stored([(self.today.isoformat(), None, self.admin, 0.5, "Client call")])
        page.wait_for(lambda: self.toasts() == ["Logged 0.5h — Admin"], what="the toast")

    def test_03_an_auto_submit_preset_logs_once_when_chosen(self):
        page = self.page
        page.keys((CONTROL, "l"))
        self.wait_active("Search clients or presets")
        self.type("stand")
        page.wait_for(lambda: "auto" in (self.text('[data-testid="omni-results"] [role="option"]') or ""), what="the auto pill")
        page.keys(ENTER)
        expected = [(self.today.isoformat(), None, self.standup, 0.25, "Daily stand-up")]
        self.wait_stored(expected)
        page.wait_for(lambda: self.toasts() == ["Logged 0.25h — Stand-up"], what="the toast")
        page.wait_for(lambda: page.execute("return document.activeElement.value") == "", what="the emptied field")
        self.assertEqual(page.find_all('input[aria-label="Hours"]'), [])
        self.app.invoke("get_clients")  # a round trip after anything still queued
        self.assertEqual(self.stored(), expected)

    def burst(self, *keys, pause_ms=0):
        """Ctrl+L and then keys at once (or pause_ms apart): nothing waits for the page between them."""
        self.page.keys((CONTROL, "l"), *keys, pause_ms=pause_ms)

    def wait_reset(self):
        """The entry back at an empty search field with the focus, after a log."""
        self.page.wait_for(lambda: self.page.execute(
            "var a = document.activeElement; return !!a && a.getAttribute('aria-label') === 'Search clients or presets'"
            " && a.value === '' && !document.querySelector('[data-testid=omni-bar] input[aria-label=Notes]');"),
            what="the reset entry")

    def test_03b_keys_typed_without_a_pause_through_the_steps_are_all_kept(self):
        expected = []
        for pause_ms in (0, 0, 0, 0, 50, 50):
            self.burst(*"Borealis", ENTER, "2", ENTER, *"quick note", ENTER, pause_ms=pause_ms)
            expected.append((self.today.isoformat(), self.borealis, None, 2, "quick note"))
            self.wait_stored(expected, what=f"log {len(expected)} ({pause_ms} ms between keys)")
            self.page.wait_for(lambda: self.toasts()[-1:] == ["Logged 2h — Borealis"], what="its toast")
            self.wait_reset()

    def test_03b2_an_enter_right_after_the_last_letter_acts_on_that_letters_results(self):
        # "a" lists Admin first, "ac" Acme Corp; notes "c" list the template Client call, which Enter takes.
        expected = []
        for _ in range(4):
            self.burst(*"ac", ENTER, "2", ENTER, "c", ENTER, ENTER)
            expected.append((self.today.isoformat(), self.acme, None, 2, "Client call"))
            self.wait_stored(expected, what=f"log {len(expected)}")
            self.wait_reset()

    def test_03c_keys_typed_right_after_going_back_land_in_the_earlier_step(self):
        # Shift+Tab from the hours to the search (its text selected, so typing replaces it), then on.
        self.burst(*"Borealis", ENTER, "3", (SHIFT, TAB), *"Acme", ENTER, ENTER, *"back", ENTER)
        expected = self.wait_stored([(self.today.isoformat(), self.acme, None, 3, "back")], what="the Acme log")
        self.wait_reset()
        # Escape from the hours to an empty search; Shift+Tab from the notes to the hours and Tab on again.
        self.burst(*"Borealis", ENTER, "5", ESCAPE, *"Acme", ENTER, *"1,5", ENTER, (SHIFT, TAB), TAB, *"esc", ENTER)
        self.wait_stored(expected + [(self.today.isoformat(), self.acme, None, 1.5, "esc")], what="the second log")
        self.page.wait_for(lambda: self.toasts()[-1:] == ["Logged 1.5h — Acme Corp"], what="its toast")

    def test_03d_typed_hours_log_the_decimal_number_they_spell_as_their_button_shows(self):
        # typed, arrow keys then, the hours logged: a decimal comma or point, and no number (the default)
        expected = []
        for typed, arrows, logged in (("1,5", (), 1.5), (",5", (), 0.5), ("0x10", (), 1), ("1:30", (), 1),
                                      ("5.", (), 5), ("0x10", (UP, UP), 0.5)):
            self.choose("acme", "Acme Corp")
            self.wait_active("Hours")
            self.page.keys(*typed, *arrows, ENTER)
            self.wait_active("Notes")
            self.assertEqual(self.text('[title="Click to change hours"]'), f"{logged:g}h", typed)
            self.page.keys(ENTER)
            expected.append((self.today.isoformat(), self.acme, None, logged, ""))
            self.wait_stored(expected, what=f"the log of {typed!r} and {len(arrows)} arrows")
            self.page.wait_for(lambda: self.toasts()[-1:] == [f"Logged {logged:g}h — Acme Corp"], what="its toast")
            self.wait_reset()

    def test_03e_the_entry_bar_is_a_combobox_whose_active_option_follows_the_highlight(self):
        page = self.page
        fields = lambda: page.execute(COMBOBOX_JS)  # noqa: E731
        [search] = fields()
        self.assertEqual((search["label"], search["role"], search["expanded"], search["active"]),
                         ("Search clients or presets", "combobox", "false", None))
        page.keys((CONTROL, "l"))
        self.wait_active("Search clients or presets")
        self.type("a")
        [search] = page.wait_for(lambda: (lambda f: f if f[0]["options"] and len(f[0]["options"]) > 2 else None)(
            fields()), what="three results or more")
        self.assertEqual((search["expanded"], search["list"], search["buttons"]),
                         ("true", ["listbox", "omni-results"], 0))
        options = search["options"]
        self.assertEqual([o[:2] for o in options], [["DIV", "option"]] * len(options))
        ids = [o[2] for o in options]
        self.assertEqual(len(set(ids)), len(ids))
        self.assertTrue(all(ids), ids)

        def follows(index):
            f = fields()[0]
            return (f["active"] == ids[index] and [o[3] for o in f["options"]] ==
                    ["true" if i == index else "false" for i in range(len(ids))])
        # Named once the list has been drawn: a screen reader reads out only an option already in its tree.
        page.wait_for(lambda: follows(0), what="the active option on the first")
        page.keys(DOWN)
        page.wait_for(lambda: follows(1), what="the active option on the second")
        page.keys(TAB)
        page.wait_for(lambda: follows(2), what="the active option on the third")
        page.keys((SHIFT, TAB))
        page.wait_for(lambda: follows(1), what="the active option back on the second")

        # A click on an option (one not highlighted) chooses it, and the focus goes on to the next step.
        labels = page.execute("return Array.prototype.map.call(document.querySelectorAll("
                              "'[data-testid=omni-results] [role=option] span span:first-child'),"
                              " function (s) { return s.textContent; });")
        self.assertIn("Admin", labels[:1] + labels[2:])
        self.click_nth('[data-testid="omni-results"] [role="option"]', labels.index("Admin"))
        self.wait_active("Hours")
        self.assertEqual(self.text('[title="Click to change client/preset"]'), "Admin")
        page.keys(ENTER)
        self.wait_active("Notes")
        self.type("c")
        notes = page.wait_for(lambda: (lambda f: f if f[0]["options"] else None)(
            [f for f in fields() if f["label"] == "Notes"]), what="the template list")[0]
        self.assertEqual((notes["role"], notes["expanded"], notes["list"], notes["buttons"]),
                         ("combobox", "true", ["listbox", "omni-templates"], 0))
        self.assertEqual([o[1] for o in notes["options"]], ["option", "option"])
        tids = [o[2] for o in notes["options"]]
        # Named once the list has been drawn: a screen reader reads out only an option already in its tree.
        page.wait_for(lambda: [f["active"] for f in fields() if f["label"] == "Notes"] == [tids[0]],
                      what="the active template on the first")
        page.keys(TAB)
        page.wait_for(lambda: [f["active"] for f in fields() if f["label"] == "Notes"] == [tids[1]],
                      what="the active template on the second")
        self.click_nth('[data-testid="omni-templates"] [role="option"]', 1)
        page.wait_for(lambda: page.execute("return document.activeElement.value") == "Weekly sync meeting",
                      what="the clicked template in the notes")
        self.assertEqual([(f["expanded"], f["active"]) for f in fields() if f["label"] == "Notes"], [("false", None)])

    def test_04_the_panel_logs_each_duration(self):
        page = self.page
        self.click("main", "Quick Log")
        page.wait_for(lambda: page.find_all('[data-testid="quick-log"]'), what="the unfolded panel")
        durations = [("15 Min", 0.25), ("30 Min", 0.5), ("1 Hour", 1), ("2 Hour", 2), ("3 Hour", 3), ("4 Hour", 4)]
        expected = []
        for i, (label, hours) in enumerate(durations):
            self.click('[data-testid="quick-log"]', "Borealis")
            self.click('[data-testid="quick-log"]', label)
            if i == 0:  # a shortcode, taken from the panel's template list
                page.find('input[aria-label="Quick log notes"]').send_keys("cal")
                self.click('[data-testid="quick-log-templates"]', "Client call")
            self.click('[data-testid="quick-log"]', "Submit")
            expected.append((self.today.isoformat(), self.borealis, None, hours, "Client call" if i == 0 else ""))
            self.wait_stored(expected, what=f"the log of {label}")
            page.wait_for(lambda: self.toasts()[-1:] == [f"Logged {hours:g}h — Borealis"], what="its toast")
        page.wait_for(lambda: self.rows(self.today) == [["Borealis", "10.75h"]], what="the day's row")
        self.assertTrue(page.execute("return Array.prototype.find.call(document.querySelectorAll("
                                     "'[data-testid=quick-log] button'), function (b) {"
                                     " return b.textContent === 'Submit'; }).disabled;"))

    def test_05_undo_deletes_the_new_log(self):
        page = self.page
        self.choose("borealis", "Borealis")
        self.wait_active("Hours")
        self.type("2")
        page.keys(ENTER)
        self.wait_active("Notes")
        page.keys(ENTER)
        self.wait_stored([(self.today.isoformat(), self.borealis, None, 2, "")])
        page.wait_for(lambda: self.rows(self.today) == [["Borealis", "2h"]], what="the row")
        self.click('[data-testid="toast-stack"]', "UNDO")
        self.wait_stored([], what="the log to be deleted")
        page.wait_for(lambda: self.rows(self.today) == [] and self.toasts() == [], what="the row and toast gone")

    # ---- the week view ----

    def test_06_both_copy_forms_reach_the_clipboard(self):
        page = self.page
        self.log(self.today, 1.25, "alpha", client=self.acme)
        self.log(self.today, 1, "beta", client=self.acme)
        self.reread()
        page.wait_for(lambda: self.rows(self.today) == [["Acme Corp", "2.25h"]], what="the row")
        set_clipboard_marker()
        self.row_button(self.today, 0, "Copy to clipboard").click()
        harness.wait_until(lambda: clipboard() == "2.25 hrs - alpha; beta", what="the copy with hours")
        page.wait_for(lambda: page.find_all('[data-testid="entry-row"] [aria-label="Copied"]'), what="the check mark")

        page.execute(STORE + "store.getState().toggleCopyIncludesHours();")
        self.row_button(self.today, 0, "Copy to clipboard").click()
        harness.wait_until(lambda: clipboard() == "alpha; beta", what="the copy without hours")

        self.open_editor(self.today, 0)
        self.click_nth('[data-testid="entry-editor"] button[title="Copy this entry"]', 1)
        harness.wait_until(lambda: clipboard() == "beta", what="one log's notes")
        page.execute(STORE + "store.getState().toggleCopyIncludesHours();")
        hours = page.find_all('[data-testid="entry-editor"] input[aria-label="Hours"]')[0]
        hours.clear()
        hours.send_keys("1.50")
        self.click_nth('[data-testid="entry-editor"] button[title="Copy this entry"]', 0)
        harness.wait_until(lambda: clipboard() == "1.50 hrs - alpha", what="one log's hours as typed")

    def test_07_filters_narrow_the_rows_but_not_the_totals(self):
        page = self.page
        self.log(self.today, 1, "", client=self.acme)
        self.log(self.today, 2, "", client=self.borealis)
        self.log(self.today, 0.5, "", preset=self.admin)
        self.reread()
        page.wait_for(lambda: len(self.rows(self.today)) == 3, what="three rows")
        bar = '[data-testid="filter-bar"]'
        self.assertEqual(self.labels(bar), ["Acme Corp", "Borealis", "Admin", "Stand-up"])
        self.click(bar, "Borealis")
        page.wait_for(lambda: self.rows(self.today) == [["Borealis", "2h"]], what="Borealis alone")
        self.assertEqual(self.text(f'[data-testid="day-card"][data-date="{self.today}"] [data-testid="day-total"]'),
                         "3.5h")
        self.click(bar, "Admin")
        page.wait_for(lambda: self.rows(self.today) == [["Admin", "0.5h"], ["Borealis", "2h"]],
                      what="Admin and Borealis")
        self.click(bar, "clear")
        page.wait_for(lambda: len(self.rows(self.today)) == 3, what="every row again")
        self.assertNotIn("clear", self.labels(bar))

    def test_08_hidden_weekends_leave_five_days_and_the_whole_total(self):
        page = self.page
        saturday = self.week_start + datetime.timedelta(days=6)
        self.log(saturday, 3, "weekend work", client=self.acme)
        self.log(self.week_start + datetime.timedelta(days=2), 1, "", client=self.acme)
        self.reread()
        page.wait_for(lambda: self.text('[data-testid="week-total"]') == "4h total", what="the week's total")
        page.execute(STORE + "store.getState().toggleHideWeekends();")
        page.wait_for(lambda: len(self.cards()) == 5, what="five cards")
        dates = [datetime.date.fromisoformat(c.attribute("data-date")) for c in self.cards()]
        self.assertEqual([d.weekday() for d in dates], [0, 1, 2, 3, 4])
        self.assertEqual(self.text('[data-testid="week-total"]'), "4h total")

    def test_09_week_navigation_and_this_week(self):
        page = self.page
        previous = self.week_start - datetime.timedelta(days=7)
        self.log(previous + datetime.timedelta(days=1), 2.5, "last week", client=self.acme)
        self.assertEqual(self.text('[data-testid="week-range"]'), week_range(self.week_start))
        this_week = lambda: "This Week" in self.labels("header")  # noqa: E731
        self.assertFalse(this_week())
        page.find('button[aria-label="Previous week"]').click()
        page.wait_for(lambda: self.text('[data-testid="week-range"]') == week_range(previous), what="last week")
        page.wait_for(lambda: self.text('[data-testid="week-total"]') == "2.5h total", what="last week's total")
        # The total is drawn first; the week's cards follow in a render of their own.
        page.wait_for(lambda: self.first_card_date() == previous.isoformat(), what="last week's cards")
        self.assertEqual(self.rows(previous + datetime.timedelta(days=1)), [["Acme Corp", "2.5h"]])
        self.assertEqual(self.store_state("s.weekView.week_start"), previous.isoformat())
        page.wait_for(lambda: this_week(), what="the This Week button")
        # One step at a time: the row shifts as "This Week" comes and goes.
        page.find('button[aria-label="Next week"]').click()
        page.wait_for(lambda: self.text('[data-testid="week-range"]') == week_range(self.week_start) and not this_week(),
                      what="this week, without the button")
        page.find('button[aria-label="Next week"]').click()
        following = self.week_start + datetime.timedelta(days=7)
        page.wait_for(lambda: self.text('[data-testid="week-range"]') == week_range(following), what="next week")
        page.wait_for(lambda: self.first_card_date() == following.isoformat(), what="next week's cards")
        self.click("header", "This Week")
        page.wait_for(lambda: self.text('[data-testid="week-range"]') == week_range(self.week_start),
                      what="this week again")
        page.wait_for(lambda: not this_week(), what="the button to go")
        page.wait_for(lambda: self.first_card_date() == self.week_start.isoformat(), what="this week's cards")

    def test_09b_a_week_change_with_a_slow_answer_shows_the_loader_and_never_no_data(self):
        page = self.page
        previous = self.week_start - datetime.timedelta(days=7)
        following = self.week_start + datetime.timedelta(days=7)
        self.log(previous + datetime.timedelta(days=2), 1, "last week", client=self.acme)
        page.execute(harness.SLOW_COMMAND_JS, "get_week_view", 1500)
        for press, shown in ((lambda: page.find('button[aria-label="Previous week"]').click(), previous),
                             (lambda: page.find('button[aria-label="Next week"]').click(), self.week_start),
                             (lambda: page.find('button[aria-label="Next week"]').click(), following),
                             (lambda: self.click("header", "This Week"), self.week_start)):
            harness.sample_page(page, DAY_AREA_READING)
            press()
            page.wait_for(lambda: self.first_card_date() == shown.isoformat(), timeout=20,
                          what=f"the cards of the week of {shown}")
            seen, reads = harness.readings(page)
            self.assertNotIn("no data", seen, f"on the way to the week of {shown}")
            self.assertIn("loading", seen)
            self.assertEqual(seen[-1], "cards " + shown.isoformat())
            self.assertGreater(reads, 20)  # read all along the 1.5 s wait

    def test_10_the_editor_saves_changes_and_a_removed_row(self):
        page = self.page
        first = self.log(self.today, 1, "one", client=self.acme)
        self.log(self.today, 2, "two", client=self.acme)
        third = self.log(self.today, 0.5, "three", client=self.acme)
        self.reread()
        page.wait_for(lambda: self.rows(self.today) == [["Acme Corp", "3.5h"]], what="the row")
        show = self.row_button(self.today, 0, "Show")
        self.assertEqual(show.attribute("title"), "Show 3 entries")
        self.open_editor(self.today, 0)
        hours = page.find_all('[data-testid="entry-editor"] input[aria-label="Hours"]')[0]
        hours.clear()
        hours.send_keys("1.25")
        notes = page.find_all('[data-testid="entry-editor"] input[aria-label="Notes"]')[2]
        notes.clear()
        notes.send_keys("three, revised")
        page.find_all('[data-testid="entry-editor"] button[title="Remove this entry"]')[1].click()
        self.assertIn("2 INDIVIDUAL ENTRIES", self.text('[data-testid="entry-editor"] p').upper())
        self.click('[data-testid="entry-editor"]', "Save")
        self.wait_stored([(self.today.isoformat(), self.acme, None, 1.25, "one"),
                          (self.today.isoformat(), self.acme, None, 0.5, "three, revised")])
        ids = [e["log_ids"] for d in self.week()["days"] for e in d["entries"]]
        self.assertEqual(ids, [[first, third]])
        page.wait_for(lambda: self.rows(self.today) == [["Acme Corp", "1.75h"]], what="the regrouped row")
        page.wait_for(lambda: not page.find_all('[data-testid="entry-editor"]'), what="the editor to close")

    # ---- writes the database refuses ----

    def refuse_writes(self):
        """Makes the database refuse every new or changed log, as a full disk does, until the test ends."""
        db = sqlite3.connect(self.folders.database, timeout=10)
        self.addCleanup(db.close)
        with db:
            for event in ("INSERT", "UPDATE"):
                db.execute(f"CREATE TRIGGER refuse_{event.lower()} BEFORE {event} ON logs"
                           " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")

        def allow():
            with db:
                db.execute("DROP TRIGGER IF EXISTS refuse_insert")
                db.execute("DROP TRIGGER IF EXISTS refuse_update")
        self.addCleanup(allow)
        # What the host answers a refused write, in its own words: the page must show just that.
        reply = self.app.invoke("create_log", {"data": {"client_id": self.acme, "preset_id": None,
                                                        "date": self.today.isoformat(), "hours": 1, "notes": ""}})
        self.assertFalse(reply["ok"], reply)
        self.assertIn("database or disk is full", reply["error"])
        return reply["error"]

    def refusals(self):
        return self.page.execute(
            "return Array.prototype.map.call(document.querySelectorAll('[data-testid=toast-stack] [role=alert]'),"
            " function (p) { return p.textContent; });")

    def test_10b_a_refused_log_from_the_entry_bar_says_why_and_keeps_the_entry(self):
        page = self.page
        refused = self.refuse_writes()
        self.choose("acme", "Acme Corp")
        self.wait_active("Hours")
        self.type("2")
        page.keys(TAB)
        self.wait_active("Notes")
        self.type("kept for a retry")
        page.keys(ENTER)
        page.wait_for(lambda: self.refusals() == [refused], timeout=15, what="the refusal's toast")
        self.assertEqual(self.toasts(), [refused])  # no success beside it
        self.assertEqual(self.stored(), [])
        self.assertEqual(self.active(), "Notes")
        self.assertEqual(page.execute("return document.activeElement.value"), "kept for a retry")

        # Once the database takes writes again, Enter logs what was typed.
        self.doCleanups()
        page.keys(ENTER)
        self.wait_stored([(self.today.isoformat(), self.acme, None, 2, "kept for a retry")])
        page.wait_for(lambda: "Logged 2h — Acme Corp" in self.toasts(), what="the success toast")

    def test_10c_a_refused_save_in_the_editor_says_why_and_shows_what_was_typed(self):
        page = self.page
        self.log(self.today, 1, "one", client=self.acme)
        self.log(self.today, 2, "two", client=self.acme)
        self.reread()
        page.wait_for(lambda: self.rows(self.today) == [["Acme Corp", "3h"]], what="the row")
        refused = self.refuse_writes()
        self.open_editor(self.today, 0)
        hours = page.find_all('[data-testid="entry-editor"] input[aria-label="Hours"]')[0]
        hours.clear()
        hours.send_keys("4")
        self.click('[data-testid="entry-editor"]', "Save")
        page.wait_for(lambda: self.refusals() == [refused], timeout=15, what="the refusal's toast")
        # The database kept the old hours; the editor stays open with what was typed, for a retry.
        self.assertEqual([r[3] for r in self.stored()], [1, 2])
        page.wait_for(lambda: self.rows(self.today) == [["Acme Corp", "3h"]], what="the row as stored")
        self.assertTrue(page.find_all('[data-testid="entry-editor"]'))
        self.assertEqual(page.execute(
            "return Array.prototype.map.call(document.querySelectorAll("
            "'[data-testid=entry-editor] input[aria-label=Hours]'), function (i) { return i.value; });"), ["4", "2"])

    def test_11_deleting_a_row_asks_first_over_a_4px_blur(self):
        page = self.page
        self.log(self.today, 1, "keep?", client=self.borealis)
        self.reread()
        page.wait_for(lambda: self.rows(self.today) == [["Borealis", "1h"]], what="the row")
        self.row_button(self.today, 0, "Delete all entries").click()
        page.wait_for(lambda: page.find_all('[role="dialog"]'), what="the dialog")
        self.assertEqual(self.text('[role="dialog"] p'), 'Delete all logs for "Borealis" on this day?')
        blur = page.execute("var s = getComputedStyle(document.querySelector('[data-testid=confirm-backdrop]'));"
                            "return s.backdropFilter || s.webkitBackdropFilter;")
        self.assertEqual(blur, "blur(4px)")
        self.click('[role="dialog"]', "Cancel")
        page.wait_for(lambda: not page.find_all('[role="dialog"]'), what="the dialog to close")
        self.assertEqual(len(self.stored()), 1)
        self.row_button(self.today, 0, "Delete all entries").click()
        page.wait_for(lambda: page.find_all('[role="dialog"]'), what="the dialog again")
        self.click('[role="dialog"]', "Delete")
        self.wait_stored([], what="the row's logs to be deleted")
        page.wait_for(lambda: self.rows(self.today) == [], what="the row to go")

    def test_11b_a_day_cards_delete_dialog_covers_the_window_and_a_click_beside_it_cancels(self):
        page = self.page
        # Rows on the days after today's too: their cards come later in the page and once painted over the dialog.
        days = [self.week_start + datetime.timedelta(days=i) for i in range(7)]
        for day in days:
            self.log(day, 1, "stay", client=self.acme)
        self.reread()
        page.wait_for(lambda: all(self.rows(d) == [["Acme Corp", "1h"]] for d in days), what="a row on each day")
        stored = self.stored()
        for day in (days[0], self.today):
            self.row_button(day, 0, "Delete all entries").click()
            cover = harness.dialog_cover(page, "confirm-backdrop")
            harness.assert_covers_window(self, cover)
            harness.click_beside(page, cover)
            page.wait_for(lambda: not page.find_all('[role="dialog"]'), what="the dialog to close")
            self.assertEqual(self.stored(), stored)
            self.assertEqual(self.rows(day), [["Acme Corp", "1h"]])

    def test_12_a_card_wears_its_caller_border_colour(self):
        page = self.page
        border = lambda day: css_rgba(page.execute(  # noqa: E731
            "return getComputedStyle(arguments[0]).borderTopColor;", self.card(day)))
        other = self.week_start if self.today != self.week_start else self.week_start + datetime.timedelta(days=1)
        self.assertEqual(border(self.today), (45, 212, 191, 0.5))  # today is the log-to day
        self.assertEqual(border(other), (30, 41, 59, 1.0))  # the glass border
        page.find(f'[data-testid="day-card"][data-date="{other}"] button[title="Click to log time to this day"]').click()
        page.wait_for(lambda: border(other) == (45, 212, 191, 0.5), what="the chosen day's border")
        self.assertEqual(border(self.today), (45, 212, 191, 0.2))
        self.assertIn(f"Logging for {other:%a}, {other:%b} {other.day}", self.text("main"))

    def test_12b_the_chosen_card_is_glass_with_a_teal_tint_over_it(self):
        page = self.page
        style = lambda day: page.execute(  # noqa: E731
            "var s = getComputedStyle(arguments[0]);"
            " return [s.backgroundColor, s.backgroundImage, s.backdropFilter || s.webkitBackdropFilter, s.willChange];",
            self.card(day))
        other = self.week_start if self.today != self.week_start else self.week_start + datetime.timedelta(days=1)
        glass = (15, 23, 42, 0.8)
        # Glass on the page's flat background, whose blur would be the background itself: no filter, its own layer.
        color, image, blur, layer = style(other)
        self.assertEqual((css_rgba(color), image, blur, layer), (glass, "none", "none", "transform"))
        color, image, blur, layer = style(self.today)  # the log-to day
        self.assertEqual((css_rgba(color), blur, layer), (glass, "none", "transform"))
        self.assertTrue(image.startswith("linear-gradient("), image)
        stops = image[len("linear-gradient("):-1].split("), ")
        self.assertEqual(len(stops), 2, image)
        for stop in stops:
            r, g, b, a = css_rgba(stop if stop.endswith(")") else stop + ")")
            self.assertEqual((r, g, b, round(a, 2)), (45, 212, 191, 0.03), image)
        # Flat indeed: between the card and the document nothing paints but the page's background colour.
        beneath = page.execute(
            "var out = []; for (var e = arguments[0].parentElement; e; e = e.parentElement) {"
            " var s = getComputedStyle(e); out.push([e.tagName, s.backgroundColor, s.backgroundImage]); } return out;",
            self.card(other))
        for tag, paint, picture in beneath:
            self.assertEqual(picture, "none", tag)
            rgba = css_rgba(paint)
            self.assertTrue(rgba[3] == 0.0 or rgba == (2, 6, 23, 1.0), f"{tag} paints {paint}")
        self.assertEqual(css_rgba(beneath[-1][1]), (2, 6, 23, 1.0))  # the document's own

    def test_12c_the_focused_entry_bar_wears_the_focus_border_over_the_step_border(self):
        page = self.page
        border = lambda: css_rgba(page.execute(  # noqa: E731
            "return getComputedStyle(document.querySelector('[data-testid=omni-bar]')).borderTopColor;"))
        self.assertEqual(border(), (30, 41, 59, 1.0))  # the glass border, unfocused
        self.choose("acme", "Acme Corp")
        self.wait_active("Hours")
        page.wait_for(lambda: border() == (45, 212, 191, 0.3), what="the focus border in step hours")
        page.execute("document.activeElement.blur();")
        page.wait_for(lambda: border() == (45, 212, 191, 0.4), what="the step border once the focus left")

    def test_13_the_header_drags_the_window_but_its_title_does_not(self):
        page = self.page
        press = ("var e = new MouseEvent('mousedown', {button: 0, detail: 2, bubbles: true, cancelable: true});"
                 "document.querySelector(arguments[0]).dispatchEvent(e); return e.defaultPrevented;")
        maximized = lambda: self.ok("plugin:window|is_maximized")  # noqa: E731
        self.assertFalse(maximized())
        self.assertFalse(page.execute(press, "header h1"))
        self.assertTrue(page.execute(press, "header[data-drag-region]"))
        harness.wait_until(maximized, what="the window to be maximized")
        page.execute(press, "header[data-drag-region]")
        harness.wait_until(lambda: not maximized(), what="the window to be restored")


if __name__ == "__main__":
    unittest.main(verbosity=2)
