#!/usr/bin/env python3
"""A key's and a write's delay while the mail client reads slowly: how long a
key pressed 1 s into a calendar read takes to reach the page, and how long a
log written then takes to be answered, beside the same log at rest, with a
stand-in powershell (tests/fixtures/powershell) that takes --read seconds
over the read.

  BILLOWMERE_BINARY=build/release/billowmere \
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- /usr/bin/python3 bench/key_delay_bench.py \
      [--runs N] [--read SECONDS] [--binary OTHER_BUILD ...]

Prints one line of JSON per program (BILLOWMERE_BINARY, then each --binary):
each run's key delay (from the press being sent to the page's keydown), the
log's answer during the read and at rest (from the call to its answer, on
the page's clock), in seconds, and whether each came before the read ended.
"""

import argparse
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


# A log's round trip on the page's clock: from the call to its answer.
LOG_JS = """
var done = arguments[arguments.length - 1], t = window.__bmKey || {};
var start = performance.now();
window.__BILLOWMERE__.invoke('create_log', {data: {client_id: null, preset_id: null, date: '2031-03-12',
                                                    hours: 1, notes: 'bench'}}).then(
  function () { done({s: (performance.now() - start) / 1000, readEnded: t.readEnd != null}); },
  function (e) { done({error: String(e)}); });
"""


def log_round_trip(page):
    answer = page.execute_async(LOG_JS)
    if "error" in answer:
        raise RuntimeError("the log was refused: " + answer["error"])
    return {"s": round(answer["s"], 4), "before_read_end": not answer["readEnded"]}


def read_started(log):
    return any(call["kind"] == "calendar" and call["dates"][:1] == [DAY] for call in harness.powershell_calls(log))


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
        during = log_round_trip(page)
        harness.wait_until(lambda: page.execute("return window.__bmKey.readEnd;"), timeout=read_seconds * 4,
                           what="the read's end")
        at_rest = []
        for _ in range(5):  # each after a quiet second, as the one during the read came
            time.sleep(1.0)
            at_rest.append(log_round_trip(page))
        return {"key_delay_s": round(trace["key"]["at"] / 1000.0 - sent, 3),
                "key_before_read_end": not trace["key"]["readEnded"],
                "log_during_read": during, "log_at_rest_s": sorted(r["s"] for r in at_rest)[len(at_rest) // 2]}
    finally:
        if app:
            app.stop()
        folders.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--read", type=float, default=7.0)
    parser.add_argument("--binary", action="append", default=[], help="another build to measure beside it")
    options = parser.parse_args()
    programs = [harness.binary()] + options.binary
    session = harness.Session()
    try:
        for program in programs:
            os.environ["BILLOWMERE_BINARY"] = program
            runs = [one_run(session, options.read) for _ in range(options.runs)]
            print(json.dumps({"binary": program, "read_s": options.read, "runs": runs,
                              "load": os.getloadavg()[0]}), flush=True)
    finally:
        session.stop()


if __name__ == "__main__":
    main()
