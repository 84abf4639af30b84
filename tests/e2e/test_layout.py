"""The pages' layout in the real program with 150 clients, one of them with a
300-character name: the week in sight under the filter bar in the default
window, long names cut inside their boxes, and every control reachable in a
window of 800 x 500 logical pixels (a 1600 x 1000 screen at twice the scale).
The stand-in PowerShell (tests/fixtures/powershell) plays appointments and
sent mail for the long-named client. One program start serves each window."""

import datetime
import unittest

import harness
import webdriver
from test_start import Screen


TODAY = datetime.date.today()
WEEK = TODAY - datetime.timedelta(days=(TODAY.weekday() + 1) % 7)
# One word, so nothing breaks it onto further lines: only a cut keeps it in its box.
LONG = ("Northwind" * 34)[:300]
CLIENTS = [f"Client {i:03d}" for i in range(1, 150)]

STORE = harness.STORE_JS + "if (!store) throw new Error('no store among the rendered components');\n"


def at(day, hh, mm):
    return f"{day.isoformat()}T{hh:02d}:{mm:02d}:00.0000000"


def appointment(n, day, hh):
    start = datetime.datetime.combine(day, datetime.time(hh, 0))
    end = start + datetime.timedelta(minutes=30)
    return {"Id": f"E2EL{n}_{start:%Y%m%d%H%M}", "Subject": f"Harbour meeting {n}", "StartTime": at(day, hh, 0),
            "EndTime": at(end.date(), end.hour, end.minute), "DurationMins": 30,
            "Attendees": "me@home.example, pat@harbour.example"}


