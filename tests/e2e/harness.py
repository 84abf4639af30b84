"""End-to-end harness: the real program in a real engine, driven over WebDriver.

Run everything under `xvfb-run -a dbus-run-session` (tests/e2e/e2e.cmake does).
Reuse: a suite makes one `Session` (a light window manager and the stand-in tray
host), one `Folders` (private data folders) and starts the program with
`App.start`; `App.page` is the WebDriver session on the main window, `App.invoke`
calls the host through the page's bridge.
"""

import datetime
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import webdriver  # noqa: E402
from webdriver import wait_until  # noqa: E402,F401

GI_PYTHON = "/usr/bin/python3"  # Debian's Python, the one with gi

# The one deadline for the web engine's own delays (a web process starting, a
# page's first load, local storage reaching the disk): generous, because a
# loaded machine slows the engine while the behaviour holds.
ENGINE_DEADLINE = 60.0


def wait_for_engine(predicate, what, interval=0.05):
    """wait_until with the engine's deadline."""
    return wait_until(predicate, timeout=ENGINE_DEADLINE, interval=interval, what=what)


# Finds the store through the rendered tree: a component that reads the store
# keeps it among its hooks' dependencies ([callback, [store, selector]]).
STORE_JS = """
if (!window.__bmStore) {
  var node = document.querySelector("nav button");
  var key = node && Object.keys(node).find(function (k) { return k.indexOf("__reactFiber$") === 0; });
  for (var fiber = key ? node[key] : null; fiber && !window.__bmStore; fiber = fiber.return) {
    for (var hook = typeof fiber.type === "function" ? fiber.memoizedState : null; hook; hook = hook.next) {
      var m = hook.memoizedState, api = Array.isArray(m) && Array.isArray(m[1]) ? m[1][0] : null;
      if (api && typeof api.getState === "function" && typeof api.subscribe === "function" &&
          typeof api.getState().refreshWeek === "function") {
        window.__bmStore = api;
        break;
      }
    }
  }
}
var store = window.__bmStore;  // none before the page has hydrated
"""

# The Settings tabs whose trimmed text is the given label (only the selected one when asked).
# Hands the prompt's page its queue: the host fills it only from its five-minute
# poll, so the page's next get_pending_emails is answered here with the given
# e-mails. Every other call goes to the host; window.__bmSent notes each one's
# name. The bridge looks up its port's postMessage at each call.
PROMPT_QUEUE_JS = """
var emails = arguments[0];
window.__bmSent = [];
if (!window.__bmPost) window.__bmPost = MessagePort.prototype.postMessage;
var post = window.__bmPost;
MessagePort.prototype.postMessage = function (call) {
  var asked = call && typeof call.message === "string" ? JSON.parse(call.message) : null;
  if (asked) window.__bmSent.push(asked.cmd);
  if (!emails || !asked || asked.cmd !== "get_pending_emails") return post.apply(this, arguments);
  var port = this, reply = JSON.stringify({ok: true, value: emails});
  emails = null;
  setTimeout(function () { port.onmessage({data: {id: call.id, reply: reply}}); }, 0);
};
"""

# Changes the host's answers to one command (arguments[0]) until the page is
# loaded again: each call of it is handed to the host only after arguments[1]
# ms, so the page waits for its answer as for a slow host; or, when
# arguments[2] is a text, answered at once with that text as the host's
# refusal, without reaching the host. A delay of 0 and no text put the command
# back. window.__bmRefused[name] counts the calls refused so.
COMMAND_ANSWERS_JS = """
var cmd = arguments[0], delay = arguments[1] || 0, error = typeof arguments[2] === "string" ? arguments[2] : null;
if (!window.__bmPost) window.__bmPost = MessagePort.prototype.postMessage;
if (!window.__bmPlans) {
  var post = window.__bmPost, plans = window.__bmPlans = {}, refused = window.__bmRefused = {};
  MessagePort.prototype.postMessage = function (call) {
    var asked = call && typeof call.message === "string" ? JSON.parse(call.message) : null;
    var plan = asked && plans[asked.cmd];
    if (!plan) return post.apply(this, arguments);
    var port = this, args = arguments;
    if (plan.error === null) return void setTimeout(function () { post.apply(port, args); }, plan.delay);
    refused[asked.cmd] = (refused[asked.cmd] || 0) + 1;
    var reply = JSON.stringify({ok: false, error: plan.error});
    setTimeout(function () { port.onmessage({data: {id: call.id, reply: reply}}); }, 0);
  };
}
if (delay === 0 && error === null) delete window.__bmPlans[cmd];
else window.__bmPlans[cmd] = {delay: delay, error: error};
"""
# Makes the host's answers to one command (arguments[0]) come arguments[1] ms late.
SLOW_COMMAND_JS = COMMAND_ANSWERS_JS

