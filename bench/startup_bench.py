#!/usr/bin/env python3
"""Start-up, memory and idle benchmark of the real program against the engine's
own floor, in one run so that every figure reads as a ratio.

Subjects, each started fresh (new data folders, a session bus of its own with a
stand-in tray host) and measured the same way:
  - the program as users start it (no argument);
  - the program's automation path (--automation, as the end-to-end tests run it);
  - bench/minimal_host, a bare GTK + WebKitGTK host from the same engine, on the
    same embedded pages and on a one-line page, once per distinct set of web
    view settings among: the program's, the automation path's and the engine's
    defaults (SETTINGS below);
  - with --compare LABEL=BINARY (repeatable), another build of the program on
    its user path, e.g. an earlier commit or one built with the engine's
    default settings, against the minimal host with the engine's defaults.
Every program figure is given as a ratio to the minimal host with the same
settings, on the same pages (A) and on the one-line page (B).

Figures per subject (min / median / max over the runs, idle CPU over every
interval of every run):
  - process start -> first contentful paint, and -> load-finished (the page's
    load event end), read afterwards through the engine's remote inspector
    (WEBKIT_INSPECTOR_HTTP_SERVER), so nothing drives or polls the page while it
    starts;
  - PSS and private memory of the program with its engine processes;
  - idle CPU (utime + stime from /proc of the program and its engine processes,
    so other load on the machine does not count) with the main window visible
    and after it was closed (hidden).

Run under a display with a window manager's room, e.g.:
  BILLOWMERE_BINARY=build/release/billowmere \
  xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/startup_bench.py [--runs N]
(no dbus-run-session needed: every run gets its own bus).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "tests", "e2e")
sys.path.insert(0, E2E)

import harness  # noqa: E402  (Folders, free_port, stop_process, GI_PYTHON)
import inspector  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
# The web view settings of the program's two paths, as minimal_host options.
# They mirror the shell's (src/shell): keep them in step.
SETTINGS = {
    "the engine's defaults": [],
    "the program's settings": ["--enable-feature=UseDamagingInformationForCompositing"],
    "the automation settings": ["--policy=never"],
}


def wait_until(predicate, timeout, interval=0.05, what="condition"):
    """harness.wait_until, failing with the RuntimeError that ends one measurement."""
    try:
        return harness.wait_until(predicate, timeout, interval, what)
    except AssertionError as e:
        raise RuntimeError(str(e)) from None


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (state first), or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rfind(")") + 2:].split()


def descendants(pid):
    """pid and every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        fields = stat_fields(entry) if entry.isdigit() else None
        if fields:
            parents.setdefault(int(fields[1]), []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(parents.get(p, []))
    return out


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        fields = stat_fields(pid)
        if fields:
            total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / TICK


def memory_kib(pids):
    """(PSS, private) in KiB over the processes."""
    pss = private = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    key, _, rest = line.partition(":")
                    if key == "Pss":
                        pss += int(rest.split()[0])
                    elif key in ("Private_Clean", "Private_Dirty"):
                        private += int(rest.split()[0])
        except OSError:
            pass
    return pss, private


class Display:
    """A window manager on the display, for the whole benchmark."""

    def __init__(self):
        if not os.environ.get("DISPLAY"):
            raise SystemExit("no display: run under xvfb-run -a")
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0, 10,
                   what="the window manager")

    def stop(self):
        self.wm.terminate()
        self.wm.wait(5)


def windows_of(pid):
    out = subprocess.run(["wmctrl", "-l", "-p"], capture_output=True, text=True).stdout
    return [line.split()[0] for line in out.splitlines() if len(line.split()) >= 3 and line.split()[2] == str(pid)]


class Bus:
    """A session bus of its own, with the stand-in tray host on it."""

    def __init__(self, root):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                        f"--address=unix:dir={root}"], stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon gave no address")
        tray_file = os.path.join(root, "tray")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.tray = subprocess.Popen([harness.GI_PYTHON, os.path.join(E2E, "fake_tray_host.py"), tray_file], env=env)

        def ready():
            try:
                with open(tray_file) as f:
                    return "ready" in f.read()
            except FileNotFoundError:
                return False

        wait_until(ready, 20, what="the tray host")

    def stop(self):
        for p in (self.tray, self.daemon):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


class Subject:
    def __init__(self, name, argv, references=(), prompt=False):
        self.name = name
        self.argv = argv
        self.references = list(references)  # the subjects this one's figures are divided by
        self.prompt = prompt                # has a prompt window whose load is reported


