"""The program starts wherever it runs, end to end. On a screen smaller than
the main window's sizes (800x600, and 1600x1000 at twice the scale) the
window, frame and title bar included, opens inside the work area and so does
it maximised; where the screen has room it opens at its configured sizes. A
cache folder that cannot hold the tray's icon stops nothing: the icon goes
to the runtime folder, else to a folder of the user's own in the temporary
folder, else the installed icon's name serves; the window shows, the tray is
there with its menu, and the startup log says why.

Each screen case runs on an Xvfb server of its own size, with its own window
manager and session bus."""

import os
import re
import select
import shutil
import subprocess
import unittest

import harness
from webdriver import wait_until

MAIN_SIZE = (1280, 800)
MAIN_MINIMUM = (900, 600)


class Screen:
    """An Xvfb server of one size; while it lives, it is the display of
    everything this process starts."""

    def __init__(self, size):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                                      size + "x24"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        try:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], harness.ENGINE_DEADLINE)
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    raise RuntimeError(f"Xvfb did not start a {size} screen")
                number += chunk
        except BaseException:
            self.proc.kill()
            self.proc.wait()
            raise
        finally:
            os.close(read_end)
        self._outer = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = ":" + number.decode().strip()

    def stop(self):
        if self._outer is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self._outer
        harness.stop_process(self.proc, grace=5)


def xprop(*args):
    return subprocess.run(["xprop", *args], capture_output=True, text=True, timeout=20).stdout


def work_area():
    """The window manager's work area of the first desktop: (x, y, width, height), X pixels."""
    found = re.search(r"_NET_WORKAREA\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", xprop("-root", "_NET_WORKAREA"))
    return tuple(int(v) for v in found.groups()) if found else None


def geometry(window_id):
    """The window's client area (x, y, width, height) and its frame's extents
    (left, right, top, bottom), X pixels; None while either is unknown."""
    info = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True, timeout=20).stdout
    values = {}
    for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
        found = re.search(r"^\s*" + key + r":\s+(-?\d+)", info, re.M)
        if not found:
            return None
        values[key] = int(found.group(1))
    extents = re.search(r"= (\d+), (\d+), (\d+), (\d+)", xprop("-id", window_id, "_NET_FRAME_EXTENTS"))
    if not extents:
        return None
    client = (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])
    return client, tuple(int(v) for v in extents.groups())


def minimum_size(window_id):
    """The minimum size the program asks of the window manager, X pixels."""
    found = re.search(r"program specified minimum size: (\d+) by (\d+)", xprop("-id", window_id, "WM_NORMAL_HINTS"))
    return (int(found.group(1)), int(found.group(2))) if found else None


def outer(client, frame):
    """The window with its frame: (x, y, width, height)."""
    x, y, width, height = client
    left, right, top, bottom = frame
    return (x - left, y - top, width + left + right, height + top + bottom)


def inside(rect, area):
    x, y, width, height = rect
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + width <= ax + aw and y + height <= ay + ah


class WindowFit(unittest.TestCase):
    maxDiff = None

    def start(self, size, scale):
        """The program on a screen of its own; answers the main window's X id
        and the screen's work area."""
        screen = Screen(size)
        self.addCleanup(screen.stop)
        session = harness.Session()
        self.addCleanup(session.stop)
        folders = harness.Folders()
        self.addCleanup(folders.cleanup)
        app = harness.App.start(folders, session, extra_env={"GDK_SCALE": str(scale)})
        self.addCleanup(app.stop)
        window_id = wait_until(lambda: [w for w, title in app.windows() if title == "Billowmere"],
                               timeout=harness.ENGINE_DEADLINE, what="the main window")[0]
        return app, window_id, wait_until(work_area, what="the work area")

    def settled(self, app, window_id, area):
        """The window's geometry once it lies inside the area and has come to rest."""
        return app.page.when_still(lambda: (lambda g: g if g and inside(outer(*g), area) else None)(
            geometry(window_id)), what="the window inside the work area", timeout=harness.ENGINE_DEADLINE)

    def test_a_small_screen_holds_the_whole_window_and_a_large_one_its_sizes(self):
        # (screen, scale, the window fills the room across, and down)
        cases = [("800x600", 1, True, True), ("1600x1000", 2, True, True), ("1920x1080", 1, False, False)]
        for size, scale, fills_width, fills_height in cases:
            with self.subTest(screen=size, scale=scale):
                app, window_id, area = self.start(size, scale)
                client, frame = self.settled(app, window_id, area)
                room = (area[2] - frame[0] - frame[1], area[3] - frame[2] - frame[3])
                wanted = (MAIN_SIZE[0] * scale, MAIN_SIZE[1] * scale)
                for axis, fills in ((0, fills_width), (1, fills_height)):
                    if fills:
                        # As large as the room allows: within one logical pixel of it.
                        self.assertLessEqual(client[2 + axis], room[axis])
                        self.assertGreaterEqual(client[2 + axis], room[axis] - scale)
                    else:
                        self.assertEqual(client[2 + axis], wanted[axis])
                minimum = minimum_size(window_id)
                self.assertIsNotNone(minimum)
                for axis in (0, 1):
                    self.assertLessEqual(minimum[axis], room[axis])
                if not fills_width and not fills_height:
                    self.assertEqual(minimum, (MAIN_MINIMUM[0] * scale, MAIN_MINIMUM[1] * scale))

                # Maximised, it still lies inside: the minimum never holds it larger.
                subprocess.run(["wmctrl", "-i", "-r", window_id, "-b", "add,maximized_vert,maximized_horz"],
                               check=True, timeout=20)
                client, frame = app.page.when_still(
                    lambda: (lambda g: g if g and outer(*g)[2] >= area[2] - scale else None)(geometry(window_id)),
                    what="the window maximised", timeout=harness.ENGINE_DEADLINE)
                self.assertTrue(inside(outer(client, frame), area), (client, frame, area))
                self.doCleanups()


