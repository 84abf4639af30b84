#!/usr/bin/env python3
"""A key's delay while a command reads slowly: how long a key pressed 1 s into
a calendar read takes to reach the page, with a stand-in powershell
(tests/fixtures/powershell) that takes --read seconds over the read.

  BILLOWMERE_BINARY=build/release/billowmere \
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- /usr/bin/python3 bench/key_delay_bench.py \
      [--runs N] [--read SECONDS]

Prints one line of JSON: each run's delay (from the press being sent to the
page's keydown, in seconds) and whether the key came before the read ended.
"""

import argparse
import glob
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

import harness  # noqa: E402

DAY = "2031-03-14"

START_JS = """
var t = window.__bmKey = {key: null, readEnd: null};
document.addEventListener('keydown', function () {
  if (t.key === null) t.key = {at: Date.now(), readEnded: t.readEnd !== null};
}, true);
var day = arguments[0];
// Started by a timer, so that this script has answered before the read begins.
setTimeout(function () {
  window.__BILLOWMERE__.invoke('get_outlook_suggestions', {date: day}).then(
    function () { t.readEnd = Date.now(); }, function () { t.readEnd = Date.now(); });
}, 200);
"""


def read_started(log):
    for path in glob.glob(os.path.join(log, "call-*.json")):
        try:
            with open(path) as f:
                call = json.load(f)
        except (OSError, ValueError):
            continue
        if call["kind"] == "calendar" and call["dates"][:1] == [DAY]:
            return True
    return False


def one_run(session, read_seconds):
    folders = harness.Folders()
    app = None
    try:
        bin_dir = os.path.join(folders.root, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.join(os.path.dirname(HERE), "tests", "fixtures", "powershell"),
                   os.path.join(bin_dir, "powershell"))
        log = os.path.join(folders.root, "calls")
        os.makedirs(log)
        scenario = os.path.join(folders.root, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"calendar@" + DAY: {"stdout": "[]", "sleep": read_seconds}}, f)
        env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
               "BM_FAKE_PS_SCENARIO": scenario, "BM_FAKE_PS_LOG": log}
        app = harness.App.start(folders, session, extra_env=env)
        app.wait_for_store()
        page = app.page
        page.execute(START_JS, DAY)
        harness.wait_for_engine(lambda: read_started(log), what="the read")
        time.sleep(1.0)  # a key 1 s into the read
        sent = time.time()
        page.keys("a")
        trace = harness.wait_until(lambda: (lambda t: t if t["key"] else None)(page.execute("return window.__bmKey;")),
                                   timeout=read_seconds * 4, what="the key")
        return {"delay_s": round(trace["key"]["at"] / 1000.0 - sent, 3), "before_read_end": not trace["key"]["readEnded"]}
    finally:
        if app:
            app.stop()
        folders.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--read", type=float, default=7.0)
    options = parser.parse_args()
    session = harness.Session()
    try:
        runs = [one_run(session, options.read) for _ in range(options.runs)]
    finally:
        session.stop()
    print(json.dumps({"read_s": options.read, "runs": runs, "load": os.getloadavg()[0]}))


if __name__ == "__main__":
    main()
