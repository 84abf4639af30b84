#!/usr/bin/env python3
"""Export and import of a 100,000-log database through the Settings page, beside
the same commands in a process of their own and the sqlite3 tool's dump.

One database (200 clients, 100,000 logs, 20,000 e-mail items) is made once; then,
round robin over --runs rounds:
  - page export: "Export .zyl" pressed on the Settings page's Data tab until the
    downloaded file is whole (export_data's text comes to the page as a string
    of its own, outside any JSON, and the page hands it back to the web view
    as a download);
  - page import: that file given to the page's file field until the page says
    the import is complete (the page hands the file's bytes to the host);
  - the bridge alone, from the page's script: export_data's text to the page
    as a JSON string, a Blob of it, and import_data with that text; then the
    same two commands as the page makes them now (invokeBytes: the file to
    the page as a Blob, and that Blob's bytes to the host);
  - billowmere-cli: export_data and import_data of the same file, each a process
    start, the database opened and the command run;
  - sqlite3: ".dump" of the database file to a file, and that dump read into a
    new database.
The in-process figures without a process start are build/release/backup_bench's.

Run under a display and a session bus, e.g.:
  BILLOWMERE_BINARY=build/release/billowmere BILLOWMERE_CLI=build/release/billowmere-cli \\
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- /usr/bin/python3 bench/backup_page_bench.py
"""

import argparse
import json
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402
import webdriver  # noqa: E402

CLIENTS, LOGS, EMAIL_ITEMS = 200, 100_000, 20_000
PREFS = {"hideWeekends": True, "copyIncludesHours": False}

STATUS_JS = "var s = document.querySelector('[role=status]'); return s && s.textContent;"
EXPORT_BUTTON_JS = ("return Array.prototype.find.call(document.querySelectorAll('main button'),"
                    " function (b) { return b.textContent.trim() === 'Export .zyl' && !b.disabled; }) || null;")


def cli(args, stdin=None):
    """Runs billowmere-cli on the benchmark's folders: (seconds, stdout)."""
    started = time.monotonic()
    done = subprocess.run([os.environ["BILLOWMERE_CLI"], *args], input=stdin, capture_output=True,
                          env=dict(os.environ, **FOLDERS.env()), check=True)
    return time.monotonic() - started, done.stdout


def fill(path):
    """The database the program made, filled as bench/backup_bench.cpp fills its own."""
    rng = random.Random(42)
    db = sqlite3.connect(path)
    with db:
        db.executemany("INSERT INTO clients (name, nicknames, weekly_target, domain_match, color) VALUES (?,?,?,?,?)",
                       [(f"Client {i}", json.dumps([f"c{i}"]), 10 + i % 20, f"client{i}.example", None)
                        for i in range(CLIENTS)])
        db.execute("INSERT INTO internal_presets (name, default_duration, auto_submit, default_note) VALUES "
                   "('Admin', 0.5, 1, 'paperwork'), ('Training', 2, 0, '')")
        db.executemany("INSERT INTO logs (client_id, preset_id, date, hours, notes, created_at) VALUES (?,?,?,?,?,?)",
                       [(1 + rng.randrange(CLIENTS), None, f"{2020 + i % 5}-{1 + i % 12:02}-{1 + i % 28:02}",
                         0.25 * (1 + rng.randrange(16)), f"worked on item {i}", "2024-05-06 10:00:00")
                        for i in range(LOGS)])
        db.executemany("INSERT INTO email_log_items (log_id, conversation_id, subject, sent_on, minutes_assigned) "
                       "VALUES (?,?,?,?,?)",
                       [(1 + rng.randrange(LOGS), f"AAQkAGI2TG93AAAAAAA{i}", f"Re: proposal round {i % 97}",
                         "2024-05-06T10:15:00", 5 + rng.randrange(55)) for i in range(EMAIL_ITEMS)])
    db.close()


def whole_json(path):
    # Parsed only once the file ends as a whole document can: reading 25 MB
    # at every poll would load the machine during the export it times.
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            if f.tell() == 0:
                return False
            f.seek(-1, os.SEEK_END)
            if f.read(1) not in (b"}", b"\n"):
                return False
        with open(path, encoding="utf-8") as f:
            json.load(f)
        return True
    except (OSError, ValueError):
        return False


def page_export(app, downloads):
    page = app.page
    known = set(os.listdir(downloads)) if os.path.isdir(downloads) else set()
    button = page.wait_for(lambda: page.execute(EXPORT_BUTTON_JS), what="the enabled export button")
    started = time.monotonic()
    webdriver.Element(page, button[webdriver.ELEMENT_KEY]).click()

    def landed():
        new = (set(os.listdir(downloads)) if os.path.isdir(downloads) else set()) - known
        paths = [os.path.join(downloads, n) for n in new]
        return next((p for p in paths if whole_json(p)), None)

    path = harness.wait_until(landed, timeout=300, interval=0.02, what="the downloaded backup")
    seconds = time.monotonic() - started
    page.wait_for(lambda: page.execute(STATUS_JS) == "Backup downloaded successfully.", timeout=60,
                  what="the export's status")
    return seconds, path


