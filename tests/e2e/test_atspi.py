"""What a screen reader gets from the program: its accessibility tree and
events, read over AT-SPI (gi's Atspi) from the real program started with the
accessibility bus on, as on a desktop with a screen reader. Only what the tree
shows is checked here (the names, roles and states the pages give in the DOM
are test_a11y.py's): the week label and a row's hours in objects of their own,
a week change and the count of results announced, the template list naming
its first template as it opens, the question of a deletion announced, a row
button's name and description, the Settings fields named by their labels.
One program start serves the suite, in order."""

import datetime
import os
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import harness  # noqa: E402
import webdriver  # noqa: E402
from webdriver import CONTROL, ENTER, ESCAPE  # noqa: E402

ORIGIN = "billowmere://localhost"

TODAY = datetime.date.today()
WEEK = TODAY - datetime.timedelta(days=(TODAY.weekday() + 1) % 7)

# Long enough for a loaded machine; an event that never comes fails the test only then.
EVENT_DEADLINE = 20.0


def week_label(start):
    end = start + datetime.timedelta(days=6)
    return f"{start:%b} {start.day} \u2013 {end:%b} {end.day}, {end.year}"


def day_label(day):
    return f"{day:%A}, {day:%b} {day.day}"


class Node:
    """One accessible object, read once: its role, name, description, text, attributes and states."""

    def __init__(self, acc):
        self.acc = acc
        self.role = acc.get_role_name()
        self.name = acc.get_name() or ""
        self.description = acc.get_description() or ""
        self.text = Atspi.Text.get_text(acc, 0, Atspi.Text.get_character_count(acc)) \
            if "Text" in acc.get_interfaces() else None
        self.attributes = acc.get_attributes() or {}
        # Its lines of text, without the marks that stand for the objects inside it.
        self.lines = [line.strip() for line in (self.text or "").replace("\ufffc", "").split("\n") if line.strip()]

    def has(self, state):
        return self.acc.get_state_set().contains(state)

    def live(self):
        return self.attributes.get("container-live")

    def __repr__(self):
        return f"<{self.role} {self.name!r} text={self.text!r} desc={self.description!r}>"


def read(acc):
    """A Node, or None for an object that went meanwhile."""
    try:
        return Node(acc) if acc is not None else None
    except GLib.Error:
        return None


class Events:
    """The events of the given kinds on the bus (only the program shows a tree there), each read when it
    comes, as its object may go soon after: kind, the source and the object it names (a child added, an
    active descendant). The page's objects live in the web process, not in the program's own."""

    KINDS = ("object:children-changed", "object:active-descendant-changed")

    def __init__(self):
        self.seen = []
        self.listener = Atspi.EventListener.new(self._record)
        for kind in self.KINDS:
            self.listener.register(kind)

    def _record(self, event):
        data = event.any_data
        self.seen.append((event.type, read(event.source), read(data) if isinstance(data, Atspi.Accessible) else None))

    def clear(self):
        pump()
        self.seen = []

    def wait(self, match, what):
        """The first event since clear() for which match(kind, source, target) holds."""
        deadline = time.monotonic() + EVENT_DEADLINE
        while True:
            for kind, source, target in self.seen:
                if source is not None and match(kind, source, target):
                    return kind, source, target
            if time.monotonic() > deadline:
                raise AssertionError(f"no event: {what}; seen: {[e for e in self.seen if e[1] is not None][-20:]}")
            pump(0.05)

    def stop(self):
        for kind in self.KINDS:
            self.listener.deregister(kind)


