"""Every end of the program keeps what it can and leaves no script running.

SIGTERM, SIGINT and SIGHUP (a logout, a service manager's stop, Ctrl-C) end
the program as Quit does once its loop runs: every write asked before them is
stored, the mail-client script's process group is ended, the data folder is
let go and the status is 0; a second signal during that changes nothing.
Before the loop runs a signal keeps its default action. A lost display ends
the script's group and the program with status 1; after kill -9 the script
itself ends with the program.

A stand-in `powershell` (tests/fixtures/powershell) comes first on PATH: the
calendar read leaves a child in its group and sleeps for SLOW_SECONDS. Writes
are held back by a transaction of the test's own on the database."""

import contextlib
import fcntl
import os
import signal
import sqlite3
import subprocess
import threading
import time
import unittest

import harness
from test_quit import SLOW_DAY, SLOW_READ_JS, SLOW_SECONDS, group_members, lock_is_held
from test_start import Screen

WORK_END = "18:45"
BATCH_DAY = "2031-03-13"

# Asked while the database is held: a setting, a batch of e-mails (which
# announces "logs-updated" once stored) and the prompt's hide (a window
# operation). Their answers never come: the program ends.
WRITES_JS = """
var host = window.__BILLOWMERE__;
host.invoke('set_app_setting', {key: 'work_end', value: arguments[0]});
host.invoke('log_email_batch', {entries: arguments[1]});
host.invoke('hide_email_popup', {});
"""

# How long after the first signal the test's transaction keeps the writes
# waiting; under the database's busy time-out (5 s) from when they were asked.
HOLD_SECONDS = 2.5


def signal_name(sig):
    return signal.Signals(sig).name


def end_group(pgid):
    """A failed case must not leave the script's group to the next."""
    try:
        os.killpg(pgid, signal.SIGKILL)
    except OSError:
        pass


class SlowRead:
    """A world with the slow calendar read going on in a started program."""

    def __init__(self, test, stack, session):
        self.folders = harness.Folders()
        stack.callback(self.folders.cleanup)
        env, self.ps_log = self.folders.scripted_powershell(
            {"calendar": {"stdout": "[]", "group_child": 3600, "sleep": SLOW_SECONDS}})
        self.app = harness.App.start(self.folders, session, extra_env=env)
        stack.callback(self.app.stop)
        self.app.page.execute(SLOW_READ_JS, SLOW_DAY)
        self.call = harness.wait_for_engine(
            lambda: [c for c in harness.powershell_calls(self.ps_log) if c["kind"] == "calendar"][-1:],
            what="the slow calendar read")[0]
        stack.callback(end_group, self.call["pgid"])
        test.assertEqual(group_members(self.call["pgid"]).count(self.call["group_child"]), 1,
                         "the script's child runs")

    def script_gone(self):
        return not group_members(self.call["pgid"])


