#!/usr/bin/env python3
"""The engine's memory over a new user's day, on the path users run.

One start of the program with a small week of data (a few clients, a preset,
logs over the last weeks), then rounds of what a new user does in a day, for
--minutes:
  - the Dashboard: the entry bar focused and left, a week back and forth;
  - Analytics, until its charts are drawn;
  - the Email Tracker;
  - Settings, Data tab: "Export .zyl" until the file is downloaded, and that
    file given back to the page's file field until the import is complete;
  - back to the Dashboard.
A round takes a few seconds, so a bench's day holds far more of them than a
user's. After every --every seconds' worth of rounds the engine's memory is
read: the resident set of the web process and of the network process, and the
PSS of the whole tree. With --gc the engine first collects the page's garbage
(through its inspector); with --heap a heap snapshot tells what the page's
script still holds (its live size, long strings, Blobs and Files, and the
animations the engine keeps). --steps leaves parts of a round out, --history
imports months of logs first so that every backup carries them. --idle then
leaves the program on the Dashboard for that long and reads the CPU it spends
there in 10 s intervals and the memory at the end: what the engine's own
releases of memory cost once the day is over.

States are driven through the engine's remote inspector, as steady_bench does
(WebDriver would force the automation settings). A step that times out is
tried once more; a second time ends the day early, with what was read.

  BILLOWMERE_BINARY=build/release/billowmere \\
  xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/day_bench.py \\
      [--minutes 30] [--every 120] [--heap] [--gc] [--steps dashboard,analytics] [--history 20000] [--idle 120]
"""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import startup_bench as sb  # noqa: E402
import steady_bench as st  # noqa: E402
from startup_bench import harness  # noqa: E402

MIB = 1024.0
STEPS = ("dashboard", "analytics", "tracker", "backup")
EXPORT_OK = "Backup downloaded successfully."
IMPORT_OK = "Import complete. All data restored."
STATUS = "(function () { var s = document.querySelector('[role=status]'); return s ? s.textContent.trim() : ''; })()"


def click_text(selector, text):
    return ("(function () { var b = Array.prototype.find.call(document.querySelectorAll(%s),"
            " function (b) { return b.textContent.trim() === %s && !b.disabled; });"
            " if (b) b.click(); return !!b; })()" % (json.dumps(selector), json.dumps(text)))


def dashboard_round():
    return [st.go("/", "Dashboard"), st.READY,
            "(function () { document.querySelector('%s').focus(); return !!document.querySelector('.omni-focused');"
            " })()" % st.SEARCH_FIELD,
            "(function () { document.activeElement.blur(); return !document.querySelector('.omni-focused'); })()",
            "(function () { document.querySelector('button[aria-label=\"Previous week\"]').click(); return true; })()",
            "(function () { document.querySelector('button[aria-label=\"Next week\"]').click(); return true; })()",
            st.READY]


def analytics_round():
    return [st.go("/analytics/", "Analytics"),
            "(function () { return !document.querySelector('[data-testid=analytics-spinner]') &&"
            " !!document.querySelector('.recharts-surface'); })()"]


def tracker_round():
    return [st.go("/email/", "Email Tracker"), "(function () { return !!document.querySelector('main h1'); })()"]


def data_tab():
    return [st.go("/settings/", "Settings"), click_text("[role=tab]", "Data"),
            "(function () { return !!document.querySelector('[data-testid=import-file]'); })()"]


CHUNK = 16 * 1024


def give_file(text, name):
    """The file handed to the page's file field, as the chooser hands it. Its text travels in pieces (the
    inspector takes no message of megabytes), and the bench's copy is gone once the file is made."""
    scripts = ["(function () { window.__bmChunks = []; return true; })()"]
    for i in range(0, len(text), CHUNK):
        scripts.append("(function () { window.__bmChunks.push(%s); return true; })()" % json.dumps(text[i:i + CHUNK]))
    scripts.append("(function () { var input = document.querySelector('[data-testid=import-file]');"
                   " var t = new DataTransfer(); t.items.add(new File([window.__bmChunks.join('')], %s));"
                   " delete window.__bmChunks;"
                   " input.files = t.files; input.dispatchEvent(new Event('change', {bubbles: true})); return true; })()"
                   % json.dumps(name))
    return scripts