def measure(subject, args):
    """One start of a subject: a dict of its figures."""
    folders = harness.Folders()
    bus = Bus(folders.root)
    port = harness.free_port()
    env = dict(os.environ)
    env.update(folders.env())
    env.update(NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS=bus.address,
               WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{port}")
    argv = list(subject.argv)
    if os.path.basename(argv[0]) == "minimal_host":
        argv.append("--data=" + os.path.join(folders.root, "data", "minimal-host"))
    err = open(os.path.join(folders.root, "stderr.txt"), "wb")
    started = time.time()
    proc = subprocess.Popen(argv, env=env, stdout=err, stderr=err)
    try:
        window = wait_until(lambda: proc.poll() is None and windows_of(proc.pid), 60, interval=0.1,
                            what=f"the window of {subject.name}")[0]
        if proc.poll() is not None:
            raise RuntimeError(f"{subject.name} ended with status {proc.returncode}")
        time.sleep(args.settle)  # read only once start-up is over: nothing polls the page meanwhile
        wanted = ["billowmere://localhost/"] + (["billowmere://localhost/popup"] if subject.prompt else [])

        def listed():
            pages = _targets(port)
            return pages if pages and all(any(u == w for u, _ in pages) for w in wanted) else None

        pages = wait_until(listed, 60, interval=0.25, what="the inspector's pages")
        main = _read_timing(port, pages, "billowmere://localhost/")
        skew = time.time() * 1000 - main["now"]  # page clock to ours
        result = {
            "paint_ms": None if main["paint"] is None else main["paint"] + skew - started * 1000,
            "load_ms": main["load"] + skew - started * 1000,
        }
        if subject.prompt:
            prompt = _read_timing(port, pages, "billowmere://localhost/popup")
            result["prompt_start_after_main_load_ms"] = prompt["start"] - main["load"]
        time.sleep(args.settle)  # the idle window: the page's own first work is done
        result["idle_visible"] = _idle(proc.pid, args)
        pids = descendants(proc.pid)  # the idle window's memory, start-up settled
        pss, private = memory_kib(pids)
        own_pss, _ = memory_kib([proc.pid])
        result["pss_mib"] = pss / 1024
        result["private_mib"] = private / 1024
        result["program_pss_mib"] = own_pss / 1024
        result["engine_pss_mib"] = (pss - own_pss) / 1024
        result["processes"] = len(pids)
        subprocess.run(["wmctrl", "-i", "-c", window], check=True)  # closing only hides it
        wait_until(lambda: not windows_of(proc.pid), 10, what="the window to hide")
        time.sleep(1.0)
        result["idle_hidden"] = _idle(proc.pid, args)
        if proc.poll() is not None:
            raise RuntimeError(f"{subject.name} ended while measured (status {proc.returncode})")
        return result
    finally:
        harness.stop_process(proc)
        err.close()
        bus.stop()
        folders.cleanup()


def _targets(port):
    try:
        return inspector.targets(port)
    except OSError:
        return None


def _read_timing(port, pages, url):
    path = next((p for u, p in pages if u == url), None)
    if path is None:
        raise RuntimeError(f"no inspectable page {url} among {pages}")
    page = inspector.Page(port, path)
    try:
        def loaded():
            timing = page.evaluate(
                "(function () { var t = performance.timing;"
                " var p = performance.getEntriesByName('first-contentful-paint')[0];"
                " return {now: Date.now(), start: t.navigationStart, load: t.loadEventEnd,"
                "         paint: p ? performance.timeOrigin + p.startTime : null}; })()")
            return timing if timing["load"] > 0 else None
        return wait_until(loaded, 30, interval=0.25, what=f"the load of {url}")
    finally:
        page.close()


def _idle(pid, args):
    """Per cent of one core over each interval."""
    out = []
    for _ in range(args.samples):
        pids = descendants(pid)
        t0, c0 = time.monotonic(), cpu_seconds(pids)
        time.sleep(args.interval)
        c1, t1 = cpu_seconds(pids), time.monotonic()
        out.append(100.0 * (c1 - c0) / (t1 - t0))
    return out


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return min(values), statistics.median(values), max(values)


def fmt(triple, digits=0, unit=""):
    if triple is None:
        return "-"
    lo, mid, hi = triple
    return f"{mid:.{digits}f}{unit} ({lo:.{digits}f}..{hi:.{digits}f})"


FIGURES = [
    ("first paint", "paint_ms", 0, " ms"),
    ("load-finished", "load_ms", 0, " ms"),
    ("PSS", "pss_mib", 1, " MiB"),
    ("  of which host", "program_pss_mib", 1, " MiB"),
    ("  of which engine", "engine_pss_mib", 1, " MiB"),
    ("private", "private_mib", 1, " MiB"),
    ("idle visible", "idle_visible", 2, " %"),
    ("idle hidden", "idle_hidden", 2, " %"),
]


def collect(runs, key):
    values = []
    for r in runs:
        v = r.get(key)
        values.extend(v if isinstance(v, list) else [v])
    return spread(values)


def report(subjects, results, failures):
    print("median (min..max) over every run (idle: over every interval of every run);")
    print("xA, xB: ratios of the medians to the subjects named A and B")
    for s in subjects:
        runs = results[s.name]
        refs = [r for r in s.references if results.get(r)]
        failed = f", {failures[s.name]} failed" if failures.get(s.name) else ""
        print(f"\n{s.name}  [{len(runs)} runs{failed}]")
        for i, r in enumerate(refs):
            print(f"  {'AB'[i]} = {r}")
        for label, key, digits, unit in FIGURES:
            here = collect(runs, key)
            line = f"  {label:18} {fmt(here, digits, unit):30}"
            for i, r in enumerate(refs):
                ref = collect(results[r], key)
                if here and ref and ref[1] > 0:
                    line += f"  x{'AB'[i]} {here[1] / ref[1]:.2f}"
            print(line)
        if s.prompt:
            gap = collect(runs, "prompt_start_after_main_load_ms")
            print(f"  {'prompt page starts after the main load end by':46} {fmt(gap, 0, ' ms')}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="starts per subject (default 5)")
    parser.add_argument("--samples", type=int, default=3, help="idle intervals per state and start (default 3)")
    parser.add_argument("--interval", type=float, default=5.0, help="seconds per idle interval (default 5)")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds from the window's appearance to the first reading, and from there to the "
                             "idle measurement (default 3)")
    parser.add_argument("--only", default="", help="comma-separated subject names to run (default all)")
    parser.add_argument("--json", help="also write every run's figures to this file")
    parser.add_argument("--compare", action="append", default=[], metavar="LABEL=BINARY",
                        help="another build of the program, measured on its user path (repeatable)")
    args = parser.parse_args()

    program = os.environ.get("BILLOWMERE_BINARY")
    if not program or not os.access(program, os.X_OK):
        raise SystemExit("BILLOWMERE_BINARY must name the built program")
    host = os.environ.get("BILLOWMERE_MINIMAL_HOST") or os.path.join(os.path.dirname(program), "minimal_host")
    if not os.access(host, os.X_OK):
        raise SystemExit(f"no minimal host at {host} (set BILLOWMERE_MINIMAL_HOST)")
    compared = []
    for item in args.compare:
        label, sep, binary = item.partition("=")
        if not sep or not label or not os.access(binary, os.X_OK):
            raise SystemExit(f"--compare {item!r}: expected LABEL=BINARY naming a built program")
        compared.append((label, binary))

    def floor(settings, page):
        what = "the same pages" if page == "app" else "a one-line page"
        return Subject(f"minimal host, {what}, {settings}", [host, *SETTINGS[settings], f"--page={page}"])

    # One minimal host per distinct set of settings, on both pages.
    distinct = {}
    for name, flags in SETTINGS.items():
        distinct.setdefault(tuple(flags), name)
    floors = {}
    for flags, name in distinct.items():
        for page in ("app", "one-line"):
            floors[name, page] = floor(name, page)

    def refs(settings):
        name = distinct[tuple(SETTINGS[settings])]
        return [floors[name, "app"].name, floors[name, "one-line"].name]

    subjects = [
        Subject("program, user path", [program], refs("the program's settings"), prompt=True),
        Subject("program, automation path", [program, "--automation"], refs("the automation settings"), prompt=True),
    ]
    for label, binary in compared:
        subjects.append(Subject(f"{label}, user path", [binary], refs("the engine's defaults"), prompt=True))
    subjects += list(floors.values())
    if args.only:
        wanted = [w.strip() for w in args.only.split(",")]
        subjects = [s for s in subjects if any(w in s.name for w in wanted)]

    display = Display()
    results = {s.name: [] for s in subjects}
    failures = {}
    try:
        for i in range(args.runs):  # round robin, so the machine's load falls on every subject alike
            for s in subjects:
                print(f"run {i + 1}/{args.runs}: {s.name}", file=sys.stderr, flush=True)
                try:
                    results[s.name].append(measure(s, args))
                except (RuntimeError, OSError) as e:  # reported, and left out of the figures
                    print(f"  failed: {e}", file=sys.stderr, flush=True)
                    failures[s.name] = failures.get(s.name, 0) + 1
    finally:
        display.stop()
    report(subjects, results, failures)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
