#!/usr/bin/env python3
"""Idle CPU and memory growth of the steady states users spend their day in, on
the path users run (no argument, so the engine keeps its own rendering policy).

States, reached one after the other in one start of the program:
  - the Dashboard, nothing focused;
  - the Dashboard with the entry bar focused;
  - a confirm dialog open (a row's "Delete all entries", on a seeded log);
  - Analytics shown;
  - Settings shown;
  - a spinner shown: the Data tab of Settings while the mail client is
    detected by a stand-in powershell that sleeps (the host gives up after its
    time-out, so each interval is a fresh visit and is shorter than that; the
    host runs the command on its command worker meanwhile);
  - one spinner while the host is free: the same icon on a glass card of the
    Dashboard, which is what a spinner costs when nothing holds the host.
The minimal host (bench/minimal_host) on the same pages with the program's
settings is measured in the states it can reach without a host (the Dashboard,
the focused entry bar, Analytics, Settings), as the engine's floor.

The states are driven through the engine's remote inspector
(WEBKIT_INSPECTOR_HTTP_SERVER): WebDriver would force the automation settings.
Each step connects, runs its script and disconnects before anything is
measured. CPU is utime + stime of the program and its engine processes from
/proc, so the machine's other load does not count; memory is the engine's
resident set (its web and network processes) and the PSS of the whole tree.

  BILLOWMERE_BINARY=build/release/billowmere \
  xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/steady_bench.py \
      [--runs N] [--hold SECONDS] [--states focused,dialog]

--hold keeps each state for that long and reports the memory growth after its
first minute (the aim: flat over 10 minutes, --hold 600).
"""

import argparse
import json
import os
import stat
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import startup_bench as sb  # noqa: E402  (Display, Bus, processes, CPU and memory readers)
from startup_bench import harness, inspector  # noqa: E402

MAIN = "billowmere://localhost/"
MIB = 1024.0

# Scripts run in the main page. Each answers true once its state is reached.
SEARCH_FIELD = 'input[aria-label="Search clients or presets"]'
NAV = 'nav button[aria-label="%s"]'
READY = ("(function () { return document.readyState === 'complete' && !!document.querySelector('%s') &&"
         " !document.querySelector('[aria-label=\"Loading\"]'); })()" % SEARCH_FIELD)


def go(route, label):
    """Client-side navigation through the sidebar, as a click does."""
    return ("(function () { if (location.pathname !== '%s') document.querySelector('%s').click();"
            " return location.pathname === '%s'; })()" % (route, NAV % label, route))


def unfocused_dashboard():
    return [go("/", "Dashboard"), READY,
            "(function () { if (document.activeElement) document.activeElement.blur();"
            " return !document.querySelector('.omni-focused'); })()"]


def focused_bar():
    return [go("/", "Dashboard"), READY,
            "(function () { var f = document.querySelector('%s'); if (document.activeElement !== f) f.focus();"
            " return !!document.querySelector('.omni-focused'); })()" % SEARCH_FIELD]


def open_dialog():
    return [go("/", "Dashboard"), READY,
            "(function () { if (document.activeElement) document.activeElement.blur();"
            " if (!document.querySelector('[role=dialog]')) {"
            "   var b = document.querySelector('button[title=\"Delete all entries\"]'); if (b) b.click(); }"
            " return !!document.querySelector('[role=dialog]'); })()"]


def close_dialog():
    return ["(function () { var d = document.querySelector('[role=dialog]');"
            " if (d) Array.prototype.find.call(d.querySelectorAll('button'),"
            "   function (b) { return b.textContent.trim() === 'Cancel'; }).click();"
            " return !document.querySelector('[role=dialog]'); })()"]


def analytics():
    return [go("/analytics/", "Analytics"),
            "(function () { return !document.querySelector('[data-testid=analytics-spinner]'); })()"]


def settings():
    return [go("/settings/", "Settings"), "(function () { return !!document.querySelector('[role=tab]'); })()"]


def data_tab_detecting():
    """A fresh visit to Settings, on the Data tab, while the detection runs.

    The click is left to a timer, so that the step lets go of the page at
    once whatever the detection does."""
    return [go("/analytics/", "Analytics"), go("/settings/", "Settings"),
            "(function () { setTimeout(function () {"
            "   var t = Array.prototype.find.call(document.querySelectorAll('[role=tab]'),"
            "     function (t) { return t.textContent.trim() === 'Data'; });"
            "   t.click(); }, 100); return true; })()"]