# Reads the page (the function `read`, put before this text) at every change
# of the document and on every frame, and keeps the readings in order, each
# once in a row, in window.__bmReadings; a new sampler ends the one before.
SAMPLER_JS = """
if (window.__bmSampler) window.__bmSampler.disconnect();
var readings = window.__bmReadings = [];
window.__bmReads = 0;
function sample() {
  window.__bmReads++;
  var v = read();
  if (readings[readings.length - 1] !== v) readings.push(v);
}
window.__bmSampler = new MutationObserver(sample);
window.__bmSampler.observe(document.documentElement, {childList: true, subtree: true, characterData: true,
                                                      attributes: true});
(function frame() {
  if (window.__bmReadings !== readings) return;
  sample();
  requestAnimationFrame(frame);
})();
"""


def mail_time(day, hh, mm=0):
    """The mail client's round-trip form of a local time."""
    return f"{day.isoformat()}T{hh:02d}:{mm:02d}:00.0000000"


def appointment(key, subject, day, hh, minutes, attendees):
    """An appointment as the mail client lists it: on day at hh o'clock, minutes long."""
    end = datetime.datetime.combine(day, datetime.time(hh)) + datetime.timedelta(minutes=minutes)
    return {"Id": f"{key}_{day:%Y%m%d}{hh:02d}00", "Subject": subject, "StartTime": mail_time(day, hh),
            "EndTime": mail_time(end.date(), end.hour, end.minute), "DurationMins": minutes,
            "Attendees": attendees}


def sent_mail(conversation, subject, day, hh, recipients):
    """A sent e-mail as the mail client lists it: on day at hh o'clock."""
    return {"ConversationId": conversation, "Subject": subject, "SentOn": mail_time(day, hh),
            "Recipients": recipients}


def sample_page(page, reading_js):
    """Starts reading the page at every change and every frame; reading_js is the body of a function
    that answers one reading (a text). readings() answers what was read since."""
    page.execute("var read = function () {" + reading_js + "};" + SAMPLER_JS)


def readings(page):
    """(the readings in order, each once in a row; how many times the page was read)."""
    return tuple(page.execute("return [window.__bmReadings, window.__bmReads];"))


SETTINGS_TABS_JS = """
var label = arguments[0], selected = arguments[1] ? '[aria-selected="true"]' : '';
return Array.prototype.filter.call(document.querySelectorAll('[role="tab"]' + selected), function (t) {
  return t.textContent.trim() === label;
});
"""


# Where an open dialog stands: whether the element at each corner of the window
# is its backdrop, the centres of its panel and of the window, the panel's box.
DIALOG_COVER_JS = """
var backdrop = document.querySelector('[data-testid="' + arguments[0] + '"]');
var panel = backdrop && backdrop.querySelector('[role="dialog"]');
if (!panel || getComputedStyle(panel).opacity !== "1" || getComputedStyle(backdrop).opacity !== "1") return null;
var w = window.innerWidth, h = window.innerHeight, r = panel.getBoundingClientRect();
return {
  corners: [[1, 1], [w - 2, 1], [1, h - 2], [w - 2, h - 2]].map(function (p) {
    return document.elementFromPoint(p[0], p[1]) === backdrop;
  }),
  panel_centre: [r.left + r.width / 2, r.top + r.height / 2],
  window_centre: [w / 2, h / 2],
  panel: [r.left, r.top, r.right, r.bottom]
};
"""


def dialog_cover(page, testid):
    """DIALOG_COVER_JS's answer once the dialog has faded in and its panel has stopped moving."""
    return page.when_still(lambda: page.execute(DIALOG_COVER_JS, testid), what="the dialog to settle")


def assert_covers_window(test, cover):
    """The dialog's backdrop lies over the whole window and its panel stands in the window's middle."""
    test.assertEqual(cover["corners"], [True, True, True, True], cover)
    for got, want in zip(cover["panel_centre"], cover["window_centre"]):
        test.assertAlmostEqual(got, want, delta=1, msg=cover)


