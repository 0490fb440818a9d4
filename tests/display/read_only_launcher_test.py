"""An install on a read-only file system, started as a player starts it (the launcher first):
the launcher's status line says what the start cannot keep, PLAY starts the demo from the
default mod selection held in memory, and the log says it once. Needs root (to mount a tmpfs);
skipped elsewhere."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

PLAY = "click:971,818"  # 210 x 46 at the footer's right edge of the 1100 x 880 window
BUILD_TREE = os.path.dirname(os.path.dirname(os.path.abspath(d.EXE)))


class ReadOnlyLauncher(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        self.tmp = d.tmpdir("cvx-ro-launcher-")
        self.prefix = os.path.join(self.tmp, "install")
        os.makedirs(self.prefix)
        m = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256m", "tmpfs", self.prefix], capture_output=True,
                           text=True)
        if m.returncode != 0:
            self.skipTest("mount not allowed here: " + m.stderr.strip())
        self.addCleanup(self.unmount)
        r = subprocess.run(["cmake", "--install", BUILD_TREE, "--prefix", self.prefix], capture_output=True, text=True,
                           timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        m = subprocess.run(["mount", "-o", "remount,ro", self.prefix], capture_output=True, text=True)
        self.assertEqual(m.returncode, 0, m.stderr)
        self.exe = os.path.join(self.prefix, "bin", "corvantix")
        self.texts = os.path.join(self.tmp, "texts.txt")

    def unmount(self):
        # A helper the program started may still hold the folder for a moment after it ends.
        for _ in range(50):
            if subprocess.run(["umount", self.prefix], capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        else:
            subprocess.run(["umount", "-l", self.prefix], capture_output=True)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_play_starts_the_demo_and_the_status_line_says_what_is_not_kept(self):
        bindir = os.path.dirname(self.exe)
        p = self.launch("wait:10;%s;wait:1000000" % PLAY, args=["--disc", d.DEMO], PSX_RUNTIME_PERF_DIAG="1",
                        PSX_BENCH_WINDOW="20:40", PSX_BENCH_EXIT="1", PSX_DEBUG_SERVER="0")
        self.assertEqual(self.finish(p, 120), 0, self.logs()[-4000:])
        out = self.logs()
        line = "corvantix: %s is on a read-only file system: settings, saves and the mod selection are not kept\n" % bindir
        self.assertEqual(out.count(line), 1, out[-4000:])
        with open(self.texts, encoding="utf-8", errors="replace") as f:
            texts = f.read()
        self.assertIn("Settings, saves and the mod selection are not kept: %s is on a read-only file system" % bindir,
                      texts)
        self.assertNotIn("start refused", out)
        self.assertNotIn("cannot launch with selected mods", out)
        self.assertNotIn("settings could not be saved", out)  # said once already, as not kept
        self.assertIn("bios phase: end=game_entry", out)


if __name__ == "__main__":
    unittest.main()
