"""A quick save that cannot be written, as a player meets it: F5 typed into the game window (xdotool)
saves once, then the disk the quick slot is written to is full (the states folder is a small
tmpfs, filled up; skipped where none can be mounted) and F5 again shows "Quick save failed" with
the reason in the window's message box (read back through the X server); the earlier quick save is
kept and no temporary is left."""
import glob
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402
from slot_load_reason_osd_test import osd_box  # noqa: E402
from full_disk import fill_disk  # noqa: E402  (cvx_display puts tests/support on the path)


class SaveFailureReason(unittest.TestCase):
    def test_a_quick_save_on_a_full_disk_shows_why(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        states = os.path.join(tmp, "bin", "openbios")
        os.makedirs(states, exist_ok=True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", states], capture_output=True).returncode:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(subprocess.run, ["umount", "-l", states], capture_output=True)
        title = "cvx-save-failure"
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", title], tmp)
        try:
            info = d.wait_window(title, p)
            self.assertIsNotNone(info, "window did not open")

            def key(name):
                subprocess.run(["xdotool", "windowfocus", "--sync", info["id"], "key", "--clearmodifiers", name],
                               check=True, timeout=30)

            pattern = os.path.join(tmp, "bin", "openbios", "state_80010000_id*_quick.pst")
            key("F5")
            self.assertTrue(d.wait_for(lambda: glob.glob(pattern), timeout=30), "the first quick save")
            quick, = glob.glob(pattern)
            with open(quick, "rb") as f:
                kept = f.read()
            # The disk fills up.
            fill_disk(os.path.join(states, "filler"))
            key("F5")
            shot = os.path.join(tmp, "osd.png")
            box = None

            # "Quick saved" is a one-line box of 11 characters; the failure with its reason is
            # far wider (or wraps onto more lines).
            def failure_shown():
                nonlocal box
                d.grab(info["id"], shot)
                box = osd_box(shot)
                return box and (box[2] > 420 or box[1] - box[0] > 2 * 24)

            self.assertTrue(d.wait_for(failure_shown, timeout=20), box)
        finally:
            out, err = d.stop(p)
        self.assertIn("corvantix: osd: Quick save failed: the disk is full\n", out)
        self.assertIn("No space left on device", err)
        with open(quick, "rb") as f:
            self.assertEqual(f.read(), kept)
        self.assertEqual(glob.glob(quick + "*.tmp"), [])


if __name__ == "__main__":
    unittest.main()
