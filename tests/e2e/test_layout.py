"""The pages' layout in the real program with 150 clients, one of them with a
300-character name: the week in sight under the filter bar in the default
window, long names cut inside their boxes, and every control reachable in a
window of 800 x 500 logical pixels (a 1600 x 1000 screen at twice the scale).
The stand-in PowerShell (tests/fixtures/powershell) plays appointments and
sent mail for the long-named client. One program start serves each window."""

import datetime
import json
import os
import sqlite3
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
return {hit: !!hit && (e === hit || e.contains(hit)), clipped: clipped, x: x, y: y,
        at: hit ? hit.tagName.toLowerCase() + " " + (hit.textContent || "").trim().slice(0, 30) : null};
"""


# Every shown button whose text does not fit it (wider than its box, or
# drawn past it), but for the long name, which is cut on purpose; whether
# "This Week" keeps to one line; the boxes of the week arrow and the title.
FIT_JS = """
var long = arguments[0], misfits = [];
var buttons = document.querySelectorAll("button");
for (var i = 0; i < buttons.length; i++) {
  var b = buttons[i], st = getComputedStyle(b), r = b.getBoundingClientRect();
  if (st.visibility === "hidden" || r.width === 0 || r.height === 0 || b.closest("[hidden]")) continue;
  if (b.textContent.indexOf(long.slice(0, 60)) >= 0 || !b.textContent.trim()) continue;
  var inner = b.querySelectorAll("*"), over = b.scrollWidth > b.clientWidth;
  for (var j = 0; j < inner.length && !over; j++) {
    // Text drawn in at most a pixel is for a screen reader only: no label of the eye's to fit.
    var q = inner[j].getBoundingClientRect();
    if (q.width <= 1 && q.height <= 1) continue;
    over = inner[j].scrollWidth > inner[j].clientWidth + 0.5;
  }
  if (over) misfits.push(b.textContent.trim().slice(0, 30) + " " + b.scrollWidth + ">" + b.clientWidth);
}
function box(e) { var r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; }
var thisWeek = Array.prototype.filter.call(buttons, function (b) { return b.textContent.trim() === "This Week"; })[0];
var lines = null;
if (thisWeek) {
  var range = document.createRange();
  range.selectNodeContents(thisWeek);
  lines = new Set(Array.prototype.map.call(range.getClientRects(), function (q) { return Math.round(q.top); })).size;
}
var title = document.querySelector("header h1");
var arrow = document.querySelector('button[aria-label="Previous week"]');
return {misfits: misfits.slice(0, 12), this_week_lines: lines, title: title && box(title), arrow: arrow && box(arrow),
        sidebar: !!document.querySelector('[data-testid="outlook-sidebar"]')};
"""

# Where the chip reading arguments[0] stands: "seen" when drawn inside the bar where the pointer hits it.
CHIP_SEEN_JS = """
var name = arguments[0], bar = document.querySelector('[data-testid="filter-chips"]');
var chip = Array.prototype.filter.call(bar.querySelectorAll("button"), function (b) {
  return b.textContent.trim() === name;
})[0];
if (!chip) return "no chip";
if (getComputedStyle(chip).visibility === "hidden" || chip.getAttribute("aria-hidden") === "true") return "hidden";
chip.scrollIntoView({block: "center"});
var r = chip.getBoundingClientRect(), c = bar.getBoundingClientRect();
if (r.left < c.left - 0.5 || r.right > c.right + 0.5 || r.top < c.top - 0.5 || r.bottom > c.bottom + 0.5)
  return "outside the bar";
var hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
return hit && chip.contains(hit) ? "seen" : "covered";
"""


# The prompt's page in a frame of the prompt window's size (320 x 230) over the
# main page, its bridge the main page's, but for its queue, which holds
# arguments[0]. The frame's page is handed that bridge as soon as its window
# is made, long before its scripts have loaded and first call the host.
PROMPT_FRAME_JS = """
var emails = arguments[0], host = window.__BILLOWMERE__;
var old = document.querySelector('iframe[data-e2e="prompt"]');
if (old) old.remove();
var bridge = {
  invoke: function (cmd, args) {
    return cmd === "get_pending_emails" ? Promise.resolve(emails) : host.invoke(cmd, args);
  },
  listen: function (event, handler) { return host.listen(event, handler); }
};
var frame = document.createElement("iframe");
frame.setAttribute("data-e2e", "prompt");
frame.style.cssText = "position:fixed;left:0;top:0;width:320px;height:230px;border:0;z-index:10000";
document.body.appendChild(frame);
var handOver = setInterval(function () {
  var w = frame.contentWindow;
  if (!w) return clearInterval(handOver);
  if (w.location.pathname !== "/popup/") return;
  if (!w.__BILLOWMERE__) w.__BILLOWMERE__ = bridge;
  if (w.document.readyState === "complete") clearInterval(handOver);
}, 1);
frame.src = "/popup/";
"""

# In the prompt's frame: the first toast's box once it is opaque, and the boxes of the buttons beside it.
PROMPT_BOXES_JS = """
var d = document.querySelector('iframe[data-e2e="prompt"]').contentDocument;
function box(e) { var r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; }
var toast = d.querySelector('[data-testid="toast-stack"] > div');
if (!toast || getComputedStyle(toast).opacity !== "1") return null;
return {toast: box(toast), text: toast.textContent,
        controls: Array.prototype.filter.call(d.querySelectorAll("button"), function (b) {
          return !toast.contains(b);
        }).map(function (b) { return [b.getAttribute("aria-label") || b.textContent.trim(), box(b)]; })};