def pump(seconds=0.0):
    """Delivers the events that came, for at least the given time."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def announced(text, politeness):
    """An object with the text came into a live region of that politeness: what a screen reader reads out."""
    return lambda kind, source, target: (kind == "object:children-changed:add" and source.live() == politeness
                                         and target is not None and target.text == text)


class ScreenReader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session(accessibility=True)
        cls.folders = harness.Folders()
        cls.events = None
        cls.app = harness.App.start(cls.folders, cls.session, accessible=True)
        cls.page = cls.app.page
        cls.app.wait_for_store()
        cls.events = Events()
        value = cls.app.value
        harbour = value("create_client", {"data": {"name": "Harbour Works", "nicknames": [], "weekly_target": 10,
                                                    "sf_url": None, "domain_match": None, "color": None}})["id"]
        value("create_log", {"data": {"client_id": harbour, "preset_id": None, "date": WEEK.isoformat(), "hours": 1,
                                      "notes": "kept"}})
        for content, shortcode in (("Meeting notes", "mtg"), ("Merge review", None)):
            value("create_template", {"data": {"content": content, "shortcode": shortcode}})

    @classmethod
    def tearDownClass(cls):
        if cls.events:
            cls.events.stop()
        cls.app.stop()
        cls.session.stop()
        cls.folders.cleanup()

    # ---- helpers ----

    def program(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            acc = desktop.get_child_at_index(i)
            try:
                if acc is not None and acc.get_process_id() == self.app.pid:
                    return acc
            except GLib.Error:
                continue
        return None

    def nodes(self, acc=None):
        """Every object of the program's tree that can be read, depth first."""
        found = []
        stack = [acc or self.program()]
        while stack:
            node = read(stack.pop())
            if node is None:
                continue
            found.append(node)
            try:
                count = node.acc.get_child_count()
                stack.extend(node.acc.get_child_at_index(i) for i in reversed(range(count)))
            except GLib.Error:
                continue
        return found

    def find(self, match, what, within=None):
        """The objects of the tree that match, once there is one."""
        def look():
            return [n for n in self.nodes(within) if match(n)]
        return harness.wait_for_engine(look, what=what, interval=0.2)

    def dashboard(self):
        page = self.page
        page.get(ORIGIN + "/")
        harness.wait_for_engine(lambda: page.execute(
            harness.STORE_JS + "return !!store && !store.getState().isLoading && !!store.getState().weekView;")
            and page.find_all('[data-testid="entry-row"]'), what="the Dashboard with its row")
        # The row in the tree too.
        return self.find(lambda n: n.role == "list item" and "Harbour Works" in n.lines, what="the row in the tree")[0]

    def press_on(self, css, *keys):
        element = self.page.find(css)
        self.page.execute("arguments[0].focus();", element)
        self.page.keys(*keys)

    def click(self, css):
        self.page.execute("document.querySelector(arguments[0]).click();", css)

    # ---- what the eye sees is in the tree ----

    def test_01_the_week_label_and_a_rows_hours_are_in_objects_of_their_own(self):
        row = self.dashboard()
        label = week_label(WEEK)
        self.find(lambda n: n.text == label, what=f"the week label {label!r} in the tree")
        self.assertEqual(row.lines, ["Harbour Works", "1h", "kept"], row)

        self.page.get(ORIGIN + "/email/")
        self.find(lambda n: n.text == label, what=f"the Email Tracker's week label {label!r} in the tree")

        self.page.get(ORIGIN + "/analytics/")
        target = self.find(lambda n: n.role == "list item" and "Harbour Works" in n.lines,
                           what="the client's weekly target in the tree")[0]
        self.assertIn("1h / 10h", target.lines, target)

    def test_02_a_row_button_is_named_by_its_title_and_described_by_its_row(self):
        row = self.dashboard()
        buttons = [n for n in self.nodes(row.acc) if n.role == "push button"]
        self.assertEqual([(b.name, b.description) for b in buttons],
                         [(name, f"Harbour Works {day_label(WEEK)}")
                          for name in ("Show 1 entry", "Copy to clipboard", "Delete all entries")])
        # The day's header: its date and its total apart ("Sunday, Dec 131h" ran them together).
        header = self.find(lambda n: n.role == "push button" and day_label(WEEK) in n.name, what="the day's header")[0]
        self.assertRegex(header.name, "^(TODAY ?, )?" + day_label(WEEK) + "(, logging here)?, 1h$")

    # ---- what changes is announced ----

    def test_10_a_week_change_is_announced(self):
        for page, route in (("Dashboard", "/"), ("Email Tracker", "/email/")):
            with self.subTest(page):
                if route == "/":
                    self.dashboard()
                else:
                    self.page.get(ORIGIN + route)
                self.find(lambda n: n.text == week_label(WEEK), what="the week label")
                for button, week in (("Next week", WEEK + datetime.timedelta(days=7)), ("Previous week", WEEK)):
                    self.events.clear()
                    self.click(f'button[aria-label="{button}"]')
                    self.events.wait(announced(week_label(week), "polite"), f"{week_label(week)!r} after {button}")

    def test_11_the_template_list_names_its_first_template_as_it_opens_and_the_counts_are_said(self):
        self.dashboard()
        self.events.clear()
        self.page.keys((CONTROL, "l"))
        self.page.keys(*"Harb")
        self.events.wait(announced("1 result", "polite"), "the count of results")
        self.page.keys(ENTER)
        harness.wait_for_engine(lambda: self.page.find_all('input[aria-label="Hours"]'), what="the hours step")
        self.page.keys(ENTER)
        harness.wait_for_engine(lambda: self.page.execute(
            "return document.activeElement.getAttribute('aria-label') === 'Notes';"), what="the notes step")
        self.events.clear()
        self.page.keys("m")
        # No Tab: the list has just opened with its first template highlighted.
        self.events.wait(lambda kind, source, target: (
            kind == "object:active-descendant-changed" and source.role == "combo box" and source.name == "Notes"
            and target is not None and target.name == "Meeting notes /mtg"), "the first template named on opening")
        self.events.wait(announced("2 templates", "polite"), "the count of templates")
        self.page.keys(ESCAPE)
        self.page.keys(ESCAPE)

    def test_12_the_question_before_a_deletion_is_announced_as_it_opens(self):
        self.dashboard()
        self.events.clear()
        # The focus stays on the waste bin: only the announcement tells that the question is up.
        self.press_on('[data-testid="entry-row"] button[title="Delete all entries"]', ENTER)
        self.events.wait(announced('Delete all logs for "Harbour Works" on this day?', "assertive"),
                         "the question in an assertive live region")
        cancel = self.page.execute("return Array.prototype.find.call(document.querySelectorAll('[role=dialog] button'),"
                                   " function (b) { return b.textContent.trim() === 'Cancel'; });")
        webdriver.Element(self.page, cancel[webdriver.ELEMENT_KEY]).click()
        harness.wait_for_engine(lambda: not self.page.find_all('[role="dialog"]'), what="the question to close")

    # ---- the Settings fields ----

    def test_20_the_settings_fields_are_named_by_their_labels_and_the_chosen_colour_is_pressed(self):
        self.app.visit_settings("Clients")
        add = self.page.execute("return Array.prototype.find.call(document.querySelectorAll('button'),"
                                " function (b) { return b.textContent.trim() === 'Add Client'; });")
        webdriver.Element(self.page, add[webdriver.ELEMENT_KEY]).click()
        dialog = self.find(lambda n: n.role == "dialog" and n.name == "New Client", what="the client form")[0]
        self.click('[role="dialog"] button[aria-label="Violet"]')
        pump(0.5)
        nodes = self.find(lambda n: n.role == "toggle button" and n.name == "Violet" and n.has(Atspi.StateType.PRESSED),
                          what="the chosen swatch pressed", within=dialog.acc)
        self.assertEqual(len(nodes), 1)
        nodes = self.nodes(dialog.acc)
        self.assertEqual([n.name for n in nodes if n.role == "entry"],
                         ["Name *", "Nicknames (comma-separated)", "Weekly Target (hours)",
                          "Email Domain (for Outlook matching)", "Salesforce URL"])
        self.assertEqual([(n.name, n.has(Atspi.StateType.PRESSED)) for n in nodes if n.role == "toggle button"],
                         [(name, name == "Violet") for name in
                          ("Teal", "Indigo", "Amber", "Pink", "Green", "Orange", "Violet", "Cyan")])
        self.page.keys(ESCAPE)
        harness.wait_for_engine(lambda: not self.page.find_all('[role="dialog"]'), what="the form to close")

        self.app.visit_settings("Preferences")
        fields = self.find(lambda n: n.role == "entry", what="the work hours")
        self.assertEqual([(n.name, n.text) for n in fields], [("Start", "08:00"), ("End", "17:00")])


if __name__ == "__main__":
    unittest.main(verbosity=2)