def page_import(app, path):
    page = app.page
    field = page.find('input[type=file][data-testid="import-file"]')
    started = time.monotonic()
    field.send_keys(path)
    page.wait_for(lambda: page.execute(STATUS_JS) == "Import complete. All data restored.", timeout=300,
                  interval=0.02, what="the import's status")
    return time.monotonic() - started


# The bridge alone: export_data's text to the page, and that text back to import_data.
BRIDGE_JS = """
var done = arguments[arguments.length - 1], bridge = window.__BILLOWMERE__, prefs = arguments[0];
var t0 = performance.now();
bridge.invoke("export_data", {localPrefs: prefs}).then(function (text) {
  var t1 = performance.now();
  var blob = new Blob([text], {type: "application/octet-stream"});
  var t2 = performance.now();
  return bridge.invoke("import_data", {content: text}).then(function () {
    var t3 = performance.now();
    return bridge.invokeBytes("export_data", {localPrefs: prefs}).then(function (file) {
      var t4 = performance.now();
      return bridge.invokeBytes("import_data", file).then(function () {
        done({exported: t1 - t0, blob: t2 - t1, imported: t3 - t2, bytes_exported: t4 - t3,
              bytes_imported: performance.now() - t4});
      });
    });
  });
}).catch(function (e) { done({error: String(e)}); });
"""


def page_bridge(app):
    app.page.command("POST", "/timeouts", {"script": 300_000})  # the driver's own is 30 s
    answer = app.page.execute_async(BRIDGE_JS, PREFS)
    if "error" in answer:
        raise SystemExit(f"the bridge round trip failed: {answer['error']}")
    return answer


def spread(values):
    return f"{statistics.median(values):8.0f} ms ({min(values):.0f}..{max(values):.0f})"


def main():
    global FOLDERS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=3, help="rounds (default 3)")
    args = parser.parse_args()
    for name in ("BILLOWMERE_BINARY", "BILLOWMERE_CLI"):
        if not os.access(os.environ.get(name, ""), os.X_OK):
            raise SystemExit(f"{name} must name the built program")

    FOLDERS = harness.Folders()
    session = harness.Session()
    app = None
    try:
        cli(["invoke", "get_clients"])  # makes the database with its schema
        fill(FOLDERS.database)
        work = os.path.join(FOLDERS.root, "work")
        os.makedirs(work)
        config, downloads = FOLDERS.download_folder()

        _, out = cli(["invoke", "export_data", json.dumps({"localPrefs": PREFS})])
        backup = os.path.join(work, "backup.zyl")
        with open(backup, "w", encoding="utf-8") as f:
            f.write(json.loads(out))
        size = os.path.getsize(backup)

        app = harness.App.start(FOLDERS, session, extra_env={"XDG_CONFIG_HOME": config})
        app.wait_for_store()
        app.visit_settings("Data")

        figures = {k: [] for k in ("page export", "page import", "bridge export", "page Blob of the text",
                                   "bridge import", "bytes export", "bytes import", "cli export", "cli import", "sqlite3 .dump", "sqlite3 restore")}
        import_line = ("import_data\t" + json.dumps({"content": open(backup, encoding="utf-8").read()}) +
                       "\n").encode()
        for i in range(args.runs):
            print(f"round {i + 1}/{args.runs}", file=sys.stderr, flush=True)
            seconds, exported = page_export(app, downloads)
            figures["page export"].append(seconds * 1000)
            figures["page import"].append(page_import(app, exported) * 1000)
            os.remove(exported)
            bridge = page_bridge(app)
            figures["bridge export"].append(bridge["exported"])
            figures["page Blob of the text"].append(bridge["blob"])
            figures["bridge import"].append(bridge["imported"])
            figures["bytes export"].append(bridge["bytes_exported"])
            figures["bytes import"].append(bridge["bytes_imported"])

            seconds, _ = cli(["invoke", "export_data", json.dumps({"localPrefs": PREFS})])
            figures["cli export"].append(seconds * 1000)
            seconds, out = cli(["batch"], stdin=import_line)
            if not out.startswith(b'{"ok":'):
                raise SystemExit(f"the CLI's import failed: {out[:200]!r}")
            figures["cli import"].append(seconds * 1000)

            dump = os.path.join(work, "dump.sql")
            started = time.monotonic()
            with open(dump, "wb") as f:
                subprocess.run(["sqlite3", FOLDERS.database, ".dump"], stdout=f, check=True)
            figures["sqlite3 .dump"].append((time.monotonic() - started) * 1000)
            restored = os.path.join(work, "restored.db")
            started = time.monotonic()
            with open(dump, "rb") as f:
                subprocess.run(["sqlite3", restored], stdin=f, check=True)
            figures["sqlite3 restore"].append((time.monotonic() - started) * 1000)
            os.remove(restored)

        print(f"backup file {size / 1e6:.1f} MB, dump {os.path.getsize(dump) / 1e6:.1f} MB, "
              f"database {os.path.getsize(FOLDERS.database) / 1e6:.1f} MB; load average "
              f"{' '.join(f'{x:.1f}' for x in os.getloadavg())}")
        print("median (min..max) over the rounds")
        for name, values in figures.items():
            print(f"  {name:16} {spread(values)}")
    finally:
        if app:
            app.stop()
        session.stop()
        FOLDERS.cleanup()


if __name__ == "__main__":
    main()
