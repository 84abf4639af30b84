"""The Settings page in the real program: the client, preset and template
forms with messy input, read back with the host's own commands; the delete
dialogs, and a toast raised over one; the form window's blurred backdrop; the
switches and work hours as stored; the Outlook status cards against the
stand-in PowerShell; and a backup restored through the hidden file field,
after which the Dashboard's week shows the restored data. One program start on
a fresh database and a temporary home.

The export's download into the download folder, and its file restored through
the same field, are test_downloads.py's."""

import datetime
import json
import os
import time
import unittest

import harness
import webdriver

FAKE_POWERSHELL = os.path.join(os.path.dirname(harness.HERE), "fixtures", "powershell")

# The elements matching a selector whose trimmed text is exactly the given one, and their number.
MATCHING_JS = """
var css = arguments[0], text = arguments[1];
var matching = Array.prototype.filter.call(document.querySelectorAll(css), function (e) {
  return e.textContent.trim() === text;
});
"""
BY_TEXT_JS = MATCHING_JS + "return matching;"
COUNT_BY_TEXT_JS = MATCHING_JS + "return matching.length;"

# The two work-hour fields, Start and End.
WORK_HOURS = '[data-testid="work-hour"]'

# The button of the given label in the list row whose name (its first line) is the given one.
ROW_BUTTON_JS = """
var testid = arguments[0], name = arguments[1], label = arguments[2];
var row = Array.prototype.find.call(document.querySelectorAll('[data-testid="' + testid + '"]'), function (r) {
  return r.querySelector("p").textContent === name;
});
return row ? row.querySelector('button[aria-label="' + label + '"]') : null;
"""

# Runs the store actions named, waits for them, and answers null (or the failure's text).
STORE_ACTIONS_JS = harness.STORE_JS + """
var names = arguments[0], done = arguments[arguments.length - 1];
Promise.all(names.map(function (n) { return store.getState()[n](); }))
  .then(function () { done(null); }, function (e) { done(String(e)); });
"""


# The toasts' boxes (once opaque), whether the element at each one's centre is that toast, the
# centre of each UNDO, and what lies at the middle of the gap between the first two.
TOASTS_AT_JS = """
var items = Array.prototype.map.call(document.querySelectorAll('[data-testid="toast-stack"] > div'), function (t) {
  var r = t.getBoundingClientRect(), undo = Array.prototype.find.call(t.querySelectorAll('button'), function (b) {
    return b.textContent.trim() === 'UNDO'; });
  var u = undo && undo.getBoundingClientRect();
  return {node: t, box: [r.left, r.top, r.right, r.bottom], opaque: getComputedStyle(t).opacity === '1',
          centre_is_toast: t.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)),
          undo: u ? [u.left + u.width / 2, u.top + u.height / 2] : null,
          message: t.querySelector('p').textContent};
});
if (items.some(function (t) { return !t.opaque; })) return null;
var gap = null;
if (items.length >= 2) {
  var hit = document.elementFromPoint((items[0].box[0] + items[0].box[2]) / 2, (items[0].box[3] + items[1].box[1]) / 2);
  gap = hit && (hit.getAttribute('data-testid') || hit.tagName);
}
return {toasts: items.map(function (t) { return {box: t.box, centre_is_toast: t.centre_is_toast, undo: t.undo}; }),
        messages: items.map(function (t) { return t.message; }), gap: gap};
"""


