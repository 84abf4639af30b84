"""What leaves the screen in the real program: a dialog, a form window and a
folding form hold the pointer until they are gone, the keys pressed while they
leave reach the page, and an animation the pages let go of still plays when it
is played again.

The engine hit-tests through an inert element, so each frame of a fade is
looked at: the element at a button's place and at the window's edges. One
program start serves the suite; each test begins on a freshly loaded page."""

import datetime
import json
import unittest

import harness
import webdriver
from webdriver import CONTROL, ESCAPE

ORIGIN = "billowmere://localhost"

# Looks, on every frame until the watched element is gone, at the element at
# each point while the watched one is inert (leaving). A hit is "shield" (the
# layer a leaving block leaves over its place) or the page's element named by
# its tag and the labels of its ancestors.
PROBE_JS = """
var watched = arguments[0], points = arguments[1];
var probe = window.__bmProbe = {leaving: [], done: false};
function what(e) {
  if (!e) return 'nothing';
  if (e.getAttribute('data-testid') === 'leaving-shield') return 'shield';
  var names = [];
  for (var n = e; n && n !== document.documentElement; n = n.parentElement) {
    var name = n.getAttribute('data-testid') || n.getAttribute('aria-label') || n.getAttribute('title');
    if (name) names.push(name);
  }
  return e.tagName.toLowerCase() + (names.length ? ' in ' + names.join(' < ') : '');
}
var start = performance.now();
function frame() {
  if (!watched.isConnected || performance.now() - start > 10000) { probe.done = true; return; }
  if (watched.hasAttribute('inert')) {
    probe.leaving.push(points.map(function (p) { return what(document.elementFromPoint(p[0], p[1])); }));
  }
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
"""

# The middle of the button under a selector whose text is the given one, once it stands still.
BUTTON_JS = """
var scope = arguments[0], label = arguments[1];
var found = Array.prototype.filter.call(document.querySelectorAll(scope + ' button'), function (b) {
  return b.textContent.trim() === label;
});
if (found.length !== 1) return null;
var r = found[0].getBoundingClientRect();
return {element: found[0], x: r.left + r.width / 2, y: r.top + r.height / 2};
"""

# The window's corners and the middles of its edges.
EDGES_JS = """
var w = innerWidth, h = innerHeight;
return [[1, 1], [w / 2, 1], [w - 2, 1], [1, h / 2], [w - 2, h / 2], [1, h - 2], [w / 2, h - 2], [w - 2, h - 2]];
"""

SESSION = None


def setUpModule():
    global SESSION
    SESSION = harness.Session()


def tearDownModule():
    SESSION.stop()


