"""The desktop shell and the program's life, end to end (one program start
serves most checks; the last ones quit and start it again)."""

import os
import sqlite3
import subprocess
import time
import unittest

import harness


class Shell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session()
        cls.folders = harness.Folders()
        cls.app = harness.App.start(cls.folders, cls.session)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.session.stop()
        cls.folders.cleanup()

    def assertRejected(self, reply, text):
        self.assertEqual(reply, {"ok": False, "error": text, "type": "string"})

    # ---- start-up ----

    def test_01_startup_writes_exactly_the_six_lines_and_the_database(self):
        self.assertEqual(self.folders.log_messages(), self.folders.normal_start_log())
        with sqlite3.connect(f"file:{self.folders.database}?mode=ro", uri=True) as conn:
            tables = {r[0] for r in conn.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
            settings = dict(conn.execute("SELECT key, value FROM app_settings"))
        self.assertTrue({"clients", "internal_presets", "note_templates", "logs", "email_log_items",
                         "dismissed_items", "app_settings"} <= tables, tables)
        self.assertEqual(settings["work_start"], "08:00")
        self.assertEqual(settings["reminder_enabled"], "true")

    def test_02_main_window_shows_the_origin_root_titled_billowmere(self):
        self.assertEqual(self.app.page.url(), "billowmere://localhost/")
        self.assertEqual(self.app.page.title(), "Billowmere")
        titles = [title for _wid, title in self.app.windows()]
        self.assertEqual(titles, ["Billowmere"])  # the prompt window exists but is hidden

    def test_03_tray_has_open_separator_quit_and_its_tooltip(self):
        tray = self.app.tray()
        self.assertEqual(tray.menu(), ["Open Billowmere", "-", "Quit"])
        self.assertEqual(tray.title(), "Billowmere")
        self.assertTrue(os.path.exists(os.path.join(self.folders.root, "home", ".cache", "billowmere",
                                                    "tray-icon.png")))

    # ---- the bridge ----

    def test_10_a_page_call_reaches_the_dispatcher(self):
        reply = self.app.invoke("get_app_settings")
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(reply["value"]["work_end"], "17:00")

    def test_11_a_missing_argument_is_rejected_with_the_frames_plain_text(self):
        self.assertRejected(self.app.invoke("create_client", {}),
                            "invalid args `data` for command `create_client`: "
                            "command create_client missing required key data")
        self.assertRejected(self.app.invoke("no_such_command"), "Command no_such_command not found")

    def test_12_a_shell_command_outside_the_grant_is_refused(self):
        self.assertRejected(self.app.invoke("plugin:window|set_title", {"title": "x"}),
                            "Command plugin:window|set_title not allowed by ACL")
        self.assertEqual(self.app.invoke("plugin:window|title"), {"ok": True, "value": "Billowmere"})

    def test_13_the_bridge_object_cannot_be_replaced(self):
        result = self.app.page.execute(
            "var before = window.__BILLOWMERE__;"
            "try { window.__BILLOWMERE__ = {}; } catch (e) {}"
            "try { before.invoke = null; } catch (e) {}"
            "return [window.__BILLOWMERE__ === before, typeof before.invoke, Object.isFrozen(before)];")
        self.assertEqual(result, [True, "function", True])

    def test_14_an_event_reaches_a_listening_page_until_it_unlistens(self):
        page = self.app.page
        page.execute_async(
            "var done = arguments[0]; window.__seen = [];"
            "window.__BILLOWMERE__.listen('logs-updated', function (e) { window.__seen.push(e); })"
            ".then(function (unlisten) { window.__unlisten = unlisten; done(true); }, done);")
        self.assertTrue(self.app.invoke("plugin:event|emit", {"event": "logs-updated", "payload": None})["ok"])
        seen = page.wait_for(lambda: page.execute("return window.__seen"), what="the event")
        self.assertEqual(len(seen), 1)
        self.assertEqual(seen[0]["event"], "logs-updated")
        self.assertIsNone(seen[0]["payload"])
        page.execute_async("var done = arguments[0]; window.__unlisten().then(function () { done(true); }, done);")
        self.app.invoke("plugin:event|emit", {"event": "logs-updated", "payload": None})
        self.app.invoke("get_clients")  # a round trip after the emit
        self.assertEqual(len(page.execute("return window.__seen")), 1)

    def test_15_the_view_stays_inside_the_origin(self):
        page = self.app.page
        page.execute("location.href = 'https://example.com/';")
        time.sleep(0.5)
        self.assertEqual(page.url(), "billowmere://localhost/")
        self.assertEqual(page.execute("return window.open('https://example.com/')"), None)

    def test_16_links_to_other_schemes_are_not_opened(self):
        for address in ("file:///etc/passwd", "ftp://example.com/x", "https://", "https://x", "javascript:alert(1)"):
            reply = self.app.invoke("plugin:shell|open", {"path": address})
            self.assertFalse(reply["ok"], (address, reply))
            self.assertEqual(reply["type"], "string")

    def test_16b_blank_links_to_web_addresses_are_taken_from_the_view(self):
        page = self.app.page
        page.execute(
            "window.__clicks = [];"
            "window.addEventListener('click', function (e) { window.__clicks.push(e.defaultPrevented); });"
            "function link(id, href, target) { var a = document.createElement('a'); a.id = id; a.href = href;"
            "  if (target) a.target = target; var i = document.createElement('span'); i.id = id + '-icon';"
            "  i.textContent = id; a.appendChild(i); document.body.prepend(a); }"
            "link('bm-web', 'https://example.com/x', '_blank'); link('bm-ftp', 'ftp://example.com/x', '_blank');"
            "link('bm-self', 'https://example.com/y', '');")
        for element_id in ("bm-web-icon", "bm-ftp-icon", "bm-self-icon"):
            page.execute("document.getElementById(arguments[0]).click();", element_id)
        self.assertEqual(page.execute("return window.__clicks"), [True, False, False])
        time.sleep(0.3)
        self.assertEqual(page.url(), "billowmere://localhost/")
        page.execute("['bm-web', 'bm-ftp', 'bm-self'].forEach(function (id) { document.getElementById(id).remove(); });")

    def test_17_a_double_press_on_a_drag_region_toggles_maximized(self):
        page = self.app.page
        page.execute(
            "var row = document.createElement('div'); row.id = 'bm-drag'; row.setAttribute('data-drag-region', '');"
            "row.style.height = '40px'; var title = document.createElement('span'); title.id = 'bm-drag-title';"
            "title.textContent = 'Title'; row.appendChild(title);"
            "var off = document.createElement('div'); off.id = 'bm-drag-off'; off.setAttribute('data-drag-region', 'false');"
            "document.body.prepend(off); document.body.prepend(row);")
        press = ("var e = new MouseEvent('mousedown', {button: arguments[1], detail: 2, bubbles: true, cancelable: true});"
                 "document.getElementById(arguments[0]).dispatchEvent(e); return e.defaultPrevented;")
        maximized = lambda: self.app.invoke("plugin:window|is_maximized")["value"]  # noqa: E731
        self.assertFalse(maximized())
        self.assertFalse(page.execute(press, "bm-drag-title", 0))  # a child of the region: an ordinary press
        self.assertFalse(page.execute(press, "bm-drag-off", 0))
        self.assertFalse(page.execute(press, "bm-drag", 2))  # not the left button
        time.sleep(0.3)
        self.assertFalse(maximized())
        self.assertTrue(page.execute(press, "bm-drag", 0))
        harness.wait_until(maximized, what="the window to be maximized")
        page.execute(press, "bm-drag", 0)
        harness.wait_until(lambda: not maximized(), what="the window to be restored")
        page.execute("document.getElementById('bm-drag').remove(); document.getElementById('bm-drag-off').remove();")

    # ---- window life ----

    def test_20_a_close_request_hides_the_window_and_the_program_goes_on(self):
        windows = self.app.windows()
        self.assertEqual(len(windows), 1, windows)
        self.app.close_window(windows[0][0])
        harness.wait_until(lambda: self.app.windows() == [], what="the main window to be hidden")
        self.assertEqual(self.app.invoke("plugin:window|is_visible"), {"ok": True, "value": False})
        self.assertTrue(self.app.alive())
        self.assertEqual(self.folders.log_messages(), self.folders.normal_start_log())  # hiding logs nothing

    def test_21_open_billowmere_brings_the_same_page_back(self):
        self.app.page.execute("window.__marker = 42;")
        self.app.tray().click("Open Billowmere")
        harness.wait_until(lambda: len(self.app.windows()) == 1, what="the main window to come back")
        self.assertEqual(self.app.invoke("plugin:window|is_visible"), {"ok": True, "value": True})
        self.assertEqual(self.app.page.execute("return window.__marker"), 42)

    def test_30_quit_exits_with_zero_and_local_storage_survives_a_restart(self):
        page = self.app.page
        page.execute("localStorage.setItem('hideWeekends', 'true');")
        harness.wait_for_engine(lambda: self.folders.local_storage_item("hideWeekends") == "true",
                                what="local storage on disk")
        self.app.tray().click("Quit")
        self.assertEqual(self.app.wait_exit(10), 0)
        self.assertNotIn("EXIT REQUESTED \u2014 preventing exit", self.folders.log_messages())
        self.app.stop()

        type(self).app = harness.App.start(self.folders, self.session)
        self.assertEqual(self.app.page.execute("return localStorage.getItem('hideWeekends')"), "true")
        # The previous run's lines are gone.
        self.assertEqual(self.folders.log_messages(), self.folders.normal_start_log())


class FailedStart(unittest.TestCase):
    def test_a_file_that_is_no_database_ends_start_up_with_the_setup_error(self):
        folders = harness.Folders()
        self.addCleanup(folders.cleanup)
        os.makedirs(folders.app_data)
        with open(folders.database, "wb") as f:
            f.write(b"x" * 4096)
        env = dict(os.environ, NO_AT_BRIDGE="1", **folders.env())
        done = subprocess.run([harness.binary()], env=env, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 101)
        self.assertEqual(folders.log_messages(), ["setup started", "app_data_dir = " + folders.app_data,
                                                  "db::init FAILED: file is not a database"])
        with open(os.path.join(folders.root, "state", "Billowmere", "crash.txt"), encoding="utf-8") as f:
            crash = f.read()
        self.assertIn("Failed to setup app: error encountered during setup hook: file is not a database", crash)

    def test_without_a_display_the_build_fails_before_setup(self):
        folders = harness.Folders()
        self.addCleanup(folders.cleanup)
        env = dict(os.environ, NO_AT_BRIDGE="1", **folders.env())
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        done = subprocess.run([harness.binary()], env=env, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 101)
        self.assertEqual(folders.log_messages(), [])  # setup never ran
        self.assertFalse(os.path.exists(folders.database))
        with open(os.path.join(folders.root, "state", "Billowmere", "crash.txt"), encoding="utf-8") as f:
            crash = f.read()
        self.assertTrue(crash.startswith("Billowmere panic:\npanicked at "), crash)
        self.assertTrue(crash.endswith(":\nerror while building the application: cannot open the display\n"), crash)


if __name__ == "__main__":
    unittest.main(verbosity=2)
