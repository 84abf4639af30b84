#!/usr/bin/env python3
"""A week change on the Dashboard at scale: the page's time from the click to the
week's total drawn, over the bridge's own answer for the same week, in one run.

The data folder is made for the run: 150 clients and 150,000 logs over the three
years up to today (written with sqlite3 into the database the program made).
The program is started on its user path (no argument), and driven through the
engine's remote inspector, as steady_bench does. For each of --weeks steps back
(then as many forward again):
  - page: the "Previous week" (or "Next week") button is clicked from the
    page's script; the time runs from just before the click to the first
    animation frame in which the header shows the new week's "h total" (the
    frame that draws it), and to the first frame in which the first card in
    sight is the new week's Sunday;
  - the page is left to come to rest (two quiet frames);
  - bridge: `get_week_view` of that same week through the page's bridge, from
    the call to its parsed answer.
The change's own `get_week_view` is timed too, from its message to the host to
its reply on the bridge's port: the total's time less it is the page's share.
Each step's ratios are over the bridge's time; the figures are the median
(min..max).

  BILLOWMERE_BINARY=build/release/billowmere BILLOWMERE_CLI=build/release/billowmere-cli \\
  xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/week_change_bench.py [--weeks 6] [--style CSS]
"""

import argparse
import datetime
import json
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import startup_bench as sb  # noqa: E402
import steady_bench as st  # noqa: E402
from startup_bench import harness, inspector  # noqa: E402

CLIENTS, LOGS, DAYS = 150, 150_000, 3 * 365

# Installs window.__bmWeekChange(label, week): clicks the button and notes, in window.__bmWeekTime, the ms
# from the click to the first frame whose header shows a total under a range other than the one before the
# click (the range changes with the click and the total stays away until the new week's view is drawn, so
# that total is the new week's), and in window.__bmCardsTime to the first frame whose first card in sight
# (outside any hidden element: the check reads no layout) is the new week's Sunday.
MEASURE_JS = """(function () {
  // The change's own get_week_view, as the page waits for it: from its message to the host to the reply's
  // arrival on the bridge's port (window.__bmHostTime).
  if (!window.__bmPostMessage) {
    var post = window.__bmPostMessage = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (call) {
      var asked = call && typeof call.message === 'string' ? JSON.parse(call.message) : null;
      if (asked && asked.cmd === 'get_week_view' && window.__bmHostTime === null) {
        var port = this, sent = performance.now();
        var heard = function (e) {
          if (!e.data || e.data.id !== call.id) return;
          port.removeEventListener('message', heard);
          window.__bmHostTime = performance.now() - sent;
        };
        port.addEventListener('message', heard);
      }
      return post.apply(this, arguments);
    };
  }
  window.__bmWeekChange = function (label, week) {
    var range = function () { var r = document.querySelector('[data-testid=week-range]'); return r && r.textContent; };
    var firstShown = function () {
      var c = Array.prototype.find.call(document.querySelectorAll('[data-testid=day-card]'),
        function (c) { return !c.closest('[hidden]'); });
      return c && c.getAttribute('data-date');
    };
    var before = range();
    window.__bmWeekTime = window.__bmCardsTime = window.__bmHostTime = null;
    var t0 = performance.now();
    document.querySelector('button[aria-label="' + label + '"]').click();
    var frame = function () {
      var t = performance.now() - t0;
      if (window.__bmWeekTime === null && range() !== before && document.querySelector('[data-testid=week-total]'))
        window.__bmWeekTime = t;
      if (window.__bmCardsTime === null && firstShown() === week) window.__bmCardsTime = t;
      if (window.__bmWeekTime === null || window.__bmCardsTime === null) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    return true;
  };
  return true;
})()"""

# True once two frames in a row came within 50 ms of each other: nothing holds the page's thread.
QUIET_JS = """(function () {
  if (window.__bmQuiet === undefined) {
    window.__bmQuiet = false;
    var last = performance.now(), calm = 0;
    var frame = function (now) {
      calm = now - last < 50 ? calm + 1 : 0;
      last = now;
      if (calm >= 2) window.__bmQuiet = true; else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }
  if (window.__bmQuiet) { delete window.__bmQuiet; return true; }
  return false;
})()"""

BRIDGE_JS = """(function (weekStart) {
  window.__bmBridge = null;
  var t0 = performance.now();
  window.__BILLOWMERE__.invoke('get_week_view', {weekStart: weekStart}).then(function (view) {
    window.__bmBridge = {ms: performance.now() - t0, entries: view.days.reduce(function (n, d) {
      return n + d.entries.length; }, 0), total: view.total_hours};
  }, function (e) { window.__bmBridge = {error: String(e)}; });
  return true;
})(%s)"""


def fill(path):
    """150 clients and 150,000 logs spread over the last three years, a few presets and templates."""
    rng = random.Random(7)
    today = datetime.date.today()
    db = sqlite3.connect(path)
    with db:
        db.executemany("INSERT INTO clients (name, nicknames, weekly_target, domain_match, color) VALUES (?,?,?,?,?)",
                       [(f"Client {i:03}", json.dumps([f"c{i}"]), 5 + i % 20, f"client{i}.example", None)
                        for i in range(CLIENTS)])
        db.execute("INSERT INTO internal_presets (name, default_duration, auto_submit, default_note) VALUES "
                   "('Admin', 0.5, 1, 'paperwork'), ('Training', 2, 0, '')")
        logs = []
        for i in range(LOGS):
            day = today - datetime.timedelta(days=i % DAYS)
            preset = 1 + rng.randrange(2) if rng.random() < 0.03 else None
            logs.append((None if preset else 1 + rng.randrange(CLIENTS), preset, day.isoformat(),
                         0.25 * (1 + rng.randrange(12)), f"worked on item {i}", f"{day.isoformat()} 10:00:00"))
        db.executemany("INSERT INTO logs (client_id, preset_id, date, hours, notes, created_at) VALUES (?,?,?,?,?,?)",
                       logs)
    db.close()


