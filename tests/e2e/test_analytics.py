"""The Analytics page in the real program: target rows from the host's own
progress report, the trend's Monday labels from the real today, the donut's
colours in the host's order, and the charting library kept out of the
Dashboard's first scripts. One program start on a fresh database; the data
are written through the host's commands."""

import datetime
import unittest

import harness

PALETTE = ["#2dd4bf", "#6366f1", "#f59e0b", "#ec4899", "#10b981", "#f97316", "#8b5cf6", "#06b6d4"]
CHART_MARKER = "recharts-wrapper"  # a class name only the charting library's code carries

# The document's own script files, each with whether its text carries the marker.
FIRST_SCRIPTS_JS = """
var marker = arguments[0], done = arguments[arguments.length - 1];
var urls = Array.prototype.filter.call(document.scripts, function (s) { return s.src; })
  .map(function (s) { return s.src; });
Promise.all(urls.map(function (u) {
  return fetch(u).then(function (r) { return r.text(); }).then(function (t) { return [u, t.indexOf(marker) >= 0]; });
})).then(done, function (e) { done(String(e)); });
"""

# How many of the code modules the document has loaded so far carry the marker (the
# module loader keeps every loaded chunk in its list, also those loaded after navigation).
LOADED_MODULES_JS = """
var marker = arguments[0], chunks = self.webpackChunk_N_E || [], total = 0, marked = 0;
chunks.forEach(function (c) {
  Object.keys(c[1] || {}).forEach(function (id) {
    total++;
    if (String(c[1][id]).indexOf(marker) >= 0) marked++;
  });
});
return [total, marked];
"""

# Watches every change of the page from now on and counts the moments at which the
# trend's line is still being drawn in (a dash shorter than the line), and those of
# them that already show dots.
WATCH_LINE_JS = """
var seen = window.__lineWatch = {drawing: 0, drawingWithDots: 0};
new MutationObserver(function () {
  var curve = document.querySelector(".recharts-line-curve");
  var dash = curve && (curve.getAttribute("stroke-dasharray") || "").match(/[0-9.]+/g);
  if (!dash || Number(dash[0]) >= Number(dash[1])) return;
  seen.drawing++;
  if (document.querySelector(".recharts-line-dot")) seen.drawingWithDots++;
}).observe(document.body, {subtree: true, childList: true, attributes: true});
"""

ROWS_JS = """
return Array.prototype.map.call(document.querySelectorAll('[data-testid="target-row"]'), function (row) {
  var track = row.querySelector('[data-testid="target-track"]');
  var fill = row.querySelector('[data-testid="target-fill"]');
  var spans = row.querySelectorAll("span");
  return {name: spans[1].textContent, pill: !!Array.prototype.find.call(spans, function (s) {
            return s.textContent === "Over target"; }),
          hours: spans[spans.length - 1].textContent, caption: row.querySelector("p").textContent,
          fill: Math.round(1000 * fill.getBoundingClientRect().width / track.getBoundingClientRect().width) / 1000,
          color: getComputedStyle(fill).backgroundColor};
});
"""


# The donut's geometry: the ring's box (the sectors' union), the chart's drawing
# surface that clips it, the whole chart box, the top of each legend line and of the legend;
# null until the ring has swept in to its full 150 px.
DONUT_JS = """
var box = document.querySelector('[data-testid="donut-box"]');
var ring = box && box.querySelector(".recharts-pie");
var surface = ring && ring.ownerSVGElement;
var items = box ? box.querySelectorAll(".recharts-legend-item") : [];
if (!ring || !surface || !items.length) return null;
var rect = function (e) { var r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
var r = rect(ring);
if (r[2] - r[0] < 149 || r[3] - r[1] < 149) return null;
var lines = [];
Array.prototype.forEach.call(items, function (i) {
  var top = Math.round(i.getBoundingClientRect().top);
  if (lines.indexOf(top) < 0) lines.push(top);
});
return {ring: r, surface: rect(surface), box: rect(box), lines: lines.sort(function (a, b) { return a - b; }),
        legend_top: items[0].parentElement.getBoundingClientRect().top};
"""


def rgb(hex_colour):
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    return f"rgb({r}, {g}, {b})"


