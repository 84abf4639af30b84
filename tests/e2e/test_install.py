"""`cmake --install` into a temporary prefix, end to end: the tree holds the
program, its desktop entry and its icons, and the entry, read and launched the
way a desktop's menu does it (GLib's desktop-entry launcher), starts the
installed program up to its window. The prefix holds a blank, which the
entry's Exec line must quote."""

import json
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest

import harness

ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]

# Reads a desktop entry through GLib and prints what a menu sees; with
# "launch", starts it as a menu does.
ENTRY_READER = r"""
import json, sys
from gi.repository import Gio, GLib
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
if info is None:
    print(json.dumps(None))
    sys.exit(0)
ok, argv = GLib.shell_parse_argv(info.get_commandline())
print(json.dumps({"argv": argv, "type": info.get_string("Type"), "name": info.get_name(),
                  "icon": info.get_string("Icon"), "categories": info.get_categories(),
                  "shown": info.should_show()}))
if sys.argv[2:] == ["launch"]:
    info.launch([], None)
"""


def build_dir():
    path = os.environ.get("BILLOWMERE_BUILD_DIR")
    if not path or not os.path.isfile(os.path.join(path, "cmake_install.cmake")):
        raise RuntimeError("BILLOWMERE_BUILD_DIR must name the configured build folder")
    return path


def pids_running(program):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == program:
                    found.append(int(entry))
            except OSError:
                pass
    return found


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="bm-install-")
        cls.prefix = os.path.join(cls.root, "install root", "usr")
        cls.done = subprocess.run(["cmake", "--install", build_dir(), "--prefix", cls.prefix],
                                  capture_output=True, text=True, timeout=120)
        cls.program = os.path.join(cls.prefix, "bin", "billowmere")
        cls.entry = os.path.join(cls.prefix, "share", "applications", "billowmere.desktop")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def read_entry(self, entry=None):
        out = subprocess.run([harness.GI_PYTHON, "-c", ENTRY_READER, entry or self.entry], capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        return json.loads(out.stdout)

    def launch_entry(self, env, output):
        """The program inherits the launcher's output: a file, not a pipe that a reader waits on."""
        with open(output, "w") as out:
            done = subprocess.run([harness.GI_PYTHON, "-c", ENTRY_READER, self.entry, "launch"], env=env, stdout=out,
                                  stderr=out, timeout=30)
        self.assertEqual(done.returncode, 0)

    def test_1_the_tree_holds_the_program_the_entry_and_the_icons(self):
        self.assertEqual(self.done.returncode, 0, self.done.stdout + self.done.stderr)
        tree = set()
        for folder, _dirs, names in os.walk(self.prefix):
            tree.update(os.path.relpath(os.path.join(folder, n), self.prefix) for n in names)
        icons = {f"share/icons/hicolor/{s}x{s}/apps/billowmere.png" for s in ICON_SIZES}
        self.assertEqual(tree, {"bin/billowmere", "share/applications/billowmere.desktop"} | icons)
        self.assertTrue(os.access(self.program, os.X_OK))
        for size in ICON_SIZES:
            with open(os.path.join(self.prefix, f"share/icons/hicolor/{size}x{size}/apps/billowmere.png"), "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n", size)
            self.assertEqual(head[12:16], b"IHDR", size)
            self.assertEqual(struct.unpack(">II", head[16:24]), (size, size))

    def test_2_the_entry_is_an_application_in_the_menu_that_names_the_installed_program(self):
        with open(self.entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], "[Desktop Entry]")
        categories = [line for line in lines if line.startswith("Categories=")]
        self.assertEqual(len(categories), 1, lines)
        entry = self.read_entry()
        self.assertIsNotNone(entry, "GLib refuses the entry")
        self.assertEqual(entry["argv"], [self.program])
        self.assertEqual((entry["type"], entry["name"], entry["icon"]), ("Application", "Billowmere", "billowmere"))
        self.assertEqual(entry["categories"], "Office;ProjectManagement;")
        self.assertTrue(entry["shown"])

    def test_2b_a_relative_prefix_gives_an_entry_that_names_the_program_where_it_landed(self):
        # cmake --install puts a relative prefix below its working folder; a menu
        # starts the entry from anywhere else.
        done = subprocess.run(["cmake", "--install", build_dir(), "--prefix", "relative/usr"], cwd=self.root,
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        program = os.path.join(self.root, "relative", "usr", "bin", "billowmere")
        self.assertTrue(os.access(program, os.X_OK))
        entry = self.read_entry(os.path.join(self.root, "relative", "usr", "share", "applications",
                                             "billowmere.desktop"))
        self.assertIsNotNone(entry, "GLib refuses the entry")
        self.assertEqual(entry["argv"], [program])

    def test_3_the_entry_starts_the_installed_program_up_to_its_window(self):
        session = harness.Session()
        self.addCleanup(session.stop)
        folders = harness.Folders()
        self.addCleanup(folders.cleanup)
        env = dict(os.environ, NO_AT_BRIDGE="1", **folders.env())

        self.launch_entry(env, os.path.join(folders.root, "launched-output.txt"))
        pids = harness.wait_until(lambda: pids_running(self.program), what="the installed program")
        self.assertEqual(len(pids), 1, pids)

        def stop():
            os.kill(pids[0], signal.SIGTERM)
            harness.wait_until(lambda: not pids_running(self.program), what="the program to end")
        self.addCleanup(stop)

        def titles():
            out = subprocess.run(["wmctrl", "-l", "-p"], capture_output=True, text=True).stdout
            return [line.split(None, 4)[4] for line in out.splitlines()
                    if len(line.split(None, 4)) == 5 and line.split()[2] == str(pids[0])]
        harness.wait_until(lambda: titles() == ["Billowmere"], what="the installed program's window")
        harness.wait_until(lambda: folders.log_messages() == folders.normal_start_log(), what="a normal start's log")


if __name__ == "__main__":
    unittest.main(verbosity=2)
