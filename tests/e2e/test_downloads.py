"""The web view's downloads in the real program: the Settings page's export
lands in the desktop's download folder (read from user-dirs.dirs) without a
dialog, a second export beside the first instead of over it, a file already
there is never touched, a name from the page cannot leave the folder, a
download that cannot be saved says why, and each outcome is told by a desktop
notification (checked against a stand-in notification service) and to the
page, whose export says it succeeded only once the file is stored: on a full
disk (a small file system mounted over the download folder) it says the disk
is full. A downloaded backup then restores through the hidden file field. One program start on a
fresh database and a temporary home."""

import datetime
import errno
import json
import os
import re
import subprocess
import time
import unittest

import harness
import webdriver

# The page's own way of handing a file over: a temporary link to a blob, clicked.
DOWNLOAD_JS = """
var blob = new Blob([arguments[1]], {type: "application/octet-stream"});
var url = URL.createObjectURL(blob), link = document.createElement("a");
link.href = url;
link.download = arguments[0];
document.body.appendChild(link);
link.click();
link.remove();
URL.revokeObjectURL(url);
"""

# The local preferences the page sends with an export.
PREFS_JS = harness.STORE_JS + """
var s = store.getState();
return {hideWeekends: s.hideWeekends, copyIncludesHours: s.copyIncludesHours};
"""

EXPORTED_AT = re.compile(r'"exported_at": *"[^"]*"')


