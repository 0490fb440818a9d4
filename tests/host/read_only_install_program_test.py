#!/usr/bin/env python3
"""An install the player cannot write still plays: `cmake --install` of the build into a folder
on a tmpfs remounted read-only, or on a tmpfs then filled up, the demo played headless to a frame.
The start keeps the mod selection in memory, ends with status 0, and says once what it cannot keep
and why. Needs root (to mount); skipped elsewhere."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402
from full_disk import fill_disk  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]
BUILD_TREE = os.path.dirname(os.path.dirname(os.path.abspath(EXE)))
FRAME = 20


def mount(*args):
    return subprocess.run(["mount"] + list(args), capture_output=True, text=True)


class ReadOnlyInstall(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        self.root = tempfile.TemporaryDirectory(dir=program_folder.private_root())
        self.prefix = os.path.join(self.root.name, "install")
        os.makedirs(self.prefix)
        m = mount("-t", "tmpfs", "-o", "size=256m", "tmpfs", self.prefix)
        if m.returncode != 0:
            self.root.cleanup()
            self.skipTest("mount not allowed here: " + m.stderr.strip())
        self.addCleanup(self.root.cleanup)
        self.addCleanup(self.unmount)

    def unmount(self):
        # A helper the program started may still hold the folder for a moment after it ends.
        for _ in range(50):
            if subprocess.run(["umount", self.prefix], capture_output=True).returncode == 0:
                return
            time.sleep(0.1)
        subprocess.run(["umount", "-l", self.prefix], capture_output=True)

    def install(self):
        r = subprocess.run(["cmake", "--install", BUILD_TREE, "--prefix", self.prefix], capture_output=True, text=True,
                           timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        bindir = os.path.join(self.prefix, "bin")
        self.assertTrue(os.path.isdir(os.path.join(bindir, "mods")), "the install ships a mods folder")
        self.assertFalse(os.path.exists(os.path.join(bindir, "mods", "state.toml")))
        return bindir

    def play(self, bindir):
        shots = os.path.join(self.root.name, "shots")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        run = subprocess.run([os.path.join(bindir, "corvantix"), "--no-launcher", "--headless", "--disc", DEMO,
                              "--capture-out", shots, "--capture-from", str(FRAME), "--capture-to", str(FRAME),
                              "--exit-at-frame", str(FRAME)],
                             cwd=self.root.name, env=env, capture_output=True, text=True, timeout=120)
        out = run.stdout + run.stderr
        self.assertEqual(run.returncode, 0, out[-4000:])
        self.assertTrue(os.path.isfile(os.path.join(shots, "frame_%06d.png" % FRAME)), out[-4000:])
        self.assertNotIn("start refused", out)
        self.assertNotIn("cannot launch with selected mods", out)
        return out

    def play_in_window(self, bindir):
        # The window road reads the key bindings too, and writes a default keybinds.ini when
        # there is none; SDL's offscreen driver gives it a window without a display.
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="offscreen")
        run = subprocess.run([os.path.join(bindir, "corvantix"), "--no-launcher", "--disc", DEMO, "--exit-at-frame", "3"],
                             cwd=self.root.name, env=env, capture_output=True, text=True, timeout=120)
        out = run.stdout + run.stderr
        self.assertEqual(run.returncode, 0, out[-4000:])
        self.assertNotIn("start refused", out)
        return out

    def assert_no_writer_lines(self, out, bindir):
        # The one line covers what the folder cannot keep: the writers of files that only serve
        # later starts keep their content in memory without a failure line of their own.
        for name in ("keybinds.ini", ".pst_bios_isolated", "settings.toml", "input.ini"):
            said = [l for l in out.splitlines() if os.path.join(bindir, name) in l and "not kept" not in l]
            self.assertEqual(said, [], name)
        self.assertNotIn("[Keybinds] Cannot write", out)
        self.assertNotIn("savestate: write", out)

    def test_on_a_full_disk_the_demo_plays_and_the_start_says_once_what_is_not_kept(self):
        bindir = self.install()
        fill_disk(os.path.join(self.prefix, "filler"))
        self.assertFalse(os.path.exists(os.path.join(bindir, "keybinds.ini")))
        out = self.play(bindir)
        line = ("corvantix: %s is on a full disk (No space left on device): settings, saves and the mod selection "
                "are not kept\n" % bindir)
        self.assertEqual(out.count(line), 1, out[-4000:])
        # On screen the reason comes first, the folder last.
        self.assertIn("Settings, saves and the mod selection are not kept: the folder is on a full disk", out)
        self.assertIn("the folder is on a full disk (No space left on device): %s" % bindir, out)
        self.assertFalse(os.path.exists(os.path.join(bindir, "mods", "state.toml")))
        self.assert_cards_in_memory(out, bindir)
        self.assert_no_writer_lines(out, bindir)
        out = self.play_in_window(bindir)
        self.assertEqual(out.count(line), 1, out[-4000:])
        self.assert_no_writer_lines(out, bindir)
        self.assertFalse(os.path.exists(os.path.join(bindir, "keybinds.ini")))

    def assert_cards_in_memory(self, out, bindir):
        # The game still has its memory cards: blank ones kept in memory for the run.
        for card in ("card1.mcd", "card2.mcd"):
            self.assertEqual(out.count("corvantix: memory card %s: cannot create a new card (" % os.path.join(bindir, card)),
                             1, out[-4000:])
        self.assertEqual(out.count("; a blank card is in the slot for this run and is not kept\n"), 2, out[-4000:])
        self.assertNotIn("the slot has no card", out)

    def test_the_demo_plays_and_the_start_says_once_what_is_not_kept(self):
        bindir = self.install()
        m = mount("-o", "remount,ro", self.prefix)
        self.assertEqual(m.returncode, 0, m.stderr)
        before = sorted(os.listdir(bindir))
        shots = os.path.join(self.root.name, "shots")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        run = subprocess.run([os.path.join(bindir, "corvantix"), "--no-launcher", "--headless", "--disc", DEMO,
                              "--capture-out", shots, "--capture-from", str(FRAME), "--capture-to", str(FRAME),
                              "--exit-at-frame", str(FRAME)],
                             cwd=self.root.name, env=env, capture_output=True, text=True, timeout=120)
        out = run.stdout + run.stderr
        self.assertEqual(run.returncode, 0, out[-4000:])
        self.assertTrue(os.path.isfile(os.path.join(shots, "frame_%06d.png" % FRAME)), out[-4000:])
        line = "corvantix: %s is on a read-only file system: settings, saves and the mod selection are not kept\n" % bindir
        self.assertEqual(out.count(line), 1, out[-4000:])
        # On screen too, the outcome first.
        self.assertIn("Settings, saves and the mod selection are not kept: the folder is on a read-only file system: %s"
                      % bindir, out)
        self.assertNotIn("start refused", out)
        self.assertNotIn("cannot launch with selected mods", out)
        self.assertEqual(sorted(os.listdir(bindir)), before)
        self.assert_cards_in_memory(out, bindir)
        self.assert_no_writer_lines(out, bindir)
        out = self.play_in_window(bindir)
        self.assertEqual(out.count(line), 1, out[-4000:])
        self.assert_no_writer_lines(out, bindir)
        self.assertEqual(sorted(os.listdir(bindir)), before)


if __name__ == "__main__":
    unittest.main()