# Enough cards to fill the calendar column of a small window.
CALENDAR = [appointment(n, TODAY + datetime.timedelta(days=1 + n // 4), 9 + n % 4) for n in range(8)]
SENT_MAIL = [{"ConversationId": f"c-{n}", "Subject": f"Harbour mail {n}", "SentOn": at(WEEK, 9 + n, 0),
              "Recipients": "pat@harbour.example"} for n in range(3)]

# Every element drawn past the window's sides (as far as the boxes that clip
# it let it show), and every box that scrolls sideways.
OVERFLOW_JS = """
var w = window.innerWidth, past = [], sideways = [];
function shown(e, r) {
  var left = r.left, right = r.right;
  for (var a = e.parentElement; a && right > left; a = a.parentElement) {
    if (getComputedStyle(a).overflowX === "visible") continue;
    var c = a.getBoundingClientRect();
    left = Math.max(left, c.left);
    right = Math.min(right, c.right);
  }
  return [left, right];
}
function name(e) {
  return e.tagName.toLowerCase() + (e.getAttribute("data-testid") ? "[" + e.getAttribute("data-testid") + "]" : "") +
    " " + (e.textContent || "").trim().slice(0, 40);
}
var all = document.querySelectorAll("body *");
for (var i = 0; i < all.length; i++) {
  var e = all[i], st = getComputedStyle(e);
  if (st.visibility === "hidden" || st.display === "none") continue;
  var r = e.getBoundingClientRect();
  if (r.width > 0 && r.height > 0 && (r.right > w + 0.5 || r.left < -0.5)) {
    var s = shown(e, r);
    if (s[1] > s[0] && (s[1] > w + 0.5 || s[0] < -0.5)) past.push(name(e) + " " + s[0] + ".." + s[1]);
  }
  if ((st.overflowX === "auto" || st.overflowX === "scroll") && e.scrollWidth > e.clientWidth + 1)
    sideways.push(name(e) + " " + e.scrollWidth + ">" + e.clientWidth);
}
var doc = document.scrollingElement;
if (doc.scrollWidth > doc.clientWidth + 1) sideways.push("document " + doc.scrollWidth + ">" + doc.clientWidth);
return {past: past.slice(0, 10), sideways: sideways.slice(0, 10), width: w};
"""

# The elements that draw the long name: whether each is cut with an ellipsis and keeps the whole name as its title.
LONG_NAME_JS = """
var name = arguments[0], out = [];
var all = document.querySelectorAll("body *");
for (var i = 0; i < all.length; i++) {
  var e = all[i];
  if (e.children.length || e.textContent.indexOf(name.slice(0, 60)) < 0) continue;
  var st = getComputedStyle(e), r = e.getBoundingClientRect();
  if (st.visibility === "hidden" || r.width === 0) continue;
  var holder = e.closest("[title]");
  out.push({cut: st.textOverflow === "ellipsis" && e.scrollWidth > e.clientWidth,
            titled: !!holder && holder.getAttribute("title").indexOf(name) >= 0, text: e.textContent.slice(0, 30)});
}
return out;
"""

# Scrolls the element into the middle of its scrolling boxes and answers whether
# the pointer would hit it there, inside the window. A script may scroll a box
# that clips without a scroll bar; a user cannot, so such a scroll does not count.
REACH_JS = """
var e = arguments[0];
e.scrollIntoView({block: "center", inline: "nearest"});
var clipped = [];
for (var a = e.parentElement; a; a = a.parentElement) {
  var st = getComputedStyle(a);
  if ((/hidden|clip/.test(st.overflowY) && a.scrollTop > 1) || (/hidden|clip/.test(st.overflowX) && a.scrollLeft > 1))
    clipped.push(a.tagName.toLowerCase() + " " + a.scrollTop + "/" + a.scrollLeft);
}
var r = e.getBoundingClientRect();
var x = r.left + r.width / 2, y = r.top + r.height / 2;
var inside = r.width > 0 && r.height > 0 && x >= 0 && y >= 0 && x < window.innerWidth && y < window.innerHeight;
var hit = inside && clipped.length === 0 && document.elementFromPoint(x, y);
return {hit: !!hit && (e === hit || e.contains(hit)), clipped: clipped, x: x, y: y};
"""


class World(unittest.TestCase):
    """The program with the 150 clients, their logs and the stand-in PowerShell."""
    extra_env = {}

    @classmethod
    def setUpClass(cls):
        cls.screen = cls.make_screen()
        cls.session = harness.Session()
        cls.folders = harness.Folders()
        env, _ = cls.folders.mail_client_week(CALENDAR, SENT_MAIL, WEEK)
        cls.app = harness.App.start(cls.folders, cls.session, extra_env=dict(env, **cls.extra_env))
        cls.page = cls.app.page
        cls.ids = {}
        for name in [LONG] + CLIENTS:
            cls.ids[name] = cls.app.value("create_client", {"data": {
                "name": name, "nicknames": [], "weekly_target": 10, "sf_url": None,
                "domain_match": "harbour.example" if name == LONG else None, "color": None}})["id"]
        for name, hours in ((LONG, 3), ("Client 149", 1.5), ("Client 001", 2)):
            cls.app.value("create_log", {"data": {"client_id": cls.ids[name], "preset_id": None,
                                                  "date": TODAY.isoformat(), "hours": hours, "notes": "work"}})
        cls.page.refresh()
        cls.app.wait_for_store()

    @classmethod
    def make_screen(cls):
        return None

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.session.stop()
        cls.folders.cleanup()
        if cls.screen:
            cls.screen.stop()

    # ---- helpers ----

    def wait(self, predicate, what, timeout=30):
        return self.page.wait_for(predicate, timeout=timeout, interval=0.1, what=what)

    def go(self, label, ready_css):
        """Shows the page of the navigation button with this label and waits for ready_css to be drawn."""
        self.page.find(f'nav button[aria-label="{label}"]').click()
        self.wait(lambda: self.page.find_all(ready_css), what=f"the {label} page")

    def still(self, script, *args, what):
        return self.page.when_still(lambda: self.page.execute(script, *args), what=what, timeout=30)

    def assert_inside_window(self, where):
        found = self.still(OVERFLOW_JS, what=f"{where} to settle")
        self.assertEqual((found["past"], found["sideways"]), ([], []), f"{where} at {found['width']} px wide")

    def assert_long_name_cut(self, where):
        drawn = self.still(LONG_NAME_JS, LONG, what=f"{where}'s long names to settle")
        self.assertTrue(drawn, f"{where} draws the long name")
        for d in drawn:
            self.assertEqual((d["cut"], d["titled"]), (True, True), f"{where}: {d['text']}")

    def reach(self, element, what):
        """Scrolls element into view and waits until a click there would hit it."""
        last = {}

        def hit():
            last.update(self.page.execute(REACH_JS, element))
            return last if last["hit"] else None
        try:
            return self.wait(hit, what=f"{what} reachable")
        except AssertionError as e:
            raise AssertionError(f"{e}: {last}") from None

    def el(self, css):
        return self.page.find(css)

    def button(self, text, scope="body"):
        matches = self.page.execute(
            "var t = arguments[1]; return Array.prototype.filter.call(document.querySelectorAll(arguments[0] + ' button'),"
            " function (b) { return b.textContent.trim() === t; });", scope, text)
        self.assertEqual(len(matches), 1, f"buttons reading {text!r}")
        return webdriver.Element(self.page, matches[0][webdriver.ELEMENT_KEY])

    def rows(self):
        return self.page.execute(
            "return Array.prototype.map.call(document.querySelectorAll('[data-testid=\"entry-row\"] span.font-semibold[title]'),"
            " function (s) { return s.getAttribute('title'); });")



class DefaultWindow(World):
    """The window as it opens on a screen with room for it."""

    def test_1_week_in_sight_under_the_chips_of_150_clients(self):
        page = self.page
        self.go("Dashboard", '[data-testid="day-card"]')
        size = page.execute("return [window.innerWidth, window.innerHeight];")
        self.assertEqual(size, [1280, 800])
        first = self.still("return document.querySelector('[data-testid=\"day-card\"]').getBoundingClientRect().top;",
                           what="the first day card to settle")
        self.assertLess(first, size[1] / 2)
        bar = self.still("var r = document.querySelector('[data-testid=\"filter-chips\"]').getBoundingClientRect();"
                         "return r.height;", what="the filter bar")
        self.assertLess(bar, 64)  # two lines of chips

        # The rest open, and a chip among them filters as any other.
        more = self.el('[data-testid="filter-more"]')
        hidden = int(more.text.split()[0].lstrip("+"))
        self.assertGreater(hidden, 100)
        more.click()
        chip = self.button("Client 149", '[data-testid="filter-bar"]')
        self.reach(chip, "the last client's chip")
        chip.click()
        self.wait(lambda: self.rows() == ["Client 149"], what="Client 149's row alone")
        self.button("clear", '[data-testid="filter-bar"]').click()
        self.wait(lambda: sorted(self.rows()) == sorted([LONG, "Client 001", "Client 149"]), what="every row again")
        self.button("less", '[data-testid="filter-bar"]').click()
        self.wait(lambda: page.find_all('[data-testid="filter-more"]'), what="the bar closed again")

    def test_2_long_names_stay_in_their_boxes(self):
        self.go("Dashboard", '[data-testid="entry-row"]')
        self.assert_long_name_cut("the Dashboard")
        self.assert_inside_window("the Dashboard")
        self.go("Analytics", '[data-testid="target-row"]')
        self.wait(lambda: self.page.find_all(".recharts-legend-item"), what="the distribution's legend")
        self.assert_long_name_cut("Analytics")
        self.assert_inside_window("Analytics")
        self.go("Email Tracker", '[data-testid="client-batch"]')
        self.assert_long_name_cut("the Email Tracker")
        self.assert_inside_window("the Email Tracker")
        self.app.visit_settings("Clients")
        self.wait(lambda: len(self.page.find_all('[data-testid="client-row"]')) == 150, what="150 client rows")
        self.assert_long_name_cut("Settings")
        self.assert_inside_window("Settings")



class SmallScreen(World):
    """A 1600 x 1000 screen at twice the scale: the window fits 800 x 500 logical pixels, less its frame."""
    extra_env = {"GDK_SCALE": "2"}

    @classmethod
    def make_screen(cls):
        return Screen("1600x1000")

    def test_3_small_window_keeps_every_control_in_reach(self):
        page = self.page
        size = self.wait(lambda: (lambda s: s if 0 < s[0] <= 800 and 0 < s[1] <= 500 else None)(
            page.execute("return [window.innerWidth, window.innerHeight];")), what="the window within 800 x 500")
        self.assertGreater(size[0] * size[1], 700 * 400, size)

        self.go("Dashboard", '[data-testid="day-card"]')
        self.assert_inside_window("the Dashboard in the small window")
        # Quick Log open with its 150 clients: the panel's last client and the week below it are in reach.
        self.button("Quick Log").click()
        self.wait(lambda: page.find_all('[data-testid="quick-log-clients"] button'), what="the quick-log panel")
        self.assert_inside_window("the Dashboard with Quick Log open in the small window")
        choices = page.find_all('[data-testid="quick-log-clients"] button')
        self.assertEqual(len(choices), 150)
        self.reach(choices[-1], "the quick-log panel's last client")
        cards = page.find_all('[data-testid="day-card"]')
        last = cards[-1]
        header = webdriver.Element(page, page.execute("return arguments[0].querySelector('button');", last)
                                   [webdriver.ELEMENT_KEY])
        self.reach(header, "the last day card's header")
        header.click()
        self.wait(lambda: "logging here" in last.text, what="the last day chosen to log to")
        # The calendar column: its last suggestion's button, below the fold of the column.
        self.wait(lambda: len(page.find_all('[data-testid="calendar-suggestion"]')) == len(CALENDAR),
                  what="the calendar suggestions")
        log = page.find_all('[data-testid="calendar-suggestion"] button.w-full')[-1]
        self.reach(log, "the last suggestion's button")
        log.click()
        self.wait(lambda: len(page.find_all('[data-testid="calendar-suggestion"]')) == len(CALENDAR) - 1,
                  what="the suggestion logged")
        self.reach(self.el('button[aria-label="Refresh suggestions"]'), "the calendar's refresh button")

        self.go("Analytics", '[data-testid="target-row"]')
        self.assert_inside_window("Analytics in the small window")
        self.reach(page.find_all('[data-testid="target-row"]')[-1], "the last target row")
        self.reach(page.find_all(".recharts-legend-item")[-1], "the distribution's legend")

        self.go("Email Tracker", '[data-testid="client-batch"]')
        self.assert_inside_window("the Email Tracker in the small window")

        self.app.visit_settings("Clients")
        self.wait(lambda: len(page.find_all('[data-testid="client-row"]')) == 150, what="150 client rows")
        self.assert_inside_window("Settings in the small window")
        rows = page.find_all('[data-testid="client-row"]')
        for row in rows:
            for label in ("Edit", "Delete"):
                found = page.execute(f"return arguments[0].querySelector('button[aria-label=\"{label}\"]');", row)
                self.assertIsNotNone(found, f"a {label} button on every client row")
                self.reach(webdriver.Element(page, found[webdriver.ELEMENT_KEY]), f"a client's {label} button")
        # The last client's buttons open their dialogs.
        edit = page.execute("return arguments[0].querySelector('button[aria-label=\"Edit\"]');", rows[-1])
        edit = webdriver.Element(page, edit[webdriver.ELEMENT_KEY])
        self.reach(edit, "the last client's Edit button")
        edit.click()
        editor = '[role="dialog"][aria-label^="Edit "]'
        self.wait(lambda: page.find_all(editor), what="the client's editor")
        self.reach(self.button("Save", editor), "the editor's Save")
        page.keys(webdriver.ESCAPE)
        self.wait(lambda: not page.find_all('[role="dialog"]'), what="the editor closed")
        add = self.button("Add Client")
        self.reach(add, "Add Client")
        add.click()
        form = '[role="dialog"][aria-label="New Client"]'
        self.wait(lambda: page.find_all(form), what="the new client form")
        # The form is taller than the window: its first field and its buttons are both in reach.
        self.reach(page.find(form + " input"), "the form's first field")
        cancel = self.button("Cancel", form)
        self.reach(cancel, "the form's Cancel")
        cancel.click()
        self.wait(lambda: not page.find_all('[role="dialog"]'), what="the form closed")


if __name__ == "__main__":
    unittest.main(verbosity=2)