class EndSignals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_each_end_signal_stores_every_write_asked_before_it_and_ends_the_script(self):
        # (the signal, the signals sent again while the writes still wait)
        cases = [(signal.SIGTERM, ()), (signal.SIGINT, ()), (signal.SIGHUP, ()),
                 (signal.SIGTERM, (signal.SIGTERM, signal.SIGINT, signal.SIGHUP))]
        for first, again in cases:
            with self.subTest(signal=signal_name(first), again=[signal_name(s) for s in again]), \
                    contextlib.ExitStack() as stack:
                self.end_by_signal(stack, first, again)

    def end_by_signal(self, stack, first, again):
        world = SlowRead(self, stack, self.session)
        app, folders = world.app, world.folders
        client = app.value("create_client", {"data": {
            "name": "Borealis", "weekly_target": 10, "color": "#336699", "nicknames": []}})["id"]
        entries = [{"email_id": "conv-%d" % n, "subject": "Report %d" % n, "sent_on": "2031-03-13T10:0%d:00Z" % n,
                    "client_id": client, "date": BATCH_DAY, "minutes": 30} for n in range(2)]

        holder = sqlite3.connect(folders.database, timeout=10, isolation_level=None, check_same_thread=False)
        stack.callback(holder.close)
        holder.execute("BEGIN IMMEDIATE")
        app.page.execute(WRITES_JS, WORK_END, entries)
        # Answered at once by the bridge, behind the writes: they have reached the host.
        app.value("plugin:app|shell_version")

        os.kill(app.pid, first)
        signalled = time.monotonic()
        released = {}

        def release():
            released["at"] = time.monotonic()
            holder.execute("ROLLBACK")
        releaser = threading.Timer(HOLD_SECONDS, release)
        releaser.start()
        stack.callback(releaser.join)
        stack.callback(releaser.cancel)
        for sig in again:
            time.sleep(0.3)
            os.kill(app.pid, sig)
        if again:
            time.sleep(0.3)
            self.assertTrue(app.alive(), "a later signal ended the program before the writes were stored")

        status = app.wait_exit(timeout=harness.ENGINE_DEADLINE)
        ended = time.monotonic()
        self.assertEqual(status, 0)
        releaser.join()
        # It waited for the writes, not for the drain's bound (10 s).
        self.assertGreaterEqual(ended, released["at"])
        self.assertLess(ended - signalled, HOLD_SECONDS + 6)
        harness.wait_until(world.script_gone, timeout=5, what="the script's process group to be gone")
        with open(app.stderr_path, errors="replace") as f:
            self.assertNotIn("panicked", f.read())

        db = sqlite3.connect(folders.database)
        try:
            setting = db.execute("SELECT value FROM app_settings WHERE key = 'work_end'").fetchone()
            items = sorted(r[0] for r in db.execute("SELECT conversation_id FROM email_log_items"))
            hours = db.execute("SELECT SUM(hours) FROM logs WHERE client_id = ? AND date = ?",
                               (client, BATCH_DAY)).fetchone()[0]
            dismissed = db.execute("SELECT COUNT(*) FROM dismissed_items WHERE item_type = 'email'").fetchone()[0]
        finally:
            db.close()
        self.assertEqual(setting, (WORK_END,))
        self.assertEqual(items, ["conv-0", "conv-1"])
        self.assertEqual((hours, dismissed), (1.0, 2))

        # The data folder is let go: a new start runs on it.
        self.assertFalse(lock_is_held(os.path.join(folders.app_data, "billowmere.lock")))
        second = harness.App.start(folders, self.session)
        stack.callback(second.stop)
        self.assertEqual(second.value("get_app_settings")["work_end"], WORK_END)
        self.assertTrue(second.alive())

    def test_before_the_loop_runs_a_signal_keeps_its_default_action(self):
        # A start with no bus to hand over to waits for a data folder that
        # another holds, before its loop runs (and here it never runs).
        folders = harness.Folders()
        self.addCleanup(folders.cleanup)
        os.makedirs(folders.app_data)
        lock_path = os.path.join(folders.app_data, "billowmere.lock")
        lock = os.open(lock_path, os.O_RDWR | os.O_CREAT, 0o600)
        self.addCleanup(os.close, lock)
        fcntl.flock(lock, fcntl.LOCK_EX)
        env = dict(os.environ, NO_AT_BRIDGE="1", **folders.env())
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(folders.root, "no-bus")
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signal_name(sig)):
                proc = subprocess.Popen([harness.binary()], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.addCleanup(harness.stop_process, proc)

                def past_the_display():
                    """It holds a socket: its display is open, and it goes on to the lock's wait."""
                    try:
                        fds = os.listdir(f"/proc/{proc.pid}/fd")
                        return any(os.readlink(f"/proc/{proc.pid}/fd/{fd}").startswith("socket:") for fd in fds)
                    except OSError:
                        return False
                harness.wait_for_engine(past_the_display, what="the start to open its display")
                proc.send_signal(sig)
                # The lock's wait is 15 s: a signal that did not end it would be outwaited here.
                self.assertEqual(proc.wait(timeout=10), -sig)


class OtherEnds(unittest.TestCase):
    def test_a_lost_display_ends_the_script_and_the_program_with_status_1(self):
        with contextlib.ExitStack() as stack:
            screen = Screen("1280x1024")
            stack.callback(screen.stop)
            session = harness.Session()
            stack.callback(session.stop)
            world = SlowRead(self, stack, session)
            screen.proc.kill()
            self.assertEqual(world.app.wait_exit(timeout=harness.ENGINE_DEADLINE), 1)
            harness.wait_until(world.script_gone, timeout=5, what="the script's process group to be gone")

    def test_kill_9_takes_the_script_along(self):
        with contextlib.ExitStack() as stack:
            session = harness.Session()
            stack.callback(session.stop)
            world = SlowRead(self, stack, session)
            world.app.proc.send_signal(signal.SIGKILL)
            self.assertEqual(world.app.wait_exit(timeout=harness.ENGINE_DEADLINE), -signal.SIGKILL)
            # The script's own process; what it started is not reached on this road.
            harness.wait_until(lambda: world.call["pid"] not in group_members(world.call["pgid"]), timeout=5,
                               what="the script to end")


if __name__ == "__main__":
    unittest.main(verbosity=2)