def status_is(text):
    return "(%s === %s)" % (STATUS, json.dumps(text))


def newest(folder, known):
    names = set(os.listdir(folder)) - known if os.path.isdir(folder) else set()
    whole = []
    for n in names:
        path = os.path.join(folder, n)
        try:
            with open(path, encoding="utf-8") as f:
                json.load(f)
            whole.append(path)
        except (OSError, ValueError):
            pass
    return whole[0] if whole else None


def export_file(port, downloads):
    """The Data tab's export, until the file is downloaded: its name and text."""
    st.drive(port, data_tab(), "the Data tab")
    known = set(os.listdir(downloads)) if os.path.isdir(downloads) else set()
    st.drive(port, [click_text("main button", "Export .zyl")], "the export button")
    st.drive(port, [status_is(EXPORT_OK)], "the export's status", timeout=60)
    path = sb.wait_until(lambda: newest(downloads, known), 60, interval=0.1, what="the downloaded backup")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    os.unlink(path)  # the folder stays small; the page never sees it
    return os.path.basename(path), text


def import_file(port, name, text):
    st.drive(port, [data_tab()[-1]] + give_file(text, name), "the chosen file")
    st.drive(port, [status_is(IMPORT_OK)], "the import's status", timeout=120)


def backup_round(port, downloads):
    import_file(port, *export_file(port, downloads))


def with_history(text, logs):
    """The backup with `logs` more logs over the past year: the history a user brings from another machine."""
    backup = json.loads(text)
    clients = [c["id"] for c in backup["clients"]]
    next_id = max([entry["id"] for entry in backup["logs"]] + [0]) + 1
    now = time.time()
    for i in range(logs):
        backup["logs"].append({"id": next_id + i, "client_id": clients[i % len(clients)], "preset_id": None,
                               "date": time.strftime("%Y-%m-%d", time.localtime(now - 86400 * (i % 365))),
                               "hours": 0.25 * (1 + i % 16), "notes": f"history item {i}",
                               "created_at": "2026-01-05 09:00:00"})
    return json.dumps(backup, indent=2)


def seed(port):
    """A new user's first weeks: four clients, a preset and thirty logs over the last three weeks."""
    ids = []
    for i, name in enumerate(("Acme", "Globex", "Initech", "Umbrella")):
        c = st.call_host(port, "create_client", {"data": {
            "name": name, "nicknames": [], "weekly_target": 10 + 5 * i, "sf_url": None, "domain_match": None,
            "color": None}})
        ids.append(c["id"])
    st.call_host(port, "create_preset", {"data": {"name": "Admin", "default_duration": 0.5, "auto_submit": False,
                                                  "default_note": "paperwork"}})
    today = time.time()
    for i in range(30):
        date = time.strftime("%Y-%m-%d", time.localtime(today - 86400 * (i % 21)))
        st.call_host(port, "create_log", {"data": {"client_id": ids[i % len(ids)], "preset_id": None, "date": date,
                                                   "hours": 0.25 * (1 + i % 8), "notes": f"worked on item {i}"}})
    st.call_host(port, "plugin:event|emit", {"event": "logs-updated"})


def collect_garbage(port):
    page = st.connect(port)
    try:
        page.call("Heap.gc")
    finally:
        page.close()


def js_heap(port):
    """What the page's script holds, from a heap snapshot after a collection: the live size, the strings of
    64 KiB and more and the Blob and File objects (a file's text or its Blob would show there), and the
    animations the engine still holds (each with its element and that element's tree)."""
    page = st.connect(port)
    try:
        page.call("Heap.enable")
        page.call("Heap.gc")
        snap = json.loads(page.call("Heap.snapshot")["snapshotData"])
        page.call("Heap.disable")
    finally:
        page.close()
    nodes, names = snap["nodes"], snap["nodeClassNames"]
    live = big = files = animations = 0
    for i in range(0, len(nodes), 4):  # id, size, class, flags
        size, kind = nodes[i + 1], names[nodes[i + 2]]
        live += size
        if kind == "string" and size >= 65536:
            big += size
        elif kind in ("Blob", "File"):
            files += 1
        elif kind == "Animation":
            animations += 1
    # Less the interface objects themselves: Blob, File, their prototypes and Animation's.
    return {"js_live_mib": live / MIB / MIB, "big_strings_mib": big / MIB / MIB, "blobs": max(0, files - 4),
            "animations": max(0, animations - 2)}