def click_beside(page, cover):
    """Clicks the backdrop 24 px left of the panel, level with its middle."""
    left, top, right, bottom = cover["panel"]
    page.click_at(left - 24, (top + bottom) / 2)


def powershell_calls(folder):
    """The records the stand-in PowerShell wrote in folder (see tests/fixtures/powershell), one per script
    handed to it, in the order they came; one still being written is left out."""
    calls = []
    n = 1
    while os.path.exists(os.path.join(folder, "call-%d.script" % n)):
        try:
            with open(os.path.join(folder, "call-%d.json" % n)) as f:
                calls.append(json.load(f))
        except (OSError, ValueError):
            pass  # still being written
        n += 1
    return calls


def binary():
    path = os.environ.get("BILLOWMERE_BINARY")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("BILLOWMERE_BINARY must name the built program")
    return path


def stop_process(proc, grace=10):
    """Asks proc to end (SIGTERM), kills it after grace seconds, and reaps it."""
    if proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Folders:
    """HOME, XDG_DATA_HOME, XDG_STATE_HOME and TMPDIR below one temporary root."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="bm-e2e-")
        for name in ("home", "data", "state", "tmp"):
            os.makedirs(os.path.join(self.root, name))

    def env(self):
        return {
            "HOME": os.path.join(self.root, "home"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_STATE_HOME": os.path.join(self.root, "state"),
            "XDG_CACHE_HOME": os.path.join(self.root, "home", ".cache"),
            "TMPDIR": os.path.join(self.root, "tmp"),
        }

    def scripted_powershell(self, scenario):
        """The stand-in PowerShell (tests/fixtures/powershell) first on PATH, playing scenario (a dict, see
        that file): the program's environment for it, and the folder where it notes each call."""
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.join(os.path.dirname(HERE), "fixtures", "powershell"), os.path.join(bin_dir, "powershell"))
        calls = os.path.join(self.root, "powershell-calls")
        os.makedirs(calls)
        path = os.path.join(self.root, "scenario.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(scenario, f)
        env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
               "BM_FAKE_PS_SCENARIO": path, "BM_FAKE_PS_LOG": calls}
        return env, calls

    def mail_client_week(self, calendar, sent_mail, week, slow=None):
        """scripted_powershell for a mail client holding these appointments, and this sent mail in the week
        that begins on the date week (none in any other); slow maps other weeks' dates to the seconds
        their empty read of sent mail takes."""
        scenario = {
            "calendar": {"stdout": json.dumps(calendar)},
            f"sent_mail@{week.isoformat()}": {"stdout": json.dumps(sent_mail)},
            "sent_mail": {"stdout": "[]"}}
        for day, seconds in (slow or {}).items():
            scenario[f"sent_mail@{day.isoformat()}"] = {"stdout": "[]", "sleep": seconds}
        return self.scripted_powershell(scenario)

    def download_folder(self, name="Downloads"):
        """A desktop configuration naming HOME/name the download folder: (XDG_CONFIG_HOME, that folder)."""
        config = os.path.join(self.root, "config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write(f'XDG_DOWNLOAD_DIR="$HOME/{name}"\n')
        return config, os.path.join(self.env()["HOME"], name)

    @property
    def app_data(self):
        return os.path.join(self.root, "data", "com.billowmere.app")

    @property
    def database(self):
        return os.path.join(self.app_data, "billowmere.db")

    @property
    def startup_log(self):
        return os.path.join(self.root, "state", "Billowmere", "startup.log")

    def normal_start_log(self):
        """The startup log's six lines after a normal start in these folders."""
        return ["setup started", "app_data_dir = " + self.app_data, "db init OK", "tray OK", "popup window OK",
                "background started \u2014 setup complete"]

    def log_messages(self):
        """The startup log's lines without their "[HH:MM:SS.mmm] " stamps."""
        try:
            with open(self.startup_log, encoding="utf-8") as f:
                lines = f.read().split("\n")
        except FileNotFoundError:
            return []
        if lines and lines[-1] == "":
            lines.pop()
        out = []
        for line in lines:
            stamped = len(line) >= 15 and line[0] == "[" and line[13:15] == "] "
            out.append(line[15:] if stamped else line)
        return out

    def local_storage_item(self, key):
        """What the engine has stored on disk for a local-storage key, or None."""
        path = os.path.join(self.app_data, "webkit", "localstorage", "billowmere_localhost_0.localstorage")
        if not os.path.exists(path):
            return None
        # Read from a copy: a reader on the engine's own file takes part in its
        # locking, and with one the engine at times dropped a value just stored.
        copy = tempfile.mkdtemp(dir=self.root)
        try:
            for suffix in ("", "-wal"):
                if os.path.exists(path + suffix):
                    shutil.copyfile(path + suffix, os.path.join(copy, "copy.db" + suffix))
        except OSError:
            shutil.rmtree(copy, ignore_errors=True)
            return None
        path = os.path.join(copy, "copy.db")
        try:
            conn = sqlite3.connect(path, timeout=1)
            try:
                row = conn.execute("SELECT value FROM ItemTable WHERE key = ?", (key,)).fetchone()
            finally:
                conn.close()
        except sqlite3.Error:
            return None
        finally:
            shutil.rmtree(copy, ignore_errors=True)
        if row is None:
            return None
        value = row[0]
        return value.decode("utf-16-le") if isinstance(value, bytes) else value

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


# Where Debian and others put the launcher of the accessibility bus.
A11Y_BUS_LAUNCHERS = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")


class Session:
    """The desktop around the program: a session bus of its own, a window
    manager and a tray host. While it lives, everything the suite starts uses
    its bus, so a program of this run never hands over to another run's.
    With accessibility, also the accessibility bus on that session bus, as a
    desktop with a screen reader runs it: a program started with
    App.start(accessible=True) then shows its tree there."""

    def __init__(self, accessibility=False):
        if not os.environ.get("DISPLAY"):
            raise RuntimeError("no display: run under xvfb-run -a dbus-run-session")
        self._procs = []
        self._outer_bus = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._procs.append(bus)
        self.bus_address = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        if not self.bus_address:
            raise RuntimeError("the session bus did not start")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        self.tray_file = tempfile.mktemp(prefix="bm-tray-")
        wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._procs.append(wm)
        wait_until(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0,
                   what="the window manager")
        host = subprocess.Popen([GI_PYTHON, os.path.join(HERE, "fake_tray_host.py"), self.tray_file])
        self._procs.append(host)
        wait_until(lambda: "ready" in self._tray_lines(), what="the tray host")
        if accessibility:
            self._start_accessibility_bus()

    def _start_accessibility_bus(self):
        launcher = next((p for p in A11Y_BUS_LAUNCHERS if os.access(p, os.X_OK)), None)
        if launcher is None:
            raise RuntimeError("no accessibility bus launcher: install at-spi2-core")
        self._procs.append(subprocess.Popen([launcher, "--launch-immediately"], stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))

        def answers():
            return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                   "org.a11y.Bus.GetAddress"], capture_output=True).returncode == 0
        wait_until(answers, timeout=ENGINE_DEADLINE, what="the accessibility bus")

    def _tray_lines(self):
        try:
            with open(self.tray_file) as f:
                return [line.strip() for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def tray_items(self):
        """(bus name, object path) of each registered tray item."""
        return [tuple(line.split()) for line in self._tray_lines() if line != "ready"]

    def stop(self):
        for p in reversed(self._procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        try:
            os.unlink(self.tray_file)
        except OSError:
            pass
        if self._outer_bus is None:
            os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
        else:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = self._outer_bus


class Tray:
    """The program's tray item as the desktop sees it (through gi, in a helper)."""

    def __init__(self, bus_name, path):
        self.bus_name = bus_name
        self.path = path

    def _run(self, *args):
        out = subprocess.run([GI_PYTHON, os.path.join(HERE, "tray_client.py"), self.bus_name, self.path, *args],
                             capture_output=True, text=True, timeout=20)
        if out.returncode != 0:
            raise AssertionError(f"tray client failed: {out.stderr}")
        return out.stdout

    def menu(self):
        """The menu's entries top to bottom: labels, "-" for a separator."""
        return self._run("menu").splitlines()

    def title(self):
        return self._run("title").strip()

    def icon(self):
        """The icon's name or file, as the item gives it."""
        return self._run("icon").strip()

    def click(self, label):
        self._run("click", label)


class App:
    """One run of the program with --automation and a WebDriver session on it."""

    def __init__(self, folders, session):
        self.folders = folders
        self.session = session
        self.proc = None
        self.driver = None
        self.page = None
        self.started_at = None
        self.stderr_path = os.path.join(folders.root, "program-stderr.txt")

    @classmethod
    def start(cls, folders, session, wait_for_page=True, extra_env=None, accessible=False):
        """extra_env: variables for the program only (not the driver). accessible: the program's toolkit and
        engine show their tree on the session's accessibility bus (Session(accessibility=True))."""
        app = cls(folders, session)
        app._start(wait_for_page, extra_env or {}, accessible)
        return app

    def _start(self, wait_for_page, extra_env, accessible):
        inspector, port = free_port(), free_port()
        env = dict(os.environ)
        env.update(self.folders.env())
        env["NO_AT_BRIDGE"] = "1"
        env["WEBKIT_INSPECTOR_SERVER"] = f"127.0.0.1:{inspector}"
        program_env = dict(env, **extra_env)
        if accessible:
            program_env.pop("NO_AT_BRIDGE")
        self._known_tray = len(self.session.tray_items()) if self.session else 0
        self.started_at = time.time()
        with open(self.stderr_path, "ab") as err:
            self.proc = subprocess.Popen([binary(), "--automation"], env=program_env, stdout=err, stderr=err)
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}", f"--target=127.0.0.1:{inspector}"],
                                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def connect():
            if self.proc.poll() is not None:
                raise AssertionError(f"the program ended at start with status {self.proc.returncode}")
            try:
                return webdriver.Session(port, {"alwaysMatch": {"webkitgtk:browserOptions": {}}},
                                         timeout=ENGINE_DEADLINE)
            except (OSError, webdriver.WebDriverError):
                return None

        self.page = wait_for_engine(connect, interval=0.1, what="the WebDriver session")
        if wait_for_page:
            wait_for_engine(lambda: self.page.execute("return document.readyState") == "complete",
                            what="the main page")

    def wait_for_store(self):
        """Waits for the page's store to have hydrated and read its first week."""
        wait_for_engine(lambda: self.page.execute(STORE_JS + "return !!store && !!store.getState().weekView;"),
                        what="the store's first load")

    def visit_settings(self, tab):
        """A fresh visit to the Settings page (its state starts anew), on the tab of the given label."""
        page = self.page
        if page.url().endswith("/settings/"):
            page.find('nav button[aria-label="Dashboard"]').click()
            page.wait_for(lambda: not page.url().endswith("/settings/"), what="leaving Settings")
        page.find('nav button[aria-label="Settings"]').click()
        wait_for_engine(lambda: page.find_all('[role="tab"]'), what="the Settings tabs")
        labelled = page.execute(SETTINGS_TABS_JS, tab, False)
        if len(labelled) != 1:
            raise AssertionError(f"{len(labelled)} tabs read {tab!r}")
        webdriver.Element(page, labelled[0][webdriver.ELEMENT_KEY]).click()
        page.wait_for(lambda: page.execute(SETTINGS_TABS_JS, tab, True), what=f"the {tab} tab")

    @property
    def pid(self):
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def invoke(self, cmd, args=None):
        return self.page.invoke(cmd, args)

    def value(self, cmd, args=None):
        """The command's answer; a refusal fails the test."""
        reply = self.invoke(cmd, args)
        if not reply.get("ok"):
            raise AssertionError(f"{cmd} was refused: {reply}")
        return reply["value"]

    def tray(self, timeout=10):
        items = wait_until(lambda: self.session.tray_items()[self._known_tray:], timeout=timeout,
                           what="the tray item")
        return Tray(*items[-1])

    def windows(self):
        """(X window id, title) of the program's mapped windows, as the window manager lists them."""
        out = subprocess.run(["wmctrl", "-l", "-p"], capture_output=True, text=True).stdout
        found = []
        for line in out.splitlines():
            parts = line.split(None, 4)
            if len(parts) >= 4 and parts[2] == str(self.pid):
                found.append((parts[0], parts[4] if len(parts) > 4 else ""))
        return found

    def close_window(self, window_id):
        """Asks for a close the way a desktop does: through the window manager."""
        subprocess.run(["wmctrl", "-i", "-c", window_id], check=True)

    def wait_exit(self, timeout=10):
        return self.proc.wait(timeout)

    def stop(self):
        if self.page is not None:
            try:
                self.page.delete()
            except (OSError, webdriver.WebDriverError):
                pass
            self.page = None
        if self.proc is not None:
            stop_process(self.proc)
        if self.driver is not None:
            self.driver.terminate()
            try:
                self.driver.wait(5)
            except subprocess.TimeoutExpired:
                self.driver.kill()
            self.driver = None