class Overlays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folders = harness.Folders()
        cls.app = harness.App.start(cls.folders, SESSION)
        cls.page = cls.app.page
        cls.app.wait_for_store()
        cls.acme = cls.app.value("create_client", {"data": {
            "name": "Acme Corp", "nicknames": [], "weekly_target": 10, "sf_url": None, "domain_match": None,
            "color": None}})["id"]
        today = datetime.date.today()
        cls.today = today
        cls.week_start = today - datetime.timedelta(days=(today.weekday() + 1) % 7)
        # A row on every day: the cards fill the window under the dialogs.
        for i in range(7):
            day = cls.week_start + datetime.timedelta(days=i)
            cls.app.value("create_log", {"data": {"client_id": cls.acme, "preset_id": None, "date": day.isoformat(),
                                                  "hours": 1, "notes": "stay"}})
        for content in ("Client call", "Weekly sync meeting", "Documentation update"):
            cls.app.value("create_template", {"data": {"content": content, "shortcode": None}})

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.folders.cleanup()

    # ---- helpers ----

    def dashboard(self):
        """A freshly loaded Dashboard with its week shown and its calendar column open."""
        page = self.page
        page.get(ORIGIN + "/")
        harness.wait_for_engine(lambda: page.execute(
            harness.STORE_JS + "return !!store && !store.getState().isLoading && !!store.getState().weekView;")
            and len(page.find_all('[data-testid="entry-row"]')) == 7, what="the Dashboard with its rows")
        harness.wait_for_engine(lambda: page.execute(
            "var c = document.querySelector('[data-testid=outlook-sidebar]');"
            " return !!c && c.getBoundingClientRect().width === 280 && getComputedStyle(c).opacity === '1';"),
            what="the calendar column open")

    def week(self):
        week = self.app.value("get_week_view", {"weekStart": self.week_start.isoformat()})
        return [(d["date"], e["total_hours"]) for d in week["days"] for e in d["entries"]]

    def log_to_day(self):
        return self.page.execute(harness.STORE_JS + "return store.getState().logDate;")

    def open_delete_dialog(self):
        page = self.page
        row = page.find(f'[data-testid="day-card"][data-date="{self.today.isoformat()}"] [data-testid="entry-row"]')
        page.hover(row)
        page.find(f'[data-testid="day-card"][data-date="{self.today.isoformat()}"] '
                  '[data-testid="entry-row"] button[title="Delete all entries"]').click()
        harness.assert_covers_window(self, harness.dialog_cover(page, "confirm-backdrop"))

    def button(self, scope, label):
        """(element, x, y) of the one button under scope that reads label, once it stands still."""
        found = self.page.when_still(lambda: self.page.execute(BUTTON_JS, scope, label),
                                     what=f"{label!r} to stand still")
        return webdriver.Element(self.page, found["element"][webdriver.ELEMENT_KEY]), found["x"], found["y"]

    def watch_leaving(self, element, points):
        self.page.execute(PROBE_JS, element, points)

    def leaving_frames(self):
        self.page.wait_for(lambda: self.page.execute("return window.__bmProbe.done"), what="the block to be gone")
        return self.page.execute("return window.__bmProbe.leaving")

    def assert_only_the_shield_was_hit(self, frames):
        self.assertGreaterEqual(len(frames), 3, "too few frames of the fade were seen")
        hits = sorted({hit for frame in frames for hit in frame})
        self.assertEqual(hits, ["shield"], json.dumps(frames, indent=1))

    def active(self):
        """The focused element's label, title or text; "body" for the document's body."""
        return self.page.execute(
            "var a = document.activeElement; if (!a || a === document.body) return 'body';"
            " return a.getAttribute('aria-label') || a.getAttribute('title') || a.textContent.trim();")

    # ---- the pointer ----

    def test_1_a_delete_dialog_closed_by_cancel_holds_the_pointer_on_every_frame_of_its_fade(self):
        self.dashboard()
        before, day = self.week(), self.log_to_day()
        self.open_delete_dialog()
        backdrop = self.page.find('[data-testid="confirm-backdrop"]')
        _, x, y = self.button('[role="dialog"]', "Cancel")
        self.watch_leaving(backdrop, [[x, y]] + self.page.execute(EDGES_JS))
        self.page.click_at(x, y)
        self.assert_only_the_shield_was_hit(self.leaving_frames())
        self.assertEqual(self.page.find_all('[data-testid="leaving-shield"]'), [])
        self.assertEqual((self.week(), self.log_to_day()), (before, day))
        # The focus went back to the button that opened it, not to the body.
        self.assertEqual(self.active(), "Delete all entries")

    def test_2_a_form_window_closed_by_cancel_holds_the_pointer_on_every_frame_of_its_fade(self):
        self.app.visit_settings("Clients")
        _, ax, ay = self.button("main", "Add Client")
        self.page.click_at(ax, ay)
        harness.assert_covers_window(self, harness.dialog_cover(self.page, "modal-backdrop"))
        backdrop = self.page.find('[data-testid="modal-backdrop"]')
        _, x, y = self.button('[role="dialog"]', "Cancel")
        self.watch_leaving(backdrop, [[x, y], [ax, ay]] + self.page.execute(EDGES_JS))
        self.page.click_at(x, y)
        self.assert_only_the_shield_was_hit(self.leaving_frames())
        self.assertEqual([c["name"] for c in self.app.value("get_clients")], ["Acme Corp"])
        self.assertEqual(self.active(), "Add Client")

    def test_3_the_template_form_folding_after_add_holds_the_pointer_where_it_stood(self):
        self.app.visit_settings("Note Templates")
        self.page.wait_for(lambda: len(self.page.find_all('[data-testid="template-row"]')) == 3,
                           what="the three templates")
        _, tx, ty = self.button("main", "Add Template")
        self.page.click_at(tx, ty)
        self.page.wait_for(lambda: self.page.execute("return document.activeElement.placeholder")
                           == "Documentation update", what="the form's text field")
        self.page.keys(*"Review")
        add, x, y = self.button("main", "Add")
        form = self.page.execute("return arguments[0].closest('.overflow-hidden')", add)
        form = webdriver.Element(self.page, form[webdriver.ELEMENT_KEY])
        box = form.rect()
        inside = [[box["x"] + 4, box["y"] + 4], [box["x"] + box["width"] - 4, box["y"] + box["height"] - 4]]
        self.watch_leaving(form, [[x, y]] + inside)
        self.page.click_at(x, y)
        self.assert_only_the_shield_was_hit(self.leaving_frames())
        self.assertEqual(self.active(), "Add Template")
        self.assertEqual(sorted(t["content"] for t in self.app.value("get_templates")),
                         ["Client call", "Documentation update", "Review", "Weekly sync meeting"])
        template = next(t for t in self.app.value("get_templates") if t["content"] == "Review")
        self.app.value("delete_template", {"id": template["id"]})

    def test_3b_quick_log_folding_holds_the_pointer_also_under_its_template_list_hanging_below_it(self):
        page = self.page
        self.dashboard()
        before, day = self.week(), self.log_to_day()
        _, qx, qy = self.button("main", "Quick Log")
        page.click_at(qx, qy)
        # The panel unfolds under the pointer: the click waits until the field stands still where it is drawn.
        settled = []
        page.wait_for(lambda: settled.append(page.execute(
            "var n = document.querySelector('input[aria-label=\"Quick log notes\"]'); if (!n) return null;"
            " var r = n.getBoundingClientRect();"
            " return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === n ?"
            " [r.x, r.y, r.width, r.height] : null;")) or (settled[-1] is not None and settled[-2:-1] == settled[-1:]),
            what="the unfolded panel at rest")
        page.find('input[aria-label="Quick log notes"]').click()
        page.keys("e")  # all three templates: the list reaches below the panel, over the day cards
        page.wait_for(lambda: len(page.find_all('[data-testid="quick-log-templates"] button')) == 3
                      and page.execute("return getComputedStyle(document.querySelector("
                                       "'[data-testid=quick-log-templates]')).opacity") == "1",
                      what="the template list drawn")
        panel = page.find('[data-testid="quick-log"]').rect()
        listed = page.find('[data-testid="quick-log-templates"]').rect()
        below = panel["y"] + panel["height"]
        self.assertGreater(listed["y"] + listed["height"], below + 10, "the list does not reach below the panel")
        points = [[listed["x"] + listed["width"] / 2, (below + listed["y"] + listed["height"]) / 2],
                  [listed["x"] + 4, listed["y"] + listed["height"] - 3]]
        self.assertEqual([page.execute("return document.elementFromPoint(arguments[0], arguments[1])"
                                       ".closest('[data-testid=quick-log-templates]') !== null", *p) for p in points],
                         [True, True])
        self.watch_leaving(page.find('[data-testid="quick-log"]'), points)
        _, qx, qy = self.button("main", "Quick Log")
        page.click_at(qx, qy)
        self.assert_only_the_shield_was_hit(self.leaving_frames())
        self.assertEqual(page.find_all('[data-testid="leaving-shield"]'), [])
        self.assertEqual((self.week(), self.log_to_day()), (before, day))

    # ---- the keys ----

    def test_4_ctrl_l_pressed_as_the_dialog_leaves_reaches_the_entry_bar(self):
        self.dashboard()
        self.open_delete_dialog()
        _, x, y = self.button('[role="dialog"]', "Cancel")
        # Each key as the page receives it: whether the dialog was leaving, and where the focus stood.
        self.page.execute(
            "window.__bmKeys = []; window.addEventListener('keydown', function (e) {"
            " var b = document.querySelector('[data-testid=confirm-backdrop]'), a = document.activeElement;"
            " window.__bmKeys.push([e.key, !!b && b.hasAttribute('inert'),"
            "  a === document.body ? 'body' : a.getAttribute('title') || a.textContent.trim()]); }, true);")
        # One input sequence: the keys follow the click by a tick, while the dialog fades.
        self.page.command("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "actions": [
                {"type": "pointerMove", "duration": 0, "x": int(x), "y": int(y), "origin": "viewport"},
                {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                {"type": "pause"}, {"type": "pause"}, {"type": "pause"}, {"type": "pause"}]},
            {"type": "key", "id": "keyboard", "actions": [
                {"type": "pause"}, {"type": "pause"}, {"type": "pause"},
                {"type": "keyDown", "value": CONTROL}, {"type": "keyDown", "value": "l"},
                {"type": "keyUp", "value": "l"}, {"type": "keyUp", "value": CONTROL}]}]})
        self.page.command("DELETE", "/actions")
        self.page.wait_for(lambda: not self.page.find_all('[data-testid="confirm-backdrop"]'), what="the dialog gone")
        # Back on the button that opened the dialog (the engine alone would leave it on the body).
        self.assertEqual(self.page.execute("return window.__bmKeys"),
                         [["Control", True, "Delete all entries"], ["l", True, "Delete all entries"]])
        self.assertEqual(self.active(), "Search clients or presets")

    def test_5_escape_pressed_while_the_prompts_email_fades_out_hides_the_window(self):
        page = self.page
        self.addCleanup(self.dashboard)
        page.get(ORIGIN + "/popup/")
        page.wait_for(lambda: page.execute("return document.readyState") == "complete", what="the prompt's page")
        emails = [{"id": f"conv-{i}", "subject": f"Menu tasting {i}", "matched_client_id": self.acme,
                   "matched_client_name": "Acme Corp", "sent_on": f"{self.today.isoformat()}T09:0{i}:00"}
                  for i in range(2)]
        page.execute(harness.PROMPT_QUEUE_JS, emails)

        def fetched():  # told again until the page listens: it subscribes once it has started
            self.app.value("plugin:event|emit", {"event": "fetch-pending-emails", "payload": None})
            return page.execute("return window.__bmSent").count("get_pending_emails") >= 1
        page.wait_for(fetched, interval=0.2, what="the prompt's fetch")
        # The first e-mail's block, marked; the page's keys are counted while it is drawn.
        page.wait_for(lambda: page.execute(
            "var b = document.querySelector('[data-testid=prompt-log]'); if (!b) return false;"
            " var block = b.parentElement.parentElement; block.setAttribute('data-e2e', 'first');"
            " window.__bmEscapes = 0; window.addEventListener('keydown', function (e) {"
            "  if (e.key === 'Escape' && block.isConnected) window.__bmEscapes++; }, true);"
            " return true;"), what="the first e-mail")
        self.button("", "15m")[0].click()
        _, x, y = self.button("", "Log 15m for Acme Corp")
        # One input sequence: the keys follow the click by a tick, while the e-mail fades.
        escapes = []
        for _ in range(3):
            escapes += [{"type": "keyDown", "value": ESCAPE}, {"type": "keyUp", "value": ESCAPE}]
        page.command("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "actions": [
                {"type": "pointerMove", "duration": 0, "x": int(x), "y": int(y), "origin": "viewport"},
                {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
                + [{"type": "pause"}] * len(escapes)},
            {"type": "key", "id": "keyboard", "actions": [{"type": "pause"}] * 3 + escapes}]})
        page.command("DELETE", "/actions")
        page.wait_for(lambda: not page.execute("return !!document.querySelector('[data-e2e=first]')"),
                      what="the e-mail gone")
        sent = page.execute("return window.__bmSent")
        escapes = page.execute("return window.__bmEscapes")
        self.assertGreaterEqual(escapes, 1, "no Escape was pressed during the fade")
        self.assertEqual(sent.count("hide_email_popup"), 3, sent)
        self.assertEqual(sent.count("log_email_batch"), 1, sent)

    # ---- animations ----

    def test_6_an_animation_let_go_of_when_it_ended_runs_to_its_end_when_played_again(self):
        self.dashboard()
        # As the animation library does: an ended animation is cancelled, and may be played again.
        replay = """
        var how = arguments[0], done = arguments[arguments.length - 1];
        var el = document.createElement('div');
        document.body.appendChild(el);
        var a = el.animate([{opacity: 0}, {opacity: 1}], {duration: 120, fill: 'forwards'});
        var report = {};
        a.onfinish = function () {
          a.onfinish = null;
          a.cancel();
          report.released = a.timeline === null;
          var steps = {
            play: function () { a.play(); },
            seek: function () { a.currentTime = 60; },
            reverse: function () { a.reverse(); },
            start: function () { a.startTime = document.timeline.currentTime; },
            rate: function () { a.updatePlaybackRate(2); },
            pause: function () { a.pause(); },
            finish: function () { a.finish(); }
          };
          try {
            steps[how[0]]();
          } catch (e) {
            report.error = String(e);  // the engine refuses to reverse an animation without a timeline
          }
          report.timeline = a.timeline === document.timeline;
          if (how[1]) a.play();
          var timer = setTimeout(function () { report.state = a.playState; report.end = null; done(report); }, 2000);
          a.onfinish = function () {
            clearTimeout(timer);
            report.state = a.playState;
            report.end = a.currentTime;
            a.cancel();
            report.releasedAgain = a.timeline === null;
            el.remove();
            done(report);
          };
        };
        """
        # The control, what plays it afterwards if it does not play by itself, and where it ends.
        cases = ((["play"], 120), (["seek", "play"], 120), (["reverse"], 0), (["start"], 120),
                 (["rate", "play"], 120), (["pause", "play"], 120), (["finish"], 120))
        for how, end in cases:
            with self.subTest(how=how):
                self.assertEqual(self.page.execute_async(replay, how), {
                    "released": True, "timeline": True, "state": "finished", "end": end, "releasedAgain": True})


if __name__ == "__main__":
    unittest.main(verbosity=2)