class Settings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session()
        cls.folders = harness.Folders()
        cls.bin = os.path.join(cls.folders.root, "bin")
        os.makedirs(cls.bin)
        os.symlink(FAKE_POWERSHELL, os.path.join(cls.bin, "powershell"))
        cls.scenario = os.path.join(cls.folders.root, "powershell-scenario.json")
        cls.outlook_answers("none")
        env = {"PATH": cls.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
               "BM_FAKE_PS_SCENARIO": cls.scenario}
        cls.app = harness.App.start(cls.folders, cls.session, extra_env=env)
        cls.page = cls.app.page
        cls.app.wait_for_store()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.session.stop()
        cls.folders.cleanup()

    @classmethod
    def outlook_answers(cls, answer):
        with open(cls.scenario, "w") as f:
            json.dump({"outlook_type": {"stdout": answer + "\r\n"}}, f)

    # ---- helpers ----

    def store_actions(self, *names):
        self.assertIsNone(self.page.execute_async(STORE_ACTIONS_JS, list(names)))

    def count_text(self, css, text):
        """How many match, without handing elements back: one that leaves meanwhile would be a stale reference."""
        return self.page.execute(COUNT_BY_TEXT_JS, css, text)

    def by_text(self, css, text):
        found = self.page.execute(BY_TEXT_JS, css, text)
        return [webdriver.Element(self.page, e[webdriver.ELEMENT_KEY]) for e in found]

    def one(self, css, text):
        found = self.page.wait_for(lambda: self.by_text(css, text), what=f"{css} reading {text!r}")
        self.assertEqual(len(found), 1, text)
        return found[0]

    def visit(self, tab="Clients"):
        """A fresh visit to the page (its state starts anew), on the given tab."""
        self.app.visit_settings(tab)

    def click_settled(self, element):
        """Clicks once the element has stopped moving: rows rise into place and forms fold away."""
        self.page.when_still(element.rect, what="the element to settle")
        element.click()

    def press_in_row(self, testid, name, label):
        found = self.page.execute(ROW_BUTTON_JS, testid, name, label)
        self.assertIsNotNone(found, f"{label} in the row {name!r}")
        self.click_settled(webdriver.Element(self.page, found[webdriver.ELEMENT_KEY]))

    def dialog(self):
        found = self.page.find_all('[role="dialog"]')
        return found[0] if found else None

    def dialog_gone(self):
        self.page.wait_for(lambda: self.dialog() is None, what="the dialog to close")

    def field(self, placeholder):
        return self.page.find(f'[role="dialog"] input[placeholder="{placeholder}"]')

    def values(self, css):
        return self.page.execute("return Array.prototype.map.call(document.querySelectorAll(arguments[0]),"
                                 " function (i) { return i.value; });", css)

    def status(self):
        return self.page.execute("var s = document.querySelector('[role=status]'); return s && s.textContent;")

    def rows(self, testid):
        """Each row's texts, one per element that holds text of its own (rows fade in, so not their shown text)."""
        return self.texts(f'[data-testid="{testid}"]')

    def texts(self, css):
        return self.page.execute(
            "return Array.prototype.map.call(document.querySelectorAll(arguments[0]),"
            " function (r) { return Array.prototype.filter.call(r.querySelectorAll('*'), function (e) {"
            "   return e.children.length === 0 && e.textContent !== ''; })"
            "  .map(function (e) { return e.textContent; }); });", css)

    def dialog_message(self):
        return self.page.wait_for(lambda: self.page.execute(
            "var p = document.querySelector('[role=dialog] p'); return p && p.textContent;"), what="the dialog")

    # ---- the lists ----

    def test_1_a_client_typed_messily_is_stored_trimmed_and_edited_back(self):
        self.visit("Clients")
        self.one("main button", "Add Client").click()
        self.assertEqual(self.dialog().attribute("aria-label"), "New Client")
        self.field("Acme Corp").send_keys("  Harbour Works  ")
        self.field("Acme, ACME Inc").send_keys(" HW , ,Harbour, ")
        self.field("20").send_keys("12.5")
        self.field("acme.com").send_keys(" @harbour.example ")
        self.field("https://...").send_keys(" https://crm.example/hw ")
        self.page.find('[role="dialog"] button[aria-label="Amber"]').click()
        self.field("Acme Corp").send_keys("\ue007")  # Enter saves nothing
        self.assertEqual(self.app.value("get_clients"), [])
        self.click_settled(self.one('[role="dialog"] button', "Save"))
        self.dialog_gone()

        [stored] = self.app.value("get_clients")
        self.assertEqual({k: v for k, v in stored.items() if k != "id"}, {
            "name": "Harbour Works", "nicknames": ["HW", "Harbour"], "weekly_target": 12.5,
            "sf_url": "https://crm.example/hw", "domain_match": "@harbour.example", "color": "#f59e0b"})
        row = self.page.wait_for(lambda: self.rows("client-row"), what="the client row")
        self.assertEqual(row, [["Harbour Works", "aka HW, Harbour", "12.5h/wk", "@@harbour.example"]])

        self.press_in_row("client-row", "Harbour Works", "Edit")
        self.assertEqual(self.dialog().attribute("aria-label"), "Edit Harbour Works")
        self.assertEqual(self.values('[role="dialog"] input.input'),
                         ["Harbour Works", "HW, Harbour", "12.5", "@harbour.example", "https://crm.example/hw"])
        self.assertEqual(self.page.execute("return Array.prototype.map.call(document.querySelectorAll("
                                           "'[role=dialog] button[aria-pressed=true]'), function (b) {"
                                           " return b.getAttribute('aria-label'); });"), ["Amber"])
        target = self.field("20")
        target.clear()
        target.send_keys("-3")
        self.click_settled(self.one('[role="dialog"] button', "reset"))
        self.click_settled(self.one('[role="dialog"] button', "Save"))
        self.dialog_gone()
        [edited] = self.app.value("get_clients")
        self.assertEqual((edited["id"], edited["weekly_target"], edited["color"]), (stored["id"], -3, None))
        edited_row = [["Harbour Works", "aka HW, Harbour", "@@harbour.example"]]
        self.page.wait_for(lambda: self.rows("client-row") == edited_row, what="the edited row without a target")

    def test_2_a_preset_typed_messily_is_stored_with_its_rules(self):
        self.visit("Presets")
        self.one("main button", "Add Preset").click()
        self.field("1 on 1 with Boss").send_keys(" Standup ")
        duration = self.field("1")
        duration.clear()
        duration.send_keys("0")
        self.field("e.g. Weekly sync, Sprint planning…").send_keys("  daily sync  ")
        self.one('[role="dialog"] span', "Auto-submit on Enter").click()
        self.click_settled(self.one('[role="dialog"] button', "Save"))
        self.dialog_gone()
        [stored] = self.app.value("get_presets")
        self.assertEqual({k: v for k, v in stored.items() if k != "id"}, {
            "name": "Standup", "default_duration": 1, "default_note": "  daily sync  ", "auto_submit": True})
        self.assertEqual(self.page.wait_for(lambda: self.rows("preset-row"), what="the preset row"),
                         [["Standup", "1h default", '"  daily sync  "', "Auto-submit"]])

    def test_2b_a_target_and_a_duration_are_the_decimal_numbers_their_save_and_arrows_read(self):
        up = webdriver.UP
        self.visit("Clients")
        self.one("main button", "Add Client").click()
        self.field("Acme Corp").send_keys("Osprey")
        self.field("20").send_keys("12h")  # a target is its leading number
        self.click_settled(self.one('[role="dialog"] button', "Save"))
        self.dialog_gone()
        [client] = [c for c in self.app.value("get_clients") if c["name"] == "Osprey"]
        self.assertEqual(client["weekly_target"], 12)
        self.press_in_row("client-row", "Osprey", "Edit")
        target = self.field("20")
        target.clear()
        target.send_keys("12h" + up)  # the arrow steps from what Save reads
        self.assertEqual(self.values('[role="dialog"] input[placeholder="20"]'), ["12.5"])
        self.click_settled(self.one('[role="dialog"] button', "Save"))
        self.dialog_gone()
        [client] = [c for c in self.app.value("get_clients") if c["name"] == "Osprey"]
        self.assertEqual(client["weekly_target"], 12.5)
        self.app.value("delete_client", {"id": client["id"]})

        self.visit("Presets")
        made = []
        for typed, stored in ((",5", 0.5), ("0x10", 1), ("0x10" + up + up, 0.5)):
            self.one("main button", "Add Preset").click()
            self.field("1 on 1 with Boss").send_keys(f"Duration {len(made)}")
            duration = self.field("1")
            duration.clear()
            duration.send_keys(typed)
            self.click_settled(self.one('[role="dialog"] button', "Save"))
            self.dialog_gone()
            [preset] = [p for p in self.app.value("get_presets") if p["name"] == f"Duration {len(made)}"]
            self.assertEqual(preset["default_duration"], stored, typed)
            made.append(preset["id"])
        for preset_id in made:
            self.app.value("delete_preset", {"id": preset_id})
        self.store_actions("reloadClients", "reloadPresets")

    def test_3_templates_are_added_with_enter_trimmed_and_deleted_without_asking(self):
        self.visit("Note Templates")
        self.one("main button", "Add Template").click()
        self.assertEqual(self.page.execute("return document.activeElement.placeholder"), "Documentation update")
        self.page.find('input[placeholder="doc"]').send_keys("  doc ")
        self.page.find('input[placeholder="Documentation update"]').send_keys("  Documentation update \ue007")
        self.page.wait_for(lambda: not self.page.find_all('input[placeholder="doc"]'), what="the add form to close")
        self.one("main button", "Add Template").click()
        self.page.find('input[placeholder="Documentation update"]').send_keys("Review")
        # The form fades in as it grows: until it is opaque the driver takes its Add button for hidden.
        self.page.wait_for(lambda: self.page.execute(
            "var f = document.querySelector('input[placeholder=\"doc\"]').closest('.overflow-hidden');"
            " return getComputedStyle(f).opacity === '1';"), what="the add form to show")
        self.one("main button", "Add").click()
        self.page.wait_for(lambda: len(self.rows("template-row")) == 2, what="two template rows")

        stored = self.app.value("get_templates")
        self.assertEqual([(t["content"], t["shortcode"]) for t in stored],
                         [("Documentation update", "doc"), ("Review", None)])
        self.assertEqual(self.rows("template-row"), [["Documentation update", "/doc"], ["Review"]])
        self.press_in_row("template-row", "Documentation update", "Delete")
        self.page.wait_for(lambda: self.rows("template-row") == [["Review"]], what="the row to go")
        self.assertIsNone(self.dialog())
        self.assertEqual([t["content"] for t in self.app.value("get_templates")], ["Review"])

    def test_4_deleting_a_client_or_preset_asks_first_and_keeps_the_logs(self):
        client = self.app.value("create_client", {"data": {
            "name": "Delta Co", "nicknames": [], "weekly_target": 0, "sf_url": None, "domain_match": None,
            "color": None}})
        preset = self.app.value("create_preset", {"data": {
            "name": "Admin", "default_duration": 0.5, "default_note": "", "auto_submit": False}})
        day = datetime.date.today().isoformat()
        log = self.app.value("create_log", {"data": {"client_id": client["id"], "preset_id": None, "date": day,
                                                "hours": 1.25, "notes": "delta review"}})
        self.store_actions("reloadClients", "reloadPresets")
        self.visit("Clients")
        self.press_in_row("client-row", "Delta Co", "Delete")
        self.assertEqual(self.dialog_message(), 'Delete client "Delta Co"? All their logs will remain.')
        self.click_settled(self.one('[role="dialog"] button', "Cancel"))
        self.dialog_gone()
        self.assertIn("Delta Co", [c["name"] for c in self.app.value("get_clients")])

        self.press_in_row("client-row", "Delta Co", "Delete")
        self.click_settled(self.one('[role="dialog"] button', "Delete"))
        self.dialog_gone()
        self.assertNotIn("Delta Co", [c["name"] for c in self.app.value("get_clients")])
        self.page.wait_for(lambda: "Delta Co" not in [r[0] for r in self.rows("client-row")], what="the row to go")
        sunday = datetime.date.today() - datetime.timedelta(days=(datetime.date.today().weekday() + 1) % 7)
        week = self.app.value("get_week_view", {"weekStart": sunday.isoformat()})
        kept = [e for d in week["days"] for e in d["entries"] if log["id"] in e["log_ids"]]
        self.assertEqual([(e["client_id"], e["client_name"], e["notes_joined"]) for e in kept],
                         [(None, "Unknown", "delta review")])

        self.visit("Presets")
        self.press_in_row("preset-row", "Admin", "Delete")
        self.assertEqual(self.dialog_message(), 'Delete preset "Admin"?')
        self.click_settled(self.one('[role="dialog"] button', "Delete"))
        self.dialog_gone()
        self.assertNotIn(preset["id"], [p["id"] for p in self.app.value("get_presets")])

    def test_4b_a_rows_delete_dialog_covers_the_window_and_a_click_beside_it_cancels(self):
        for name in ("Kestrel", "Lark", "Merlin"):
            self.app.value("create_client", {"data": {
                "name": name, "nicknames": [], "weekly_target": 0, "sf_url": None, "domain_match": None,
                "color": None}})
        self.store_actions("reloadClients")
        self.visit("Clients")
        self.press_in_row("client-row", "Lark", "Delete")
        cover = harness.dialog_cover(self.page, "confirm-backdrop")
        harness.assert_covers_window(self, cover)
        harness.click_beside(self.page, cover)
        self.dialog_gone()
        names = [c["name"] for c in self.app.value("get_clients")]
        self.assertTrue({"Kestrel", "Lark", "Merlin"} <= set(names), names)

    def test_4c_a_toast_shown_over_a_delete_dialog_stands_above_it_and_its_undo_works_there(self):
        client = self.app.value("create_client", {"data": {
            "name": "Osprey", "nicknames": [], "weekly_target": 0, "sf_url": None, "domain_match": None,
            "color": None}})
        day = datetime.date.today().isoformat()
        log = self.app.value("create_log", {"data": {"client_id": client["id"], "preset_id": None, "date": day,
                                                "hours": 1.25, "notes": "osprey sync"}})
        self.store_actions("reloadClients")
        self.visit("Clients")
        self.press_in_row("client-row", "Osprey", "Delete")
        cover = harness.dialog_cover(self.page, "confirm-backdrop")
        harness.assert_covers_window(self, cover)

        # Raised while the dialog is open, as a log written meanwhile would raise them; they stay a minute.
        self.page.execute(harness.STORE_JS + """
            store.getState().addToast({message: "Email times updated", duration: 60000});
            store.getState().addToast({message: "Logged 1.25h \u2014 Osprey", log_id: arguments[0], duration: 60000});
        """, log["id"])
        def both():
            now = self.page.execute(TOASTS_AT_JS)
            return now if now is not None and len(now["toasts"]) == 2 else None
        shown = self.page.when_still(both, what="the toasts to settle")
        for toast in shown["toasts"]:
            self.assertTrue(toast["centre_is_toast"], shown)
        # Between the two toasts the column lets the pointer through, to the dialog's backdrop.
        self.assertEqual(shown["gap"], "confirm-backdrop", shown)

        undo = shown["toasts"][1]["undo"]
        self.page.click_at(*undo)
        self.page.wait_for(lambda: (self.page.execute(TOASTS_AT_JS) or {}).get("messages") == ["Email times updated"],
                           what="the undone toast to go")
        sunday = datetime.date.today() - datetime.timedelta(days=(datetime.date.today().weekday() + 1) % 7)
        self.page.wait_for(lambda: not any(log["id"] in e["log_ids"] for d in self.app.value(
            "get_week_view", {"weekStart": sunday.isoformat()})["days"] for e in d["entries"]),
            what="the log deleted")
        self.assertEqual(self.dialog_message(), 'Delete client "Osprey"? All their logs will remain.')
        self.assertEqual(harness.dialog_cover(self.page, "confirm-backdrop")["corners"], [True] * 4)
        self.page.execute(harness.STORE_JS + "store.getState().toasts.forEach(function (t) {"
                          " store.getState().removeToast(t.id); });")
        self.click_settled(self.one('[role="dialog"] button', "Cancel"))
        self.dialog_gone()
        self.assertIn("Osprey", [c["name"] for c in self.app.value("get_clients")])

    def test_5_the_form_window_blurs_its_backdrop_4_px_and_closes_on_escape_and_outside(self):
        self.visit("Clients")
        self.one("main button", "Add Client").click()
        style = self.page.execute(
            "var c = getComputedStyle(document.querySelector('[data-testid=modal-backdrop]'));"
            "return [c.backdropFilter || c.webkitBackdropFilter, c.zIndex, c.backgroundColor, c.position];")
        self.assertEqual(style[0], "blur(4px)")
        self.assertEqual(style[1], "40")
        self.assertIn(style[2], ("rgba(0, 0, 0, 0.6)", "oklab(0 0 0 / 0.6)"))
        self.assertEqual(style[3], "fixed")
        self.page.keys("\ue00c")  # Escape
        self.dialog_gone()

        self.one("main button", "Add Client").click()
        self.page.wait_for(lambda: self.dialog(), what="the form window")
        self.page.find('[role="dialog"] input[placeholder="Acme Corp"]').click()  # inside: stays open
        self.assertIsNotNone(self.dialog())
        # Near the window's corner: the backdrop, far from the centred panel.
        self.page.command("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "actions": [
            {"type": "pointerMove", "x": 20, "y": 20, "origin": "viewport"},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
        self.dialog_gone()

    # ---- preferences ----

    def test_6_the_switches_and_work_hours_show_and_store_what_the_host_reads(self):
        self.app.value("set_app_setting", {"key": "reminder_enabled", "value": "0"})
        self.app.value("set_app_setting", {"key": "email_notify_enabled", "value": "FALSE"})
        self.app.value("set_app_setting", {"key": "work_start", "value": "07:15"})
        self.store_actions("loadAppSettings")
        self.visit("Preferences")

        def switches():
            return self.page.execute("return Array.prototype.map.call(document.querySelectorAll('[role=switch]'),"
                                     " function (s) { return [s.getAttribute('aria-label'),"
                                     " s.getAttribute('aria-checked')]; });")

        def setting(key):
            return self.app.value("get_app_settings").get(key)

        self.assertEqual(switches(), [["Hide Weekends", "false"], ["Include hours in copy", "true"],
                                      ["Hourly reminder", "false"], ["Sent email alerts", "false"]])
        self.assertEqual(self.page.find_all(WORK_HOURS), [])

        self.page.find('[role=switch][aria-label="Hourly reminder"]').click()
        self.page.wait_for(lambda: setting("reminder_enabled") == "true", what="the reminder stored on")
        self.page.wait_for(lambda: self.values(WORK_HOURS) == ["07:15", "17:00"], what="the work hours")
        start, end = self.page.find_all(WORK_HOURS)
        self.page.execute("document.querySelector(arguments[0]).focus()", WORK_HOURS)
        start.send_keys("09:30")
        end.clear()  # leaves the field too
        self.page.wait_for(lambda: (setting("work_start"), setting("work_end")) == ("09:30", ""),
                           what="the work hours stored")

        for expected in ("true", "false"):
            self.page.find('[role=switch][aria-label="Sent email alerts"]').click()
            self.page.wait_for(lambda: setting("email_notify_enabled") == expected, what=f"e-mail alerts {expected}")
        self.page.find('[role=switch][aria-label="Hourly reminder"]').click()
        self.page.wait_for(lambda: setting("reminder_enabled") == "false", what="the reminder stored off")
        self.page.wait_for(lambda: not self.page.find_all(WORK_HOURS), what="the work hours to go")
        self.assertEqual(switches()[2:], [["Hourly reminder", "false"], ["Sent email alerts", "false"]])

    def test_6b_work_hours_stored_unpadded_show_padded_and_a_glance_rewrites_nothing(self):
        for key, value in (("reminder_enabled", "true"), ("work_start", "8:00"), ("work_end", "16:30")):
            self.app.value("set_app_setting", {"key": key, "value": value})
        self.store_actions("loadAppSettings")
        self.visit("Preferences")
        self.page.wait_for(lambda: self.values(WORK_HOURS) == ["08:00", "16:30"], what="the work hours")
        start, end = self.page.find_all(WORK_HOURS)
        start.click()
        end.click()
        self.one("main p", "Work hours").click()
        self.assertEqual(self.page.execute("return document.activeElement.tagName;"), "BODY")
        # A write on leaving would be sent at once; give it time to arrive.
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            stored = self.app.value("get_app_settings")
            self.assertEqual((stored["work_start"], stored["work_end"]), ("8:00", "16:30"))
            time.sleep(0.2)
        self.assertEqual(self.values(WORK_HOURS), ["08:00", "16:30"])

    def test_6c_work_hours_typed_with_real_keys_are_the_time_typed_and_no_time_is_refused(self):
        for key, value in (("reminder_enabled", "true"), ("work_start", "08:00"), ("work_end", "17:00")):
            self.app.value("set_app_setting", {"key": key, "value": value})
        self.store_actions("loadAppSettings")
        self.visit("Preferences")
        self.page.wait_for(lambda: self.values(WORK_HOURS) == ["08:00", "17:00"], what="the work hours")
        up, down, end, back = webdriver.UP, webdriver.DOWN, webdriver.END, webdriver.BACKSPACE
        # Pressed one after another in the field after a click into it; each leaves it with a click beside it.
        # stored None: refused, the time before stays.
        cases = [
            ("Start", list("0930"), "09:30", "09:30"),
            ("End", list("1815"), "18:15", "18:15"),
            ("Start", list("745"), "07:45", "07:45"),
            ("Start", list("9:30"), "09:30", "09:30"),
            ("End", list("06:15"), "06:15", "06:15"),
            ("End", list("17"), "17:00", "17:00"),
            ("Start", [up], "10:30", "10:30"),
            ("Start", [down, down], "08:30", "08:30"),
            ("End", [end, up], "17:01", "17:01"),
            ("End", [end, down, down], "17:59", "17:59"),
            ("Start", list("25:00"), "25:00", None),
            ("Start", list("2400"), "2400", None),
            ("End", list("9:75"), "9:75", None),
            ("End", list("9.30"), "9.30", None),
            ("Start", [back], "", ""),
        ]
        keys = {"Start": "work_start", "End": "work_end"}
        for label, pressed, shown, stored in cases:
            with self.subTest(field=label, keys=pressed):
                before = self.app.value("get_app_settings")[keys[label]]
                field = self.page.find_all(WORK_HOURS)[0 if label == "Start" else 1]
                field.click()
                self.page.keys(*pressed)
                self.one("main p", "Work hours").click()
                self.page.wait_for(lambda: self.values(WORK_HOURS)[0 if label == "Start" else 1] == shown,
                                   what=f"{label} to show {shown!r}")
                alerts = self.page.execute("return Array.prototype.map.call(document.querySelectorAll("
                                           "'[role=alert]'), function (a) { return a.textContent; });")
                if stored is not None:
                    self.page.wait_for(lambda: self.app.value("get_app_settings")[keys[label]] == stored,
                                       what=f"{label} stored as {stored!r}")
                    self.assertEqual(alerts, [])
                    continue
                self.assertEqual(alerts, [f"{label}: not a time, type it as HH:MM"])
                self.assertEqual(field.attribute("aria-invalid"), "true")
                # A write on leaving would be sent at once; give it time to arrive.
                deadline = time.monotonic() + 1
                while time.monotonic() < deadline:
                    self.assertEqual(self.app.value("get_app_settings")[keys[label]], before)
                    time.sleep(0.2)
                # Typed again as a time, the field is taken and the warning goes.
                field.click()
                self.page.keys(*before.replace(":", ""))
                self.one("main p", "Work hours").click()
                self.page.wait_for(lambda: self.page.execute("return document.querySelectorAll('[role=alert]')"
                                                             ".length") == 0, what="the warning to go")
                self.assertEqual(self.values(WORK_HOURS)[0 if label == "Start" else 1], before)

    # ---- data ----

    def test_7_the_outlook_status_card_follows_the_running_mail_client(self):
        cards = {
            "classic": ["Classic Outlook detected", "Calendar and email integration fully available."],
            "new": ["New Outlook detected", "Calendar suggestions work via Windows Calendar sync. Sent-email "
                    "detection requires Classic Outlook — email popup notifications are unavailable."],
            "none": ["Outlook not running", "Start Outlook to enable calendar and email features."],
        }
        for answer, text in cards.items():
            self.outlook_answers(answer)
            self.visit("Data")  # every visit asks again
            card = self.page.wait_for(
                lambda: (lambda t: t if t != ["Detecting Outlook..."] else None)(
                    self.texts('[data-testid="outlook-status"]')[0]),
                timeout=20, what=f"the {answer} card")
            self.assertEqual(card, text)

    def write_file(self, name, text):
        path = os.path.join(self.folders.root, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def choose_file(self, path):
        self.page.find('input[type=file][data-testid="import-file"]').send_keys(path)

    def test_8_a_backup_restores_through_the_file_field_and_the_week_shows_it(self):
        page = self.page
        kept = self.app.value("create_client", {"data": {
            "name": "Before Co", "nicknames": ["BC"], "weekly_target": 8, "sf_url": None, "domain_match": None,
            "color": "#8b5cf6"}})
        week_start = page.execute(harness.STORE_JS + "return store.getState().weekView.week_start;")
        monday = (datetime.date.fromisoformat(week_start) + datetime.timedelta(days=1)).isoformat()
        restored_log = self.app.value("create_log", {"data": {
            "client_id": kept["id"], "preset_id": None, "date": monday, "hours": 2.5, "notes": "restored entry"}})
        backup = self.app.value("export_data", {"localPrefs": {"hideWeekends": True, "copyIncludesHours": False}})
        path = self.write_file("billowmere_backup.zyl", backup)
        clients_before = self.app.value("get_clients")

        # What happens after the backup: gone again once it is restored.
        self.app.value("delete_client", {"id": kept["id"]})
        later = self.app.value("create_client", {"data": {
            "name": "After Co", "nicknames": [], "weekly_target": 0, "sf_url": None, "domain_match": None,
            "color": None}})
        later_log = self.app.value("create_log", {"data": {"client_id": later["id"], "preset_id": None, "date": monday,
                                                      "hours": 1, "notes": "later entry"}})
        page.execute(harness.STORE_JS + "var add = store.getState().addToast;"
                     " add({message: 'Logged 1h — After Co', log_id: arguments[0], duration: 600000});"
                     " add({message: 'Email times updated', duration: 600000});", later_log["id"])
        self.store_actions("reloadClients", "refreshWeek")
        self.assertEqual(self.count_text('[data-testid="toast-stack"] button', "UNDO"), 1)

        self.visit("Data")
        self.choose_file(path)
        page.wait_for(lambda: self.status() == "Import complete. All data restored.", timeout=20,
                      what="the import's status")

        self.assertEqual(self.app.value("get_clients"), clients_before)
        state = page.execute(harness.STORE_JS + "var s = store.getState();"
                             " return {clients: s.clients.map(function (c) { return c.name; }),"
                             " week: s.weekView, hide: s.hideWeekends};")
        self.assertEqual(state["clients"], [c["name"] for c in clients_before])
        entries = [(e["client_name"], e["total_hours"], e["notes_joined"], e["log_ids"])
                   for d in state["week"]["days"] for e in d["entries"]]
        self.assertIn(("Before Co", 2.5, "restored entry", [restored_log["id"]]), entries)
        self.assertNotIn("later entry", [e[2] for e in entries])
        # The undo would have named a log id of the old data (the toast leaves with its exit motion).
        page.wait_for(lambda: self.count_text('[data-testid="toast-stack"] button', "UNDO") == 0,
                      what="the UNDO toast to go")
        self.assertEqual(self.count_text('[data-testid="toast-stack"] p', "Email times updated"), 1)
        self.assertEqual(page.execute("return [localStorage.getItem('hideWeekends'),"
                                      " localStorage.getItem('copyIncludesHours')];"), ["true", "false"])
        self.assertFalse(state["hide"])  # in use from the next load of the document on

        # The Dashboard's week, read by the host for the week the store shows.
        page.find('nav button[aria-label="Dashboard"]').click()
        # Drawn, not only routed: a visit to Settings made sooner presses the nav of the page that is leaving.
        page.wait_for(lambda: not page.url().endswith("/settings/") and page.find_all('[data-testid="day-area"]'),
                      what="the Dashboard")
        week = self.app.value("get_week_view", {"weekStart": week_start})
        self.assertIn(("Before Co", 2.5, "restored entry"),
                      [(e["client_name"], e["total_hours"], e["notes_joined"]) for d in week["days"]
                       for e in d["entries"]])

        # The same file chosen again imports again.
        self.app.value("create_client", {"data": {
            "name": "Between Co", "nicknames": [], "weekly_target": 0, "sf_url": None, "domain_match": None,
            "color": None}})
        self.visit("Data")
        self.choose_file(path)
        page.wait_for(lambda: self.status() == "Import complete. All data restored.", timeout=20,
                      what="the second import's status")
        self.assertEqual(self.app.value("get_clients"), clients_before)

    def test_9_a_broken_backup_is_refused_with_the_hosts_text_and_changes_nothing(self):
        broken = '{"zyl_version": 1, "app": "Billowmere"'
        path = self.write_file("broken.zyl", broken)
        clients = self.app.value("get_clients")
        refusal = self.app.invoke("import_data", {"content": broken})
        self.assertFalse(refusal["ok"], refusal)
        self.assertTrue(refusal["error"].startswith("Invalid .zyl file: "), refusal)

        self.visit("Data")
        self.choose_file(path)
        self.page.wait_for(lambda: self.status(), timeout=20, what="the import's status")
        self.assertEqual(self.status(), "Import failed: " + refusal["error"])
        # The status box alone tells of it: no toast beside it (one would be drawn with the status).
        self.assertEqual(self.page.find_all('[data-testid="toast-stack"] [data-toast="failure"]'), [])
        self.assertEqual(self.app.value("get_clients"), clients)

    def memory_peaks(self):
        """{process: peak resident KiB (VmHWM)} of the program and of the engine's processes it started."""
        peaks = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/status") as f:
                    fields = dict(line.split(":", 1) for line in f if ":" in line)
            except OSError:
                continue
            if int(entry) == self.app.pid or int(fields.get("PPid", "0")) == self.app.pid:
                if "VmHWM" in fields:
                    peaks[f"{fields['Name'].strip()} {entry}"] = int(fields["VmHWM"].split()[0])
        return peaks

    def test_9b_a_file_past_the_hosts_limit_is_refused_before_it_moves_and_changes_nothing(self):
        path = os.path.join(self.folders.root, "holiday video.zyl")
        with open(path, "wb") as f:
            f.truncate(300 << 20)  # sparse: the disk holds nothing of it
        self.page.execute("localStorage.setItem('hideWeekends', 'true'); localStorage.setItem('copyIncludesHours',"
                          " 'false');")
        prefs = self.page.execute("return [localStorage.getItem('hideWeekends'),"
                                  " localStorage.getItem('copyIncludesHours')];")
        database = self.app.value("export_data", {"localPrefs": None})

        def data():
            """The database's content, less the export's moment and the e-mail poll's mark, which a pass moves."""
            content = json.loads(self.app.value("export_data", {"localPrefs": None}))
            del content["exported_at"]
            content["app_settings"].pop("last_email_poll", None)
            return content
        held = data()
        self.visit("Data")
        peaks = self.memory_peaks()
        self.choose_file(path)
        self.page.wait_for(lambda: self.status(), timeout=60, what="the import's status")
        self.assertEqual(self.status(), "Import failed: The file is larger than 256 MiB, the most the program reads")
        # No process took the file in: each peak stays within a few MiB of where it was.
        grown = {name: (self.memory_peaks().get(name, kib) - kib) >> 10 for name, kib in peaks.items()}
        self.assertTrue(all(mib < 64 for mib in grown.values()), f"peaks grew by these MiB: {grown}")
        self.assertEqual(data(), held)
        self.assertEqual(self.page.execute("return [localStorage.getItem('hideWeekends'),"
                                           " localStorage.getItem('copyIncludesHours')];"), prefs)
        # The field is free again: a good file chosen next is imported.
        good = self.write_file("good.zyl", database)
        self.choose_file(good)
        self.page.wait_for(lambda: self.status() == "Import complete. All data restored.", timeout=20,
                           what="the next import")


if __name__ == "__main__":
    unittest.main(verbosity=2)
