#!/usr/bin/env python3
"""Screenshots of steady_bench's states, to show that a change of how a state is
drawn leaves every pixel as it was.

  shoot:   starts a build on its user path, reaches each state as steady_bench
           does, and saves what the X server shows (the engine's compositor
           output, blur included) as one PNG per state;
  compare: compares two such folders pixel by pixel.

  xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 bench/steady_screens.py \
      shoot --binary build/release/billowmere --out /tmp/after [--states focused,dialog]
  /usr/bin/python3 bench/steady_screens.py compare /tmp/before /tmp/after

Frames that differ by time alone are shot at matched moments: the text
caret is hidden, the sidebar's logo stands still, the focused bar's glow is
held at each of GLOW_LEVELS (a shot per level), motion is given time to end,
and a shot is taken once the screen holds still. The spinner states are left
out: a turning icon has no matched moment. The page's content is drawn on the
processor by default (--raster cpu), where the same page gives the same pixels
from start to start; the engine's own GL drawing varies by a few levels at
text and edges between two starts of one build. Blur, opacity and the layers
are the compositor's either way.
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import steady_bench as st  # noqa: E402  (states, driving, the program's start)
import startup_bench as sb  # noqa: E402
from startup_bench import harness  # noqa: E402

import gi  # noqa: E402

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf  # noqa: E402

GLOW_LEVELS = (0.0, 0.5, 1.0)
STILL = ("input, textarea { caret-color: transparent !important; }"
         " .omni-glow { opacity: var(--bench-glow, 0) !important; }"
         ' [class*="animate-[spin_"] { animation: none !important; }')  # the sidebar's turning logo
# Beside steady_bench's states: a chart's tooltip, glass over the chart, shown as the pointer's move shows it.
TOOLTIP = st.State("tooltip", "a chart's tooltip shown", st.analytics() + [
    "(function () { var w = document.querySelectorAll('.recharts-wrapper')[0]; var r = w.getBoundingClientRect();"
    " var e = {bubbles: true, clientX: r.left + r.width * 0.8, clientY: r.top + r.height / 2};"
    " w.querySelector('.recharts-surface').dispatchEvent(new MouseEvent('mousemove', e));"
    " return !!document.querySelector('.recharts-tooltip-wrapper .glass'); })()"], host=True)
SHOT_STATES = ("dashboard", "focused", "dialog", "analytics", "settings", "tooltip")


def grab(path):
    """The whole screen as the X server holds it, once two readings 0.3 s apart agree (a frame may be
    caught half drawn)."""
    root = Gdk.get_default_root_window()
    last = None
    for _ in range(20):
        Gdk.Display.get_default().sync()
        pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
        pixels = pixbuf.get_pixels()
        if pixels == last:
            pixbuf.savev(path, "png", [], [])
            return
        last = pixels
        time.sleep(0.3)
    raise RuntimeError(f"the screen did not hold still for {path}")


def repaint(window):
    """Every tile drawn anew from the settled page, by a resize of one pixel and back: a corner drawn while
    an entrance or a transition moved it can keep that frame's edge until something repaints it."""
    listing = st.subprocess.run(["wmctrl", "-l", "-G"], capture_output=True, text=True, check=True).stdout
    fields = next(line.split() for line in listing.splitlines() if int(line.split()[0], 16) == int(window, 16))
    width, height = int(fields[4]), int(fields[5])
    for w in (width + 1, width):
        st.subprocess.run(["wmctrl", "-i", "-r", window, "-e", f"0,-1,-1,{w},{height}"], check=True)
        time.sleep(0.5)


def set_glow(port, level):
    st.drive(port, ["(function () { document.documentElement.style.setProperty('--bench-glow', '%s');"
                    " return true; })()" % level], "the glow level")


