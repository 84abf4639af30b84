"""Quit while a mail-client read runs: the program ends without waiting for
the script, leaves nothing of the script's process group running, and a start
right after Quit runs, also while the program on its way out still finishes a
write asked before Quit (it then holds the data folder's lock for a while).

A stand-in `powershell` (tests/fixtures/powershell) comes first on PATH: the
calendar read prints, leaves a child in its group and sleeps for SLOW_SECONDS.
The write is held back by a transaction of the test's own on the database."""

import contextlib
import fcntl
import glob
import os
import signal
import sqlite3
import threading
import time
import unittest

import harness

SLOW_SECONDS = 20
SLOW_DAY = "2031-03-14"

SLOW_READ_JS = """
window.__bmRead = null;
window.__BILLOWMERE__.invoke('get_outlook_suggestions', {date: arguments[0]})
  .then(function (v) { window.__bmRead = v; }, function (e) { window.__bmRead = 'refused: ' + e; });
"""

WORK_END = "18:30"
WRITE_JS = "window.__BILLOWMERE__.invoke('set_app_setting', {key: 'work_end', value: arguments[0]});"

def group_members(pgid):
    """The pids of the processes of the group pgid that still run (zombies left out)."""
    found = []
    for stat_path in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat_path) as f:
                text = f.read()
        except OSError:
            continue
        fields = text[text.rfind(")") + 2:].split()
        if len(fields) > 2 and fields[0] != "Z" and int(fields[2]) == pgid:
            found.append(int(stat_path.split("/")[2]))
    return found


def lock_is_held(path):
    """Whether another process holds the exclusive lock on path."""
    fd = os.open(path, os.O_RDWR)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return True
    finally:
        os.close(fd)
    return False


class QuitDuringASlowRead(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_quit_ends_the_script_and_a_start_right_after_runs(self):
        # write_held: how long after Quit the test's transaction keeps the write
        # asked before Quit waiting (the program holds its lock until then);
        # start_after: when the next start comes, after Quit.
        cases = [
            {"write_held": None, "start_after": 0.5},
            {"write_held": 2.5, "start_after": 0.5},
            {"write_held": 2.5, "start_after": 1.5},
        ]
        for case in cases:
            with self.subTest(**case), contextlib.ExitStack() as stack:
                self.stack = stack
                self.quit_and_start_again(**case)

    def setUpWorld(self):
        """Folders of their own, and the stand-in's scenario and call log in them."""
        self.folders = harness.Folders()
        self.stack.callback(self.folders.cleanup)
        self.env, self.ps_log = self.folders.scripted_powershell(
            {"calendar": {"stdout": "[]", "group_child": 3600, "sleep": SLOW_SECONDS}})

    def end_leftover(self, pgid):
        """A failed case must not leave the script's group to the next."""
        try:
            os.killpg(pgid, signal.SIGKILL)
        except OSError:
            pass

    def calendar_calls(self):
        return [call for call in harness.powershell_calls(self.ps_log) if call["kind"] == "calendar"]

    def start(self):
        app = harness.App.start(self.folders, self.session, extra_env=self.env)
        self.stack.callback(app.stop)
        return app

    def quit_and_start_again(self, write_held, start_after):
        self.setUpWorld()
        first = self.start()
        first.page.execute(SLOW_READ_JS, SLOW_DAY)
        call = harness.wait_for_engine(lambda: self.calendar_calls()[-1:], what="the slow calendar read")[0]
        self.stack.callback(self.end_leftover, call["pgid"])
        self.assertEqual(group_members(call["pgid"]).count(call["group_child"]), 1, "the script's child runs")

        holder = None
        if write_held is not None:
            holder = sqlite3.connect(self.folders.database, timeout=10, isolation_level=None,
                                     check_same_thread=False)
            self.stack.callback(holder.close)
            holder.execute("BEGIN IMMEDIATE")
            first.page.execute(WRITE_JS, WORK_END)
            time.sleep(0.5)  # the write has reached the host and waits for the database

        first.tray().click("Quit")
        quit_at = time.monotonic()
        ended = {}

        def note_exit():
            ended["status"] = first.wait_exit(timeout=harness.ENGINE_DEADLINE)
            ended["after"] = time.monotonic() - quit_at
        watcher = threading.Thread(target=note_exit, daemon=True)
        watcher.start()
        if holder is not None:
            releaser = threading.Timer(write_held, lambda: holder.execute("ROLLBACK"))
            releaser.start()
            self.stack.callback(releaser.join)
            self.stack.callback(releaser.cancel)

        time.sleep(max(0.0, quit_at + start_after - time.monotonic()))
        try:
            second = self.start()
        except AssertionError as e:
            with open(os.path.join(self.folders.root, "program-stderr.txt"), errors="replace") as f:
                said = f.read()[-300:]
            raise AssertionError(f"the start after Quit does not run ({e}); the programs said: {said!r}") from None

        # The first ended with its exit status, long before its read would have.
        watcher.join()
        self.assertEqual(ended.get("status"), 0, ended)
        self.assertLess(ended["after"], SLOW_SECONDS - 5, ended)
        harness.wait_until(lambda: not group_members(call["pgid"]), timeout=5,
                           what="the script's process group to be gone")

        # The second runs: its window is up and it holds the data folder.
        harness.wait_for_engine(lambda: second.windows(), what="the second start's window")
        self.assertTrue(second.alive())
        self.assertTrue(lock_is_held(os.path.join(self.folders.app_data, "billowmere.lock")))
        self.assertEqual(self.folders.log_messages(), self.folders.normal_start_log())
        if write_held is not None:
            # The write asked before Quit was stored before the first let go.
            self.assertEqual(second.value("get_app_settings")["work_end"], WORK_END)
        second.stop()
        self.assertFalse(second.alive())


if __name__ == "__main__":
    unittest.main(verbosity=2)