def reading(proc, started):
    pids = sb.descendants(proc.pid)
    engine, private = {}, 0.0
    for pid in st.engine_pids(pids):
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
        engine[comm] = engine.get(comm, 0) + st.rss_kib([pid]) / MIB
        if comm == "WebKitWebProces":
            private += sb.memory_kib([pid])[1] / MIB
    return {"seconds": time.monotonic() - started, "web_rss_mib": engine.get("WebKitWebProces", 0.0),
            "web_private_mib": private, "network_rss_mib": engine.get("WebKitNetworkPr", 0.0),
            "pss_mib": sb.memory_kib(pids)[0] / MIB}


IDLE_STEP = 10.0


def idle_tail(proc, port, seconds):
    """CPU of the program's tree on the Dashboard, left alone, in per cent of one core per 10 s interval."""
    st.drive(port, [st.go("/", "Dashboard"), st.READY], "the Dashboard for the idle tail")
    shares = []
    for _ in range(max(1, int(seconds / IDLE_STEP))):
        pids = sb.descendants(proc.pid)
        before = sb.cpu_seconds(pids)
        time.sleep(IDLE_STEP)
        shares.append(100.0 * (sb.cpu_seconds(sb.descendants(proc.pid)) - before) / IDLE_STEP)
    return shares