class Downloads(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session()
        cls.folders = harness.Folders()
        cls.home = cls.folders.env()["HOME"]
        cls.config = os.path.join(cls.folders.root, "config")
        # The download folder does not exist yet: the first download makes it.
        cls.downloads = os.path.join(cls.home, "Fetched Files")
        os.makedirs(os.path.join(cls.config))
        with open(os.path.join(cls.config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('# written by the test\nXDG_DESKTOP_DIR="$HOME/Desktop"\n'
                    'XDG_DOWNLOAD_DIR="$HOME/Fetched Files"\n')
        cls.notices_file = os.path.join(cls.folders.root, "notifications.jsonl")
        cls.notifier = subprocess.Popen([harness.GI_PYTHON, os.path.join(harness.HERE, "fake_notifications.py"),
                                         cls.notices_file])
        harness.wait_until(lambda: {"ready": True} in cls.read_notices(), what="the notification service")
        cls.app = harness.App.start(cls.folders, cls.session, extra_env={"XDG_CONFIG_HOME": cls.config})
        cls.page = cls.app.page
        cls.app.wait_for_store()

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.notifier.terminate()
        cls.notifier.wait(5)
        cls.session.stop()
        cls.folders.cleanup()

    # ---- helpers ----

    @classmethod
    def read_notices(cls):
        try:
            with open(cls.notices_file, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def notices(self):
        return [n for n in self.read_notices() if "ready" not in n]

    def new_notices(self, count, before):
        """Waits for `count` notifications after the first `before` ones and answers them."""
        found = self.page.wait_for(lambda: (lambda n: n if len(n) >= count else None)(self.notices()[before:]),
                                   timeout=30, what=f"{count} notification(s)")
        return found

    def listing(self, folder):
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def read(self, *parts):
        with open(os.path.join(*parts), encoding="utf-8") as f:
            return f.read()

    def status(self):
        return self.page.execute("var s = document.querySelector('[role=status]'); return s && s.textContent;")

    def export_button(self):
        return self.page.wait_for(lambda: self.page.execute(
            "return Array.prototype.find.call(document.querySelectorAll('main button'),"
            " function (b) { return b.textContent.trim() === 'Export .zyl' && !b.disabled; }) || null;"),
            what="the enabled export button")

    def export(self):
        """Presses "Export .zyl" and waits for the page's report."""
        button = self.export_button()
        webdriver.Element(self.page, button[webdriver.ELEMENT_KEY]).click()
        self.page.wait_for(lambda: self.status() == "Backup downloaded successfully.", timeout=20,
                           what="the export's status")

    # ---- the tests ----

    def test_1_two_exports_land_beside_each_other_and_replace_nothing(self):
        client = self.app.value("create_client", {"data": {
            "name": "Kept Co", "nicknames": ["KC"], "weekly_target": 6, "sf_url": None, "domain_match": None,
            "color": "#14b8a6"}})
        day = datetime.date.today().isoformat()
        self.app.value("create_log", {"data": {"client_id": client["id"], "preset_id": None, "date": day,
                                               "hours": 1.5, "notes": "exported entry"}})
        date_before = datetime.datetime.now(datetime.timezone.utc).date().isoformat()
        self.app.visit_settings("Data")
        before = len(self.notices())
        self.export()
        first_notice = self.new_notices(1, before)
        self.export()
        notices = self.new_notices(2, before)
        date_after = datetime.datetime.now(datetime.timezone.utc).date().isoformat()

        names = self.listing(self.downloads)
        self.assertEqual(len(names), 2, names)
        date = names[0][len("billowmere_backup_"):][:10]
        self.assertIn(date, (date_before, date_after))
        self.assertEqual(names, [f"billowmere_backup_{date} (1).zyl", f"billowmere_backup_{date}.zyl"])
        self.assertEqual([n for n in self.listing(self.home) if n.endswith(".zyl")], [])  # none beside the folder

        # Each file is the host's export text; only the moment of export differs.
        reference = self.app.value("export_data", {"localPrefs": self.page.execute(PREFS_JS)})
        marker = EXPORTED_AT.search(reference).group(0)
        for name in names:
            text = self.read(self.downloads, name)
            self.assertEqual(len(EXPORTED_AT.findall(text)), 1, name)
            self.assertEqual(EXPORTED_AT.sub(lambda m: marker, text), reference, name)
        self.assertEqual([c["name"] for c in json.loads(reference)["clients"]], ["Kept Co"])

        first, second = (os.path.join(self.downloads, f"billowmere_backup_{date}{n}.zyl") for n in ("", " (1)"))
        self.assertEqual(first_notice[0]["summary"], "Download complete")
        self.assertEqual([(n["app"], n["summary"], n["body"]) for n in notices], [
            ("Billowmere", "Download complete", f"Saved to {first}"),
            ("Billowmere", "Download complete", f"Saved to {second}")])

        # A file already in the way is passed over and left as it was.
        planted = os.path.join(self.downloads, f"billowmere_backup_{date} (2).zyl")
        with open(planted, "w", encoding="utf-8") as f:
            f.write("the user's own file")
        self.export()
        [third] = self.new_notices(1, before + 2)
        self.assertEqual(self.read(planted), "the user's own file")
        self.assertEqual(third["body"], f"Saved to {os.path.join(self.downloads, f'billowmere_backup_{date} (3).zyl')}")
        self.assertIn(f"billowmere_backup_{date} (3).zyl", self.listing(self.downloads))

    def test_2_a_downloaded_backup_restores_through_the_file_field(self):
        kept = self.app.value("create_client", {"data": {
            "name": "Restored Co", "nicknames": [], "weekly_target": 4, "sf_url": None, "domain_match": None,
            "color": None}})
        clients = self.app.value("get_clients")
        self.app.visit_settings("Data")
        known = set(self.listing(self.downloads))
        before = len(self.notices())
        self.export()
        self.new_notices(1, before)
        [name] = set(self.listing(self.downloads)) - known
        path = os.path.join(self.downloads, name)

        self.app.value("delete_client", {"id": kept["id"]})
        self.app.value("create_client", {"data": {
            "name": "Later Co", "nicknames": [], "weekly_target": 0, "sf_url": None, "domain_match": None,
            "color": None}})
        self.assertNotEqual(self.app.value("get_clients"), clients)
        self.page.find('input[type=file][data-testid="import-file"]').send_keys(path)
        self.page.wait_for(lambda: self.status() == "Import complete. All data restored.", timeout=20,
                           what="the import's status")
        self.assertEqual(self.app.value("get_clients"), clients)
        self.assertIn("Restored Co", self.page.execute(
            harness.STORE_JS + "return store.getState().clients.map(function (c) { return c.name; });"))

    def test_2b_a_double_click_on_export_saves_one_file(self):
        self.app.visit_settings("Data")
        known = set(self.listing(self.downloads))
        before = len(self.notices())
        button = webdriver.Element(self.page, self.export_button()[webdriver.ELEMENT_KEY])
        rect = button.rect()
        x, y = rect["x"] + rect["width"] / 2, rect["y"] + rect["height"] / 2
        # Two presses 80 ms apart: the first export has ended before the second press.
        press = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        self.page.command("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "actions": [
            {"type": "pointerMove", "duration": 0, "x": int(x), "y": int(y), "origin": "viewport"},
            *press, {"type": "pause", "duration": 80}, *press]}]})
        self.page.command("DELETE", "/actions")
        self.page.wait_for(lambda: self.status() == "Backup downloaded successfully.", timeout=20,
                           what="the export's status")
        self.new_notices(1, before)
        # A second download would follow the first within moments.
        time.sleep(2)
        self.assertEqual(len(self.notices()), before + 1)
        self.assertEqual(len(set(self.listing(self.downloads)) - known), 1)

        # A click of its own, later, is another backup.
        self.export()
        self.new_notices(2, before)
        self.assertEqual(len(set(self.listing(self.downloads)) - known), 2)

    def test_3_a_name_from_the_page_stays_in_the_download_folder(self):
        known = set(self.listing(self.downloads))
        before = len(self.notices())
        self.page.execute(DOWNLOAD_JS, "../../escaped.txt", "inside")
        [notice] = self.new_notices(1, before)
        self.assertEqual(set(self.listing(self.downloads)) - known, {"escaped.txt"})
        self.assertEqual(self.read(self.downloads, "escaped.txt"), "inside")
        self.assertEqual(notice["body"], f"Saved to {os.path.join(self.downloads, 'escaped.txt')}")
        self.assertFalse(os.path.exists(os.path.join(self.folders.root, "escaped.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.home, "escaped.txt")))

    def test_4_a_download_that_cannot_be_saved_says_why_and_leaves_nothing(self):
        known = self.listing(self.downloads)
        before = len(self.notices())
        name = "x" * 300 + ".zyl"  # longer than a file name may be
        self.page.execute(DOWNLOAD_JS, name, "never stored")
        [notice] = self.new_notices(1, before)
        self.assertEqual(notice["summary"], "Download failed")
        self.assertEqual(notice["body"], f"{name} could not be saved: File name too long")
        self.assertEqual(self.listing(self.downloads), known)

        # The failure is told once, and the next download goes on as usual.
        self.page.execute(DOWNLOAD_JS, "after.txt", "later")
        self.new_notices(2, before)
        self.assertEqual([n["summary"] for n in self.notices()[before:]], ["Download failed", "Download complete"])
        self.assertEqual(self.read(self.downloads, "after.txt"), "later")


    def test_5_an_export_to_a_full_disk_says_the_disk_is_full_and_never_succeeds(self):
        os.makedirs(self.downloads, exist_ok=True)
        home_backups = [n for n in self.listing(self.home) if n.endswith(".zyl")]
        # A small file system of its own over the download folder, filled to the last byte.
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0755", "tmpfs", self.downloads],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("a file system cannot be mounted here: " + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", "-l", self.downloads], check=True)
        filler = os.path.join(self.downloads, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while True:
                os.write(fd, b"\0" * 4096)
        except OSError as e:
            self.assertEqual(e.errno, errno.ENOSPC)
        finally:
            os.close(fd)
        self.assertEqual(os.statvfs(self.downloads).f_bavail, 0)

        self.app.visit_settings("Data")
        before = len(self.notices())
        webdriver.Element(self.page, self.export_button()[webdriver.ELEMENT_KEY]).click()
        self.page.wait_for(lambda: (self.status() or "").startswith("Export failed"), timeout=20,
                           what="the export's failure")
        self.assertEqual(self.status(), "Export failed: The disk is full")
        [notice] = self.new_notices(1, before)
        self.assertEqual(notice["summary"], "Download failed")
        self.assertRegex(notice["body"], r"^billowmere_backup_\d{4}-\d\d-\d\d\.zyl could not be saved: The disk is full$")
        self.assertEqual(self.listing(self.downloads), ["filler"])  # no empty or partial backup left
        self.assertEqual([n for n in self.listing(self.home) if n.endswith(".zyl")], home_backups)  # nor elsewhere

        # With room again the same folder takes the next export, and the page says so.
        os.remove(filler)
        self.export()
        self.new_notices(2, before)
        [name] = self.listing(self.downloads)
        self.assertTrue(name.startswith("billowmere_backup_"), name)
        self.assertIn('"zyl_version"', self.read(self.downloads, name))


if __name__ == "__main__":
    unittest.main(verbosity=2)