"""


def overlap(a, b):
    """Whether two boxes [left, top, right, bottom] share any area."""
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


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

    def column_open(self):
        """Waits for the calendar column to stand open: while it opens, the page's controls move."""
        self.wait(lambda: self.page.execute(
            "var c = document.querySelector('[data-testid=outlook-sidebar]');"
            " return !!c && c.getBoundingClientRect().width === 280 && getComputedStyle(c).opacity === '1';"),
            what="the calendar column open")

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


    def test_2a_quick_log_keeps_its_three_columns_where_their_labels_fit(self):
        page = self.page
        self.go("Dashboard", '[data-testid="day-card"]')
        self.column_open()
        self.button("Quick Log").click()
        self.addCleanup(lambda: self.button("Quick Log").click())
        self.wait(lambda: page.find_all('[data-testid="quick-log-clients"] button'), what="the quick-log panel")
        tops = self.still(
            "var clients = document.querySelector('[data-testid=quick-log-clients]');"
            "var hour = Array.prototype.filter.call(document.querySelectorAll('[data-testid=quick-log] button'),"
            " function (b) { return b.textContent.trim() === '4 Hour'; })[0];"
            "var notes = document.querySelector('input[aria-label=\"Quick log notes\"]');"
            "return [clients, hour.parentElement, notes].map(function (e) { return Math.round(e.getBoundingClientRect().top); });",
            what="the quick-log panel to settle")
        self.assertEqual(len(set(tops)), 1, f"the columns side by side: {tops}")
        self.assertEqual(self.still(FIT_JS, LONG, what="the Dashboard to settle")["misfits"], [])

    def test_2b_the_prompts_failure_toast_hides_none_of_its_controls(self):
        page = self.page
        self.go("Dashboard", '[data-testid="day-card"]')
        db = sqlite3.connect(self.folders.database, timeout=10)
        self.addCleanup(db.close)
        with db:
            db.execute("CREATE TRIGGER refuse_insert BEFORE INSERT ON logs"
                       " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")

        def allow():
            with db:
                db.execute("DROP TRIGGER IF EXISTS refuse_insert")
        self.addCleanup(allow)
        self.addCleanup(page.execute, "var f = document.querySelector('iframe[data-e2e=\"prompt\"]'); f && f.remove();")
        page.execute(PROMPT_FRAME_JS, [{"id": "c-prompt", "subject": "Harbour mail to log",
                                        "matched_client_id": self.ids["Client 001"],
                                        "matched_client_name": "Client 001", "sent_on": at(TODAY, 9, 0)}])
        press = ("var label = arguments[0], d = document.querySelector('iframe[data-e2e=\"prompt\"]').contentDocument;"
                 "var b = Array.prototype.filter.call(d.querySelectorAll('button'), function (e) {"
                 " return e.textContent.trim() === label && !e.disabled; })[0];"
                 "if (b) b.click(); return !!b;")
        self.wait(lambda: page.execute(press, "15m"), what="the prompt's e-mail and its 15m")
        self.wait(lambda: page.execute(press, "Log 15m for Client 001"), what="the prompt's log button")
        shown = self.page.when_still(lambda: page.execute(PROMPT_BOXES_JS), what="the refusal's toast", timeout=30)
        self.assertIn("database or disk is full", shown["text"])
        self.assertTrue(any(label == "Log 15m for Client 001" for label, _ in shown["controls"]), shown)
        for label, box in shown["controls"]:
            self.assertFalse(overlap(shown["toast"], box), f"the toast {shown['toast']} lies over {label!r} {box}")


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

    def small_window(self):
        return self.wait(lambda: (lambda s: s if 0 < s[0] <= 800 and 0 < s[1] <= 500 else None)(
            self.page.execute("return [window.innerWidth, window.innerHeight];")), what="the window within 800 x 500")

    def test_4_every_label_fits_its_control_beside_the_calendar_column(self):
        page = self.page
        self.small_window()
        self.go("Dashboard", '[data-testid="day-card"]')
        self.column_open()
        # Back to this week whatever happens: the next checks read this week's rows.
        self.addCleanup(page.execute, STORE + "store.setState({currentWeekStart: new Date(arguments[0], arguments[1],"
                        " arguments[2])}); store.getState().refreshWeek();", WEEK.year, WEEK.month - 1, WEEK.day)
        self.button("Quick Log").click()
        self.wait(lambda: page.find_all('[data-testid="quick-log-clients"] button'), what="the quick-log panel")
        self.el('button[aria-label="Previous week"]').click()
        self.wait(lambda: page.execute(FIT_JS, LONG)["this_week_lines"] is not None, what="the This Week button")
        found = self.still(FIT_JS, LONG, what="the Dashboard to settle")
        self.assertTrue(found["sidebar"])
        self.assertEqual(found["misfits"], [], "buttons whose text spills or is cut")
        self.assertEqual(found["this_week_lines"], 1)
        self.assertFalse(overlap(found["arrow"], found["title"]), f"the arrow {found['arrow']} over {found['title']}")
        self.button("This Week").click()
        self.wait(lambda: page.execute(FIT_JS, LONG)["this_week_lines"] is None, what="this week again")
        for label, ready in (("Analytics", '[data-testid="target-row"]'), ("Email Tracker", '[data-testid="client-batch"]')):
            self.go(label, ready)
            found = self.still(FIT_JS, LONG, what=f"{label} to settle")
            self.assertEqual(found["misfits"], [], f"{label}: buttons whose text spills or is cut")

    def test_5_a_chip_chosen_in_the_opened_list_stays_in_sight_once_the_bar_folds(self):
        page = self.page
        self.small_window()
        self.go("Dashboard", '[data-testid="day-card"]')
        self.column_open()
        every_row = sorted(self.rows())
        more = self.el('[data-testid="filter-more"]')
        self.reach(more, "the bar's opener")
        more.click()
        self.wait(lambda: "less" in self.page.execute(
            "return Array.prototype.map.call(document.querySelectorAll('[data-testid=\"filter-bar\"] button'),"
            " function (b) { return b.textContent.trim(); });"), what="the bar opened")
        chip = self.button("Client 149", '[data-testid="filter-bar"]')
        self.reach(chip, "the last client's chip")
        chip.click()
        self.wait(lambda: self.rows() == ["Client 149"], what="Client 149's row alone")
        less = self.button("less", '[data-testid="filter-bar"]')
        self.reach(less, "less")
        less.click()
        self.wait(lambda: page.find_all('[data-testid="filter-more"]'), what="the bar folded")
        self.assertEqual(self.still(CHIP_SEEN_JS, "Client 149", what="the folded bar"), "seen")
        self.assertEqual(self.rows(), ["Client 149"])
        clear = self.button("clear", '[data-testid="filter-bar"]')
        self.reach(clear, "clear")
        clear.click()
        self.wait(lambda: sorted(self.rows()) == every_row, what="every row again")

    def test_6_a_long_toast_shows_its_whole_text(self):
        page = self.page
        self.small_window()
        self.go("Dashboard", '[data-testid="day-card"]')
        message = " ".join(f"part{i}" for i in range(100))
        page.execute(STORE + "store.getState().addToast({message: arguments[0], duration: 60000, id: 'long'});",
                     message)
        self.addCleanup(page.execute, STORE + "store.setState({toasts: []});")
        shown = self.still(
            "var m = arguments[0], p = Array.prototype.filter.call("
            " document.querySelectorAll('[data-testid=\"toast-stack\"] p'), function (e) { return e.textContent === m; })[0];"
            "if (!p) return null; var r = p.getBoundingClientRect();"
            "return {clipped: p.scrollHeight > p.clientHeight + 1, top: r.top, bottom: r.bottom, h: window.innerHeight,"
            " lines: Math.round(r.height / parseFloat(getComputedStyle(p).lineHeight))};",
            message, what="the long toast")
        self.assertIsNotNone(shown)
        self.assertFalse(shown["clipped"], shown)
        self.assertGreater(shown["lines"], 3, shown)
        self.assertGreaterEqual(shown["top"], 0, shown)
        self.assertLessEqual(shown["bottom"], shown["h"], shown)


if __name__ == "__main__":
    unittest.main(verbosity=2)