def run(args):
    program = os.environ.get("BILLOWMERE_BINARY")
    if not program or not os.access(program, os.X_OK):
        raise SystemExit("BILLOWMERE_BINARY must name the built program")
    folders = harness.Folders()
    bus = sb.Bus(folders.root)
    port = harness.free_port()
    bin_dir = os.path.join(folders.root, "bin")
    os.makedirs(bin_dir)
    st.powershell_standin(bin_dir, os.path.join(folders.root, "never"))  # no mail client: fails at once
    config, downloads = folders.download_folder()
    env = dict(os.environ)
    env.update(folders.env())
    env.update(NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS=bus.address, WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{port}",
               XDG_CONFIG_HOME=config, PATH=bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"))
    display = sb.Display()
    err = open(os.path.join(folders.root, "stderr.txt"), "wb")
    proc = st.subprocess.Popen([program], env=env, stdout=err, stderr=err)
    series, rounds, ended, idle = [], 0, None, []
    steps = {w.strip() for w in args.steps.split(",") if w.strip()}
    unknown = steps - set(STEPS)
    if unknown:
        raise SystemExit(f"unknown steps: {', '.join(sorted(unknown))}")
    try:
        sb.wait_until(lambda: proc.poll() is None and sb.windows_of(proc.pid), 60, interval=0.1, what="the window")
        sb.wait_until(lambda: any(u == st.MAIN for u, _ in (sb._targets(port) or [])), 60, interval=0.25,
                      what="the main page")
        st.drive(port, [st.READY], "the Dashboard", timeout=60)
        seed(port)
        if args.history:
            name, text = export_file(port, downloads)
            import_file(port, name, with_history(text, args.history))
        time.sleep(args.settle)
        started = time.monotonic()

        def read(rounds):
            if args.gc:
                collect_garbage(port)
            r = dict(reading(proc, started), rounds=rounds)
            if args.heap:
                r.update(js_heap(port))
            return r

        series.append(read(0))
        print(f"  start: {series[-1]}", file=sys.stderr, flush=True)
        next_reading = args.every

        def one_round():
            if "dashboard" in steps:
                st.drive(port, dashboard_round(), "the Dashboard round")
            if "analytics" in steps:
                st.drive(port, analytics_round(), "Analytics")
            if "tracker" in steps:
                st.drive(port, tracker_round(), "the Email Tracker")
            if "backup" in steps:
                backup_round(port, downloads)
            st.drive(port, [st.go("/", "Dashboard"), st.READY], "back to the Dashboard")

        while time.monotonic() - started < args.minutes * 60:
            try:
                one_round()
            except (RuntimeError, OSError) as e:  # a step that timed out: the round once more, then the day ends
                print(f"  round {rounds + 1} failed ({e}); once more", file=sys.stderr, flush=True)
                try:
                    st.drive(port, [st.go("/", "Dashboard"), st.READY], "back to the Dashboard", timeout=60)
                    one_round()
                except (RuntimeError, OSError) as again:
                    ended = f"the day ended after {rounds} rounds: {again}"
                    break
            rounds += 1
            if proc.poll() is not None:
                ended = f"the program ended (status {proc.returncode}) after {rounds} rounds"
                break
            if time.monotonic() - started >= next_reading:
                time.sleep(args.settle)
                series.append(read(rounds))
                print(f"  {series[-1]}", file=sys.stderr, flush=True)
                next_reading += args.every
        if rounds > series[-1]["rounds"] and proc.poll() is None:
            time.sleep(args.settle)
            try:
                series.append(read(rounds))
            except (RuntimeError, OSError) as e:
                ended = (ended or "") + f" (no last reading: {e})"
        if args.idle and proc.poll() is None and not ended:
            idle = idle_tail(proc, port, args.idle)
            series.append(dict(reading(proc, started), rounds=rounds, idle=True))
    finally:
        harness.stop_process(proc)
        err.close()
        bus.stop()
        display.stop()
        folders.cleanup()
    return series, ended, idle


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--minutes", type=float, default=30.0, help="length of the day (default 30)")
    parser.add_argument("--every", type=float, default=120.0, help="seconds between readings (default 120)")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds of rest before a reading")
    parser.add_argument("--steps", default=",".join(STEPS),
                        help="the parts of a round, comma-separated (default all): " + ", ".join(STEPS))
    parser.add_argument("--gc", action="store_true", help="collect the page's garbage before each reading")
    parser.add_argument("--history", type=int, default=0,
                        help="logs of earlier months imported before the day starts, so each backup carries them "
                             "(default 0: a new user's few)")
    parser.add_argument("--heap", action="store_true",
                        help="also read the page's live script heap at each reading (a heap snapshot)")
    parser.add_argument("--idle", type=float, default=0.0,
                        help="seconds on the Dashboard after the day, its CPU read in 10 s intervals (default 0)")
    parser.add_argument("--json", help="also write the readings to this file")
    args = parser.parse_args()
    series, ended, idle = run(args)
    print("minutes  rounds  web process RSS  its private  network process RSS  tree PSS   (MiB)"
          + ("  script heap live  strings >= 64 KiB  Blobs/Files  animations held" if args.heap else ""))
    for r in series:
        line = (f"{r['seconds'] / 60:7.1f}  {r['rounds']:6d}  {r['web_rss_mib']:15.1f}  {r['web_private_mib']:11.1f}"
                f"  {r['network_rss_mib']:19.1f}  {r['pss_mib']:8.1f}" + ("  (after the idle tail)" if r.get("idle") else ""))
        if args.heap:
            line += (f"  {r['js_live_mib']:16.1f}  {r['big_strings_mib']:17.1f}  {r['blobs']:11d}"
                     f"  {r['animations']:15d}")
        print(line)
    day = [r for r in series if not r.get("idle")]
    if len(day) > 1:
        first, last = day[0], day[-1]
        print(f"growth over the day: web process {last['web_rss_mib'] - first['web_rss_mib']:+.1f} MiB,"
              f" tree PSS {last['pss_mib'] - first['pss_mib']:+.1f} MiB")
    if idle:
        print(f"idle tail: {len(idle)} x {IDLE_STEP:.0f} s, CPU mean {sum(idle) / len(idle):.1f} %,"
              f" highest interval {max(idle):.1f} % of one core")
    if ended:
        print(ended)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"readings": series, "ended": ended, "idle_cpu_percent": idle}, f, indent=1)


if __name__ == "__main__":
    main()
