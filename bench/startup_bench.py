#!/usr/bin/env python3
"""Start-up benchmark of the real program: time from process start to the main
page's first load-finished (and its first contentful paint), and the memory
(PSS) of the program and its engine processes once started.

Run under a display, e.g.:
  BILLOWMERE_BINARY=build/release/billowmere \
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- /usr/bin/python3 bench/startup_bench.py [RUNS]

Each run uses fresh data folders (a first start: the database is created).
Times come from the page's own navigation timing, against the moment the
process was spawned; the WebDriver session only reads them afterwards.
"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402


def one_run(session):
    folders = harness.Folders()
    app = harness.App.start(folders, session)
    try:
        page = app.page
        page.wait_for(lambda: page.execute("return performance.timing.loadEventEnd > 0"), what="load end")
        timing = page.execute(
            "var t = performance.timing, p = performance.getEntriesByType('paint');"
            "var fcp = p.filter(function (e) { return e.name === 'first-contentful-paint'; })[0];"
            "return {now: Date.now(), load: t.loadEventEnd,"
            "        paint: fcp ? performance.timeOrigin + fcp.startTime : null};")
        skew = time.time() * 1000 - timing["now"]  # page clock to ours (both wall clocks)
        started = app.started_at * 1000
        load_ms = timing["load"] + skew - started
        paint_ms = None if timing["paint"] is None else timing["paint"] + skew - started
        time.sleep(1.0)  # let start-up settle before measuring memory
        pss_mib = app.pss_kib() / 1024
        return load_ms, paint_ms, pss_mib
    finally:
        app.stop()
        folders.cleanup()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    session = harness.Session()
    try:
        results = [one_run(session) for _ in range(runs)]
    finally:
        session.stop()
    loads = [r[0] for r in results]
    paints = [r[1] for r in results if r[1] is not None]
    pss = [r[2] for r in results]
    print(f"runs: {runs}")
    print(f"process start -> first load-finished: median {statistics.median(loads):.0f} ms "
          f"(min {min(loads):.0f}, max {max(loads):.0f})")
    if paints:
        print(f"process start -> first contentful paint: median {statistics.median(paints):.0f} ms")
    print(f"PSS after start-up (program + engine processes): median {statistics.median(pss):.1f} MiB "
          f"(min {min(pss):.1f}, max {max(pss):.1f})")


if __name__ == "__main__":
    main()