def detection_over():
    return ["(function () { var s = document.querySelector('[data-testid=outlook-status]');"
            " return !!s && !s.querySelector('svg.animate-spin'); })()"]


# The page's loading icon (RefreshCw at 18 px with animate-spin) on a glass card, as the Settings page's
# mail-client status shows it, while the host answers at once (the Dashboard's first day card).
SPINNER_SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18" viewBox="0 0 24 24" fill="none" '
               'stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" '
               'class="animate-spin text-text-muted"><path d="M3 12a9 9 0 0 1 9-9 9.75 9.75 0 0 1 6.74 2.74L21 8"/>'
               '<path d="M21 3v5h-5"/><path d="M21 12a9 9 0 0 1-9 9 9.75 9.75 0 0 1-6.74-2.74L3 16"/>'
               '<path d="M8 16H3v5"/></svg>')


def lone_spinner():
    return unfocused_dashboard() + [
        "(function () { if (!document.getElementById('bench-spinner')) {"
        "   var d = document.createElement('div'); d.id = 'bench-spinner';"
        "   d.innerHTML = %s; document.querySelector('[data-testid=day-area] .glass').appendChild(d); }"
        " return true; })()" % json.dumps(SPINNER_SVG)]


def remove_spinner():
    return ["(function () { var d = document.getElementById('bench-spinner'); if (d) d.remove(); return true; })()"]


class State:
    def __init__(self, key, name, enter, leave=None, host=True, fresh=False):
        self.key = key
        self.name = name
        self.enter = enter          # scripts, each waited for in turn
        self.leave = leave or []
        self.host = host            # needs the program's host (data, commands)
        self.fresh = fresh          # entered anew for each interval (a state that ends by itself)


STATES = [
    State("dashboard", "Dashboard, nothing focused", unfocused_dashboard(), host=False),
    State("focused", "entry bar focused", focused_bar(), host=False),
    State("dialog", "confirm dialog open", open_dialog(), close_dialog()),
    State("analytics", "Analytics shown", analytics(), host=False),
    State("settings", "Settings shown", settings(), host=False),
    State("spinner", "spinner shown (mail client detection)", data_tab_detecting(), detection_over(), fresh=True),
    State("lone-spinner", "one spinner, the host free", lone_spinner(), remove_spinner()),  # on a day card
]


def connect(port):
    """The main page's inspector. A connection made just after another has closed may be refused, and the
    page may be busy for a moment: try again for a while."""
    deadline = time.monotonic() + 30
    while True:
        try:
            return inspector.Page(port, main_page(port))
        except (OSError, RuntimeError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.25)


def drive(port, scripts, what, timeout=30):
    """Runs each script until it answers true, then lets go of the page."""
    page = connect(port)
    try:
        for script in scripts:
            sb.wait_until(lambda: page.evaluate(script) is True, timeout, interval=0.1, what=what)
    finally:
        page.close()


def main_page(port):
    pages = sb._targets(port) or []
    path = next((p for u, p in pages if u.startswith(MAIN) and not u.startswith(MAIN + "popup")), None)
    if path is None:
        raise RuntimeError(f"no main page among {pages}")
    return path


def call_host(port, cmd, args):
    """One host command through the page's bridge; its value."""
    page = connect(port)
    try:
        page.evaluate("window.__bmCall = undefined; window.__BILLOWMERE__.invoke(%s, %s).then("
                      "function (v) { window.__bmCall = {ok: true, value: v}; },"
                      "function (e) { window.__bmCall = {ok: false, error: String(e)}; }); 0"
                      % (json.dumps(cmd), json.dumps(args)))
        reply = sb.wait_until(lambda: page.evaluate("window.__bmCall"), 20, what=cmd)
    finally:
        page.close()
    if not reply["ok"]:
        raise RuntimeError(f"{cmd}: {reply['error']}")
    return reply.get("value")


def seed(port):
    """A client with a log today, so a row can ask before deleting."""
    client = call_host(port, "create_client", {"data": {
        "name": "Acme", "nicknames": [], "weekly_target": 10, "sf_url": None, "domain_match": None, "color": None}})
    call_host(port, "create_log", {"data": {"client_id": client["id"], "preset_id": None,
                                            "date": time.strftime("%Y-%m-%d"), "hours": 1.5, "notes": "seeded"}})
    call_host(port, "plugin:event|emit", {"event": "logs-updated"})  # the shell re-reads the week
    drive(port, ["(function () { return !!document.querySelector('button[title=\"Delete all entries\"]'); })()"],
          "the seeded row")