def shoot(args):
    if not Gdk.init_check([])[0]:
        raise SystemExit("no display: run under xvfb-run -a")
    os.makedirs(args.out, exist_ok=True)
    wanted = [w.strip() for w in args.states.split(",") if w.strip()] or list(SHOT_STATES)
    host = os.path.basename(args.binary) != "minimal_host"
    states = [s for s in st.STATES + [TOOLTIP] if s.key in wanted and (host or not s.host)]
    folders = harness.Folders()
    bus = sb.Bus(folders.root)
    port = harness.free_port()
    env = dict(os.environ)
    env.update(folders.env())
    env.update(NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS=bus.address, WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{port}")
    if args.raster == "cpu":
        env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"] = "1"
    argv = [args.binary]
    if not host:
        argv += [*sb.SETTINGS["the program's settings"], "--page=app",
                 "--data=" + os.path.join(folders.root, "data", "minimal-host")]
    style = STILL
    if args.style:
        with open(args.style) as f:
            style += "\n" + f.read()
    display = sb.Display()
    err = open(os.path.join(folders.root, "stderr.txt"), "wb")
    proc = None
    try:
        proc = st.subprocess.Popen(argv, env=env, stdout=err, stderr=err)
        sb.wait_until(lambda: proc.poll() is None and sb.windows_of(proc.pid), 60, interval=0.1, what="the window")
        sb.wait_until(lambda: any(u == st.MAIN for u, _ in (sb._targets(port) or [])), 60, interval=0.25,
                      what="the main page")
        st.drive(port, [st.READY], "the Dashboard", timeout=60)
        ready = [st.READY]
        if host:
            st.seed(port)
            # Loaded anew, the page knows the seeded client from its start (its filter chip), as a later start would.
            st.drive(port, ["(function () { location.reload(); return true; })()"], "the reload")
            time.sleep(1.0)
            ready.append("(function () { return !!document.querySelector('[data-testid=filter-bar]'); })()")
        st.drive(port, ready + ["(function () { var s = document.createElement('style'); s.textContent = %s;"
                                " document.head.appendChild(s); return true; })()" % st.json.dumps(style)],
                 "the Dashboard with the still style", timeout=60)
        # The pointer stays where the display put it, on no window: no hover differs.
        window = sb.windows_of(proc.pid)[0]
        for state in states:
            st.drive(port, state.enter, state.name)
            time.sleep(args.settle)
            repaint(window)
            levels = GLOW_LEVELS if state.key == "focused" else (0.0,)
            for level in levels:
                set_glow(port, level)
                time.sleep(0.5)
                name = state.key + (f"-glow{level:.1f}" if state.key == "focused" else "") + ".png"
                grab(os.path.join(args.out, name))
                print(f"  {name}", file=sys.stderr, flush=True)
            set_glow(port, 0.0)
            if state.leave:
                st.drive(port, state.leave, "leaving " + state.name)
                time.sleep(0.5)
    finally:
        if proc:
            harness.stop_process(proc)
        err.close()
        bus.stop()
        display.stop()
        folders.cleanup()


def compare(args):
    """Per file present in both folders: the pixels that differ and where."""
    names = sorted(n for n in os.listdir(args.a) if n.endswith(".png") and os.path.exists(os.path.join(args.b, n)))
    if not names:
        raise SystemExit("no screenshot in both folders")
    failed = False
    for name in names:
        a = GdkPixbuf.Pixbuf.new_from_file(os.path.join(args.a, name))
        b = GdkPixbuf.Pixbuf.new_from_file(os.path.join(args.b, name))
        if (a.get_width(), a.get_height()) != (b.get_width(), b.get_height()):
            print(f"{name}: sizes differ")
            failed = True
            continue
        pa, pb = a.get_pixels(), b.get_pixels()
        stride, n = a.get_rowstride(), a.get_n_channels()
        count, worst, box, listed = 0, 0, None, []
        for y in range(a.get_height()):
            row_a, row_b = pa[y * stride:(y + 1) * stride], pb[y * stride:(y + 1) * stride]
            if row_a == row_b:
                continue
            for x in range(a.get_width()):
                pixel_a, pixel_b = row_a[x * n:(x + 1) * n], row_b[x * n:(x + 1) * n]
                if pixel_a != pixel_b:
                    count += 1
                    if len(listed) < args.list:
                        listed.append((x, y, tuple(pixel_a), tuple(pixel_b)))
                    worst = max(worst, max(abs(p - q) for p, q in zip(pixel_a, pixel_b)))
                    box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y),
                                                            max(box[2], x), max(box[3], y))
        if count:
            failed = True
            print(f"{name}: {count} pixels differ (largest channel difference {worst}),"
                  f" within x {box[0]}..{box[2]}, y {box[1]}..{box[3]}")
            for x, y, pixel_a, pixel_b in listed[:args.list]:
                print(f"  ({x}, {y}): {pixel_a} -> {pixel_b}")
        else:
            print(f"{name}: identical")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="what", required=True)
    s = sub.add_parser("shoot")
    s.add_argument("--binary", required=True)
    s.add_argument("--out", required=True)
    s.add_argument("--states", default="", help="comma-separated keys (default: %s)" % ",".join(SHOT_STATES))
    s.add_argument("--settle", type=float, default=3.0, help="seconds for a state's motion to end")
    s.add_argument("--style", help="a style sheet added to the page after its load (a candidate look)")
    s.add_argument("--raster", choices=("cpu", "default"), default="cpu",
                   help="how the engine draws the page's content: on the processor (default; the same page "
                        "gives the same pixels each time) or the engine's own choice (GL, whose text and "
                        "edges vary a little from start to start); the compositor, which blurs, is the same")
    c = sub.add_parser("compare")
    c.add_argument("a")
    c.add_argument("b")
    c.add_argument("--list", type=int, default=0, help="print the first N differing pixels of each shot")
    args = parser.parse_args()
    if args.what == "shoot":
        shoot(args)
        return 0
    return compare(args)


if __name__ == "__main__":
    sys.exit(main())