class UnwritableCache(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def without_runtime_folder(self):
        """XDG_RUNTIME_DIR unset for what starts from here (GLib then answers the cache folder)."""
        outer = os.environ.pop("XDG_RUNTIME_DIR", None)
        if outer is not None:
            self.addCleanup(os.environ.__setitem__, "XDG_RUNTIME_DIR", outer)

    def test_the_program_starts_with_its_tray_wherever_the_icon_can_be_had(self):
        uid = str(os.geteuid())

        def plant_file(path):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("not a folder\n")

        def installed_icon(root):
            """A data folder holding the program's installed icon; answers XDG_DATA_DIRS."""
            generated = os.path.join(os.environ["BILLOWMERE_BUILD_DIR"], "generated", "share", "icons", "hicolor",
                                     "32x32", "apps", "billowmere.png")
            apps = os.path.join(root, "share", "icons", "hicolor", "32x32", "apps")
            os.makedirs(apps)
            shutil.copyfile(generated, os.path.join(apps, "billowmere.png"))
            return os.path.join(root, "share") + ":/usr/share"

        # (what, with a runtime folder, the temporary folder's icon folder a file, the icon installed,
        #  where the icon is: "runtime", "temporary" or the icon's name)
        cases = [("cache a file", False, False, False, "temporary"),
                 ("cache a file, a runtime folder", True, False, False, "runtime"),
                 ("no folder at all", False, True, False, "billowmere"),
                 ("no folder, the icon installed", False, True, True, "billowmere")]
        for what, runtime, temporary_blocked, installed, icon_at in cases:
            with self.subTest(what):
                folders = harness.Folders()
                self.addCleanup(folders.cleanup)
                self.without_runtime_folder()
                env = folders.env()
                cache = os.path.join(folders.root, "cache-file")
                plant_file(cache)
                extra = {"XDG_CACHE_HOME": cache}
                expected_notes = [f"tray icon: cannot create the icon folder {cache}/billowmere: Not a directory"]
                runtime_icons = os.path.join(folders.root, "runtime", "billowmere")
                temporary_icons = os.path.join(env["TMPDIR"], "billowmere-" + uid)
                if runtime:
                    os.makedirs(os.path.dirname(runtime_icons), mode=0o700)
                    extra["XDG_RUNTIME_DIR"] = os.path.dirname(runtime_icons)
                if temporary_blocked:
                    plant_file(temporary_icons)
                    expected_notes.append(f"tray icon: cannot create the icon folder {temporary_icons}: "
                                          "Not a directory")
                if installed:
                    extra["XDG_DATA_DIRS"] = installed_icon(os.path.join(folders.root, "data-dirs"))
                if icon_at == "runtime":
                    expected_file = os.path.join(runtime_icons, "tray-icon.png")
                elif icon_at == "temporary":
                    expected_file = os.path.join(temporary_icons, "tray-icon.png")
                else:
                    expected_file = None
                if expected_file:
                    expected_notes.append(f"tray icon: written to {expected_file} instead")
                elif installed:
                    expected_notes.append('tray icon: the installed icon "billowmere" instead')
                else:
                    expected_notes.append('tray icon: no icon file, and no installed icon "billowmere": '
                                          'the tray shows none of its own')

                app = harness.App.start(folders, self.session, extra_env=extra)
                self.addCleanup(app.stop)
                wait_until(lambda: [w for w, title in app.windows() if title == "Billowmere"],
                           timeout=harness.ENGINE_DEADLINE, what="the main window")
                normal = folders.normal_start_log()
                expected = normal[:3] + expected_notes + normal[3:]
                wait_until(lambda: folders.log_messages()[-1:] == normal[-1:], what="the end of start-up")
                self.assertEqual(folders.log_messages(), expected)
                self.assertTrue(app.alive())
                tray = app.tray()
                self.assertEqual(tray.menu(), ["Open Billowmere", "-", "Quit"])
                self.assertEqual(tray.icon(), expected_file or icon_at)
                if expected_file:
                    with open(expected_file, "rb") as f:
                        self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
                self.assertEqual(app.value("get_app_settings")["work_start"], "08:00")
                self.doCleanups()


if __name__ == "__main__":
    unittest.main(verbosity=2)
