"""One program per desktop, end to end. A second start under the running
program's session bus hands over: the running program shows its hidden window
and goes on, the second ends with status 0. A second start on the same data
without that bus (none at all, or another session's) finds the data folder
locked, waits for it a while (a program on its way out would let go) and says
so. Either way the second start leaves every file as it was.
billowmere-cli works beside the running program, and the lock dies with it."""

import hashlib
import os
import signal
import subprocess
import time
import unittest

import harness

ALREADY_RUNNING = "Billowmere is already running"


def cli():
    path = os.environ.get("BILLOWMERE_CLI")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("BILLOWMERE_CLI must name the built billowmere-cli")
    return path


class SecondStart(unittest.TestCase):
    maxDiff = None
    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session()
        cls.folders = harness.Folders()
        cls.app = harness.App.start(cls.folders, cls.session)
        # No e-mail poll pass may write the database while a test compares it.
        reply = cls.app.invoke("set_app_setting", {"key": "email_notify_enabled", "value": "false"})
        assert reply["ok"], reply

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.session.stop()
        cls.folders.cleanup()

    def files(self):
        """Every file below the temporary root, path -> (size, modification time, digest), but
        what the first program's engine may write meanwhile (its data, the shader cache) and
        that program's output."""
        root = self.folders.root
        skipped = {os.path.join(self.folders.app_data, "webkit"),
                   os.path.join(root, "home", ".cache", "mesa_shader_cache"), self.app.stderr_path}
        found = {}
        for folder, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if os.path.join(folder, d) not in skipped]
            for name in names:
                path = os.path.join(folder, name)
                if path in skipped:
                    continue
                st = os.stat(path)
                if name.endswith("-shm"):
                    # SQLite's shared index: the running program's own reads mark it in place.
                    found[os.path.relpath(path, root)] = (st.st_size,)
                    continue
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                found[os.path.relpath(path, root)] = (st.st_size, st.st_mtime_ns, digest)
        return found

    def second_start(self, prefix=(), **env_changes):
        env = dict(os.environ, NO_AT_BRIDGE="1", **self.folders.env())
        env.update(env_changes)
        return subprocess.run([*prefix, harness.binary()], env=env, capture_output=True, text=True, timeout=60)

    def hide_main_window(self):
        windows = self.app.windows()
        self.assertEqual(len(windows), 1, windows)
        self.app.close_window(windows[0][0])
        harness.wait_until(lambda: self.app.windows() == [], what="the main window to be hidden")

    def assertUntouchedAndRunning(self, before):
        self.assertEqual(self.files(), before)
        self.assertEqual(self.folders.log_messages(), self.folders.normal_start_log())
        self.assertTrue(self.app.alive())
        self.assertTrue(self.app.invoke("get_clients")["ok"])

    def test_1_a_start_in_the_same_session_shows_the_hidden_window_and_ends(self):
        self.app.page.execute("window.__marker = 'first';")
        self.hide_main_window()
        before = self.files()
        self.assertIn(os.path.join("data", "com.billowmere.app", "billowmere.lock"), before)

        done = self.second_start()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn(ALREADY_RUNNING, done.stderr)  # it handed over, it did not stop at the lock

        harness.wait_until(lambda: [title for _wid, title in self.app.windows()] == ["Billowmere"],
                           what="the main window to come back")
        self.assertEqual(self.app.invoke("plugin:window|is_visible"), {"ok": True, "value": True})
        self.assertEqual(self.app.page.execute("return window.__marker"), "first")  # the same page
        self.assertUntouchedAndRunning(before)

    def test_2_a_start_without_a_session_bus_finds_the_lock(self):
        self.hide_main_window()
        before = self.files()
        no_bus = "unix:path=" + os.path.join(self.folders.root, "no-bus")
        done = self.second_start(DBUS_SESSION_BUS_ADDRESS=no_bus)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(ALREADY_RUNNING + "\n", done.stderr)
        time.sleep(0.5)
        self.assertEqual(self.app.windows(), [])  # nothing reached the running program
        self.assertUntouchedAndRunning(before)

    def test_3_a_start_in_another_session_finds_the_lock(self):
        # Its own bus: there it holds the name, and the lock alone stops it.
        before = self.files()
        done = self.second_start(prefix=("dbus-run-session", "--"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(ALREADY_RUNNING + "\n", done.stderr)
        self.assertUntouchedAndRunning(before)

    def test_4_billowmere_cli_reads_and_writes_beside_the_running_program(self):
        env = dict(os.environ, **self.folders.env())
        client = ('{"data": {"name": "Quay Partners", "nicknames": [], "weekly_target": 4, "sf_url": null,'
                  ' "domain_match": null, "color": null}}')
        done = subprocess.run([cli(), "invoke", "create_client", client], env=env, capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Quay Partners", done.stdout)
        reply = self.app.invoke("get_clients")
        self.assertEqual([c["name"] for c in reply["value"]], ["Quay Partners"])

    def test_9_a_killed_program_leaves_no_lock_behind(self):
        self.app.proc.send_signal(signal.SIGKILL)
        self.app.wait_exit(10)
        self.app.stop()
        type(self).app = harness.App.start(self.folders, self.session)
        self.assertEqual(self.folders.log_messages(), self.folders.normal_start_log())
        self.assertEqual([c["name"] for c in self.app.invoke("get_clients")["value"]], ["Quay Partners"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