def connect(port):
    """The main page's inspector, waiting long for its answers: a busy week holds the page's thread for seconds."""
    deadline = time.monotonic() + 60
    while True:
        try:
            return inspector.Page(port, st.main_page(port), timeout=120)
        except (OSError, RuntimeError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.25)


def step(port, label, week):
    """(page ms to the total, page ms to the cards, bridge ms, rows of the week, the change's own answer ms)
    for one click on label,
    which shows the week of that Sunday, through one inspector connection."""
    page = connect(port)
    try:
        def until(script, what, timeout=60):
            return sb.wait_until(lambda: page.evaluate(script), timeout, interval=0.05, what=what)

        page.evaluate(MEASURE_JS)
        page.evaluate("window.__bmWeekChange(%s, %s)" % (json.dumps(label), json.dumps(week)))
        total_ms = until("window.__bmWeekTime", "the new week's total")
        cards_ms = until("window.__bmCardsTime", "the new week's cards")
        host_ms = until("window.__bmHostTime", "the change's own answer")
        until(QUIET_JS, "the page at rest")
        page.evaluate(BRIDGE_JS % json.dumps(week))
        answer = until("window.__bmBridge", "get_week_view")
        if "error" in answer:
            raise RuntimeError(f"get_week_view: {answer['error']}")
        until(QUIET_JS, "the page at rest")
    finally:
        page.close()
    return total_ms, cards_ms, answer["ms"], answer["entries"], host_ms


def this_sunday():
    today = datetime.date.today()
    return today - datetime.timedelta(days=(today.weekday() + 1) % 7)


def spread(values):
    return f"{statistics.median(values):8.1f} ({min(values):.1f}..{max(values):.1f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--weeks", type=int, default=6, help="weeks back, then as many forward (default 6)")
    parser.add_argument("--style", help="a style sheet added to the main page after its load: a candidate look, "
                        "measured before it is built in")
    args = parser.parse_args()
    program, cli = os.environ.get("BILLOWMERE_BINARY", ""), os.environ.get("BILLOWMERE_CLI", "")
    if not os.access(program, os.X_OK) or not os.access(cli, os.X_OK):
        raise SystemExit("BILLOWMERE_BINARY and BILLOWMERE_CLI must name the built programs")

    display = sb.Display()
    folders = harness.Folders()
    bus = sb.Bus(folders.root)
    port = harness.free_port()
    env = dict(os.environ)
    env.update(folders.env())
    subprocess.run([cli, "invoke", "get_clients"], env=env, capture_output=True, check=True)  # the schema
    fill(folders.database)
    env.update(NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS=bus.address, WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{port}")
    err = open(os.path.join(folders.root, "stderr.txt"), "wb")
    proc = subprocess.Popen([program], env=env, stdout=err, stderr=err)
    rows = []
    try:
        sb.wait_until(lambda: proc.poll() is None and sb.windows_of(proc.pid), 60, interval=0.1, what="the window")
        sb.wait_until(lambda: any(u == st.MAIN for u, _ in (sb._targets(port) or [])), 60, interval=0.25,
                      what="the main page")
        page = connect(port)
        try:
            for script in (st.READY, "!!document.querySelector('[data-testid=week-total]')", QUIET_JS):
                sb.wait_until(lambda: page.evaluate(script) is True, 120, interval=0.1, what="the Dashboard")
            if args.style:
                with open(args.style) as f:
                    page.evaluate("(function () { var s = document.createElement('style'); s.textContent = %s;"
                                  " document.head.appendChild(s); return true; })()" % json.dumps(f.read()))
        finally:
            page.close()
        week = this_sunday()
        for label in ["Previous week"] * args.weeks + ["Next week"] * args.weeks:
            week += datetime.timedelta(days=-7 if label == "Previous week" else 7)
            rows.append(step(port, label, week.isoformat()))
            total_ms, cards_ms, bridge_ms, entries, host_ms = rows[-1]
            print(f"  {week}: total {total_ms:7.1f} ms, cards {cards_ms:7.1f} ms, bridge {bridge_ms:6.1f} ms,"
                  f" the change's own answer {host_ms:6.1f} ms, x{total_ms / bridge_ms:5.1f}  ({entries} rows)",
                  file=sys.stderr, flush=True)
    finally:
        harness.stop_process(proc)
        err.close()
        bus.stop()
        folders.cleanup()
        display.stop()
    print(f"{CLIENTS} clients, {LOGS} logs over {DAYS} days; {len(rows)} week changes; "
          f"load average {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    print("median (min..max)")
    print(f"  click to the week's total drawn   {spread([r[0] for r in rows])} ms")
    print(f"  click to the week's cards drawn   {spread([r[1] for r in rows])} ms")
    print(f"  get_week_view through the bridge  {spread([r[2] for r in rows])} ms")
    print(f"  the change's own get_week_view    {spread([r[4] for r in rows])} ms  (as the page waited for it)")
    print(f"  ratio total / bridge, per change  {spread([r[0] / r[2] for r in rows])}")
    print(f"  ratio cards / bridge, per change  {spread([r[1] / r[2] for r in rows])}")
    print(f"  total less the change's answer    {spread([r[0] - r[4] for r in rows])} ms")
    print(f"  rows in the week                  {spread([r[3] for r in rows])}")

if __name__ == "__main__":
    main()