def engine_pids(pids):
    out = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().startswith("WebKit"):
                    out.append(pid)
        except OSError:
            pass
    return out


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def powershell_standin(folder, flag):
    """A `powershell` that sleeps while flag exists (the host's time-out ends it) and fails at once otherwise."""
    path = os.path.join(folder, "powershell")
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\nif [ -e '{flag}' ]; then exec sleep 60; fi\nexit 1\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def run_subject(name, argv, states, args):
    """One start: {state key: figures}."""
    folders = harness.Folders()
    bus = sb.Bus(folders.root)
    port = harness.free_port()
    bin_dir = os.path.join(folders.root, "bin")
    os.makedirs(bin_dir)
    flag = os.path.join(folders.root, "detect-slowly")
    powershell_standin(bin_dir, flag)
    env = dict(os.environ)
    env.update(folders.env())
    env.update(NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS=bus.address, WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{port}",
               PATH=bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"))
    argv = list(argv)
    host = os.path.basename(argv[0]) != "minimal_host"
    if not host:
        argv.append("--data=" + os.path.join(folders.root, "data", "minimal-host"))
    err = open(os.path.join(folders.root, "stderr.txt"), "wb")
    proc = subprocess.Popen(argv, env=env, stdout=err, stderr=err)
    out = {}
    try:
        sb.wait_until(lambda: proc.poll() is None and sb.windows_of(proc.pid), 60, interval=0.1,
                      what=f"the window of {name}")
        sb.wait_until(lambda: any(u == MAIN for u, _ in (sb._targets(port) or [])), 60, interval=0.25,
                      what="the main page")
        drive(port, [READY], "the Dashboard", timeout=60)
        if args.style:
            with open(args.style) as f:
                css = f.read()
            drive(port, ["(function () { var s = document.createElement('style'); s.textContent = %s;"
                         " document.head.appendChild(s); return true; })()" % json.dumps(css)], "the style")
        if host:
            seed(port)
        time.sleep(args.settle)
        for state in states:
            if state.host and not host:
                continue
            print(f"  {name}: {state.name}", file=sys.stderr, flush=True)
            out[state.key] = measure_state(proc, port, state, flag, args)
            if proc.poll() is not None:
                raise RuntimeError(f"{name} ended while measured (status {proc.returncode})")
    finally:
        harness.stop_process(proc)
        err.close()
        bus.stop()
        folders.cleanup()
    return out


def measure_state(proc, port, state, flag, args):
    if state.key == "spinner":
        open(flag, "w").close()
    try:
        cpu = []
        interval = min(args.interval, 7.0) if state.fresh else args.interval
        for i in range(args.samples):
            if state.fresh or i == 0:
                drive(port, state.enter, state.name)
                time.sleep(1.0 if state.fresh else args.settle)
            pids = sb.descendants(proc.pid)
            t0, c0 = time.monotonic(), sb.cpu_seconds(pids)
            time.sleep(interval)
            c1, t1 = sb.cpu_seconds(pids), time.monotonic()
            cpu.append(100.0 * (c1 - c0) / (t1 - t0))
            if state.fresh and state.leave:
                drive(port, state.leave, "the end of " + state.name)
        figures = {"cpu": cpu}
        pids = sb.descendants(proc.pid)
        figures["engine_rss_mib"] = rss_kib(engine_pids(pids)) / MIB
        figures["pss_mib"] = sb.memory_kib(pids)[0] / MIB
        if args.hold > 0 and not state.fresh:
            figures["memory"] = hold(proc, args)
        return figures
    finally:
        if os.path.exists(flag):
            os.unlink(flag)
        if state.leave and not state.fresh:
            drive(port, state.leave, "leaving " + state.name)


def hold(proc, args):
    """[(seconds in the state, engine RSS MiB, tree PSS MiB)] every --every seconds for --hold seconds."""
    series = []
    start = time.monotonic()
    while True:
        elapsed = time.monotonic() - start
        pids = sb.descendants(proc.pid)
        series.append((elapsed, rss_kib(engine_pids(pids)) / MIB, sb.memory_kib(pids)[0] / MIB))
        if elapsed >= args.hold or proc.poll() is not None:
            return series
        time.sleep(min(args.every, args.hold - elapsed))


def growth(series, column, after=60.0):
    later = [row for row in series if row[0] >= after]
    if len(later) < 2:
        return None
    return later[-1][column] - later[0][column]


def report(subjects, results, states):
    print("idle CPU: median (min..max) % of one core over every interval of every run; x = ratio of the medians")
    print("to the program's Dashboard with nothing focused, and to the minimal host in the same state")
    floor_name = subjects[-1][0] if len(subjects) > 1 else None
    for name, _ in subjects:
        runs = results[name]
        print(f"\n{name}  [{len(runs)} runs]")
        base = _cpu(results[subjects[0][0]], "dashboard")
        for state in states:
            cpu = _cpu(runs, state.key)
            if cpu is None:
                continue
            line = f"  {state.name:40} {sb.fmt(cpu, 2, ' %'):26}"
            if base and base[1] > 0:
                line += f"  x{cpu[1] / base[1]:.2f}"
            floor = _cpu(results.get(floor_name, []), state.key) if floor_name and name != floor_name else None
            if floor and floor[1] > 0:
                line += f"  xfloor {cpu[1] / floor[1]:.2f}"
            rss = sb.spread([r[state.key]["engine_rss_mib"] for r in runs if state.key in r])
            line += f"  engine RSS {sb.fmt(rss, 1, ' MiB')}"
            held = [r[state.key]["memory"] for r in runs if "memory" in r.get(state.key, {})]
            if held:
                rss_growth = sb.spread([growth(s, 1) for s in held])
                pss_growth = sb.spread([growth(s, 2) for s in held])
                span = max(s[-1][0] for s in held)
                line += (f"\n  {'':40} growth after the first minute, over {span:.0f} s: engine RSS "
                         f"{sb.fmt(rss_growth, 1, ' MiB')}, PSS {sb.fmt(pss_growth, 1, ' MiB')}")
            print(line)


def _cpu(runs, key):
    values = [v for r in runs if key in r for v in r[key]["cpu"]]
    return sb.spread(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=3, help="starts per subject (default 3)")
    parser.add_argument("--samples", type=int, default=3, help="CPU intervals per state and start (default 3)")
    parser.add_argument("--interval", type=float, default=5.0, help="seconds per CPU interval (default 5)")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds between reaching a state and measuring")
    parser.add_argument("--hold", type=float, default=0.0,
                        help="seconds to keep each state for its memory series (default 0: none)")
    parser.add_argument("--every", type=float, default=20.0, help="seconds between memory readings (default 20)")
    parser.add_argument("--states", default="", help="comma-separated state keys (default all): "
                        + ", ".join(s.key for s in STATES))
    parser.add_argument("--style", help="a style sheet added to the main page after its load: a candidate look, "
                        "measured before it is built in")
    parser.add_argument("--no-floor", action="store_true", help="leave out the minimal host")
    parser.add_argument("--json", help="also write every run's figures to this file")
    args = parser.parse_args()

    program = os.environ.get("BILLOWMERE_BINARY")
    if not program or not os.access(program, os.X_OK):
        raise SystemExit("BILLOWMERE_BINARY must name the built program")
    host = os.environ.get("BILLOWMERE_MINIMAL_HOST") or os.path.join(os.path.dirname(program), "minimal_host")
    wanted = [w.strip() for w in args.states.split(",") if w.strip()]
    unknown = [w for w in wanted if w not in {s.key for s in STATES}]
    if unknown:
        raise SystemExit(f"unknown states: {', '.join(unknown)}")
    states = [s for s in STATES if not wanted or s.key in wanted]
    subjects = [("program, user path", [program])]
    if not args.no_floor:
        if not os.access(host, os.X_OK):
            raise SystemExit(f"no minimal host at {host} (set BILLOWMERE_MINIMAL_HOST)")
        subjects.append(("minimal host, the program's settings",
                         [host, *sb.SETTINGS["the program's settings"], "--page=app"]))

    display = sb.Display()
    results = {name: [] for name, _ in subjects}
    try:
        for i in range(args.runs):  # round robin, so the machine's load falls on every subject alike
            for name, argv in subjects:
                print(f"run {i + 1}/{args.runs}: {name}", file=sys.stderr, flush=True)
                try:
                    results[name].append(run_subject(name, argv, states, args))
                except (RuntimeError, OSError) as e:  # reported, and left out of the figures
                    print(f"  failed: {e}", file=sys.stderr, flush=True)
    finally:
        display.stop()
    report(subjects, results, states)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
