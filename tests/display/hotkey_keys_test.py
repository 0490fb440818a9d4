"""Real key events into the game window: Ctrl+C typed with xdotool makes the drive cycle the tray
("CD reinsert" on the on-screen display's output), and the run also writes the default input.ini
beside the program; config.ini lines that bind nothing are named."""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402


class HotkeyKeys(unittest.TestCase):
    def test_ctrl_c_reinserts_the_disc(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-keys"],
                    tmp)
        try:
            info = d.wait_window("cvx-keys", p)
            self.assertIsNotNone(info, "window did not open")
            time.sleep(1.0)  # the first frames drain the events of the window's opening
            # Other tests' windows may share the X server and take the focus: focus and type in one
            # command, a few times (each press reinserts the disc once more).
            for _ in range(3):
                subprocess.run(["xdotool", "windowfocus", "--sync", info["id"], "key", "--clearmodifiers", "ctrl+c"],
                               check=True, timeout=30)
                time.sleep(0.5)
            p.send_signal(signal.SIGTERM)
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("corvantix: osd: CD reinsert", out)
        with open(os.path.join(tmp, "bin", "input.ini"), "rb") as f:
            self.assertTrue(f.read().startswith(b"; Corvantix input mapping."))

    def test_a_held_ctrl_c_reinserts_once(self):
        # Holding the keys makes the X server repeat the press; the tray cycles once a press.
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-hold"],
                    tmp)
        try:
            info = d.wait_window("cvx-hold", p)
            self.assertIsNotNone(info, "window did not open")
            time.sleep(1.0)
            subprocess.run(["xdotool", "windowfocus", "--sync", info["id"], "keydown", "--clearmodifiers", "ctrl+c",
                            "sleep", "2", "keyup", "ctrl+c"], check=True, timeout=30)
            time.sleep(0.5)
            p.send_signal(signal.SIGTERM)
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 0, err)
        self.assertEqual(out.count("corvantix: osd: CD reinsert"), 1, out[-3000:])

    def test_keymap_lines_that_bind_nothing_are_named(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        with open(os.path.join(tmp, "bin", "config.ini"), "w") as f:
            f.write("[KeyMap]\nQuickSave = NoSuchKey\nWarpDrive = F4\nRewind = F2\n")
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-keymap"],
                    tmp)
        try:
            self.assertIsNotNone(d.wait_window("cvx-keymap", p), "window did not open")
            p.send_signal(signal.SIGTERM)
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("host_keymap: config.ini [KeyMap] QuickSave: unknown key 'NoSuchKey'; not bound\n", err)
        self.assertIn("host_keymap: config.ini [KeyMap]: unknown action 'WarpDrive'; the line is ignored\n", err)
        self.assertNotIn("Rewind", err)



if __name__ == "__main__":
    unittest.main()