class Analytics(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session()
        cls.folders = harness.Folders()
        cls.app = harness.App.start(cls.folders, cls.session)
        cls.week_start = cls.shown_week_start()
        cls.seed()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.session.stop()
        cls.folders.cleanup()

    @classmethod
    def shown_week_start(cls):
        """The Sunday the store shows, once its first load has read the week."""
        return harness.wait_for_engine(
            lambda: cls.app.page.execute(harness.STORE_JS + "var w = store && store.getState().weekView;"
                                                    "return w ? w.week_start : null;"),
            what="the store's first load")

    def open_analytics(self):
        page = self.app.page
        if page.url().endswith("/analytics/"):
            return
        page.find('nav button[aria-label="Analytics"]').click()
        page.wait_for(lambda: page.url().endswith("/analytics/"), what="the Analytics route")
        harness.wait_for_engine(lambda: page.find_all('[data-testid="target-row"]'), what="the target rows")

    def test_1_the_dashboard_loads_no_chart_code_and_analytics_does(self):
        page = self.app.page
        first = page.execute_async(FIRST_SCRIPTS_JS, CHART_MARKER)
        self.assertIsInstance(first, list, first)
        self.assertGreater(len(first), 3)
        self.assertEqual([u for u, has in first if has], [])
        total, marked = page.execute(LOADED_MODULES_JS, CHART_MARKER)
        self.assertGreater(total, 10)
        self.assertEqual(marked, 0)

        self.open_analytics()
        total_after, marked_after = page.execute(LOADED_MODULES_JS, CHART_MARKER)
        self.assertGreater(total_after, total)
        self.assertGreaterEqual(marked_after, 1)
        header = page.execute("var h = document.querySelector('main header');"
                              "return [h.getAttribute('data-drag-region'), h.textContent];")
        self.assertEqual(header, ["true", "AnalyticsWeekly Performance"])

    @classmethod
    def seed(cls):
        """Six clients, their hours logged on the shown week's Tuesday; their ids and display colours."""
        sunday = datetime.date.fromisoformat(cls.week_start)
        if sunday.weekday() != 6:
            raise AssertionError(f"the shown week starts on {sunday}, not a Sunday")
        day = (sunday + datetime.timedelta(days=2)).isoformat()
        # name, colour, weekly target, hours logged in the shown week
        clients = [("Atoll", None, 10, None), ("Bay", "#10b981", 4, 4), ("Cove", None, 10, 10.04),
                   ("Dune", "#ec4899", 2, 5), ("Esker", "#f97316", 5, -2), ("Fjord", None, 0, 3)]
        cls.ids = {}
        for name, colour, target, hours in clients:
            c = cls.app.value("create_client", {"data": {"name": name, "nicknames": [], "weekly_target": target,
                                                    "sf_url": None, "domain_match": None, "color": colour}})
            cls.ids[name] = (c["id"], colour or PALETTE[c["id"] % 8])
            if hours is not None:
                cls.app.value("create_log", {"data": {"client_id": c["id"], "preset_id": None, "date": day,
                                                 "hours": hours, "notes": ""}})

    def test_2_target_rows_from_0_to_250_per_cent_negative_and_without_target(self):
        page = self.app.page
        self.open_analytics()
        amber = rgb("#f59e0b")

        def row(name, pill, hours, caption, fill):
            return {"name": name, "pill": pill, "hours": hours, "caption": caption, "fill": fill,
                    "color": amber if pill else rgb(self.ids[name][1])}
        expected = [
            row("Dune", True, "5h / 2h", "250% of weekly target", 1),
            row("Cove", True, "10.04h / 10h", "100% of weekly target", 1),
            row("Bay", False, "4h / 4h", "100% of weekly target", 1),
            row("Atoll", False, "0h / 10h", "0% of weekly target", 0),
            row("Fjord", False, "3h / 0h", "0% of weekly target", 0),
            # Negative hours: an empty bar, not a full one.
            row("Esker", False, "-2h / 5h", "-40% of weekly target", 0),
        ]
        # The bars grow in over about a second.
        rows = page.wait_for(lambda: (lambda r: r if r == expected else None)(page.execute(ROWS_JS)),
                             timeout=10, what="the target rows at their final widths")
        self.assertEqual(rows, expected)

    def test_3_the_trend_is_labelled_with_the_four_mondays_up_to_today(self):
        page = self.app.page
        self.open_analytics()
        today = datetime.date.today()
        monday = today - datetime.timedelta(days=today.weekday())
        mondays = [monday - datetime.timedelta(weeks=k) for k in (3, 2, 1, 0)]
        expected = [f"{d:%b} {d.day}" for d in mondays]
        labels = page.wait_for(lambda: page.execute(
            "return Array.prototype.map.call(document.querySelectorAll("
            "'.recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-value'), function (t) {"
            " return t.textContent; });") or None, what="the trend's labels")
        self.assertEqual(labels, expected)
        self.assertEqual(len(page.find_all(".recharts-line-curve")), 1)

    def test_4_the_donut_takes_the_hosts_colours_in_its_order(self):
        page = self.app.page
        self.open_analytics()
        slices = self.app.value("get_hours_distribution", {"weekStart": self.week_start})
        self.assertEqual([s["name"] for s in slices], ["Cove", "Dune", "Bay", "Fjord", "Esker"])
        self.assertEqual([s["color"] for s in slices], PALETTE[:5])
        drawn = page.wait_for(lambda: page.execute(
            "var q = function (css, f) { return Array.prototype.map.call(document.querySelectorAll(css), f); };"
            "var s = q('.recharts-pie-sector path', function (p) { return p.getAttribute('fill'); });"
            "return s.length ? {sectors: s, legend: q('.recharts-legend-item', function (l) {"
            " return [l.querySelector('path').getAttribute('fill'), l.textContent]; })} : null;"),
            timeout=10, what="the donut")
        # Esker's negative share takes no room on the ring but keeps its place in the legend.
        self.assertEqual(drawn["sectors"], PALETTE[:4])
        self.assertEqual(drawn["legend"], [[s["color"], s["name"]] for s in slices])


    def test_5_the_trends_dots_wait_for_its_line(self):
        page = self.app.page
        page.find('nav button[aria-label="Dashboard"]').click()
        page.wait_for(lambda: not page.url().endswith("/analytics/"), what="the Dashboard")
        page.execute(WATCH_LINE_JS)
        self.open_analytics()
        page.wait_for(lambda: len(page.find_all(".recharts-line-dot")) == 4
                      and page.execute("return window.__lineWatch.drawing;") > 0, what="the trend's four dots")
        seen = page.execute("return window.__lineWatch;")
        self.assertEqual(seen["drawingWithDots"], 0, seen)


    def test_6_a_legend_on_two_lines_leaves_the_donut_whole(self):
        page = self.app.page
        day = (datetime.date.fromisoformat(self.week_start) + datetime.timedelta(days=3)).isoformat()
        for name in ("Quarterly planning and review", "Onboarding the new colleagues", "Internal tooling upkeep"):
            p = self.app.value("create_preset", {"data": {"name": name, "default_duration": 1, "default_note": "",
                                                          "auto_submit": False}})
            self.app.value("create_log", {"data": {"client_id": None, "preset_id": p["id"], "date": day,
                                                   "hours": 1, "notes": ""}})
        page.find('nav button[aria-label="Dashboard"]').click()
        page.wait_for(lambda: not page.url().endswith("/analytics/"), what="the Dashboard")
        self.open_analytics()
        # Once the sectors have swept in, the ring's box is its full 150 px circle.
        shape = page.wait_for(lambda: page.execute(DONUT_JS), timeout=10, what="the whole ring")
        self.assertGreaterEqual(len(shape["lines"]), 2, shape)
        line = shape["lines"][1] - shape["lines"][0]
        self.assertAlmostEqual(shape["box"][3] - shape["box"][1], 192 + (len(shape["lines"]) - 1) * line, delta=1,
                               msg=shape)
        left, top, right, bottom = shape["ring"]
        for outer in (shape["surface"], shape["box"]):
            self.assertTrue(outer[0] <= left and outer[1] <= top and right <= outer[2] and bottom <= outer[3], shape)
        self.assertLessEqual(shape["surface"][3], shape["legend_top"] + 0.5, shape)


if __name__ == "__main__":
    unittest.main(verbosity=2)
