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


def typed_run(title, press):
    """The demo in a window of a fresh copy; press(info) types into it once it has drawn. Returns
    the folder, the exit status and what the run printed."""
    tmp = d.tmpdir()
    exe = d.program_copy(tmp)
    p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", title], tmp)
    try:
        info = d.wait_window(title, p)
        assert info is not None, "window did not open"
        time.sleep(1.0)  # the first frames drain the events of the window's opening
        press(info)
        time.sleep(0.5)
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
    return tmp, p.returncode, out, err


def xdotool(info, *args):
    subprocess.run(["xdotool", "windowfocus", "--sync", info["id"]] + list(args), check=True, timeout=30)


class HotkeyKeys(unittest.TestCase):
    def test_ctrl_c_reinserts_the_disc(self):
        def press(info):
            # Other tests' windows may share the X server and take the focus: focus and type in one
            # command, a few times (each press reinserts the disc once more).
            for _ in range(3):
                xdotool(info, "key", "--clearmodifiers", "ctrl+c")
                time.sleep(0.5)
        tmp, status, out, err = typed_run("cvx-keys", press)
        self.assertEqual(status, 0, err)
        self.assertIn("corvantix: osd: CD reinsert", out)
        with open(os.path.join(tmp, "bin", "input.ini"), "rb") as f:
            self.assertTrue(f.read().startswith(b"; Corvantix input mapping."))

    def test_a_held_ctrl_c_reinserts_once(self):
        # Holding the keys makes the X server repeat the press; the tray cycles once a press.
        _, status, out, err = typed_run(
            "cvx-hold", lambda info: xdotool(info, "keydown", "--clearmodifiers", "ctrl+c", "sleep", "2", "keyup", "ctrl+c"))
        self.assertEqual(status, 0, err)
        self.assertEqual(out.count("corvantix: osd: CD reinsert"), 1, out[-3000:])

    def test_in_a_long_install_folder_keys_write_only_the_files_they_name(self):
        # An install folder of 1,015 characters: no path the program makes from it may be cut to
        # fit a buffer (settings.toml once became a stray "setting", the states' root a folder
        # made above the install).
        tmp = d.tmpdir()
        long_tmp = d.program_folder.long_parent(tmp)
        exe = d.program_copy(long_tmp)
        install = os.path.dirname(exe)
        self.assertEqual(len(install), 1015)

        def tree(top):
            found = set()
            for folder, dirs, files in os.walk(top):
                found.update(os.path.join(folder, n) for n in dirs + files)
            return found

        before = tree(tmp)
        title = "cvx-long"
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", title],
                    install)
        try:
            info = d.wait_window(title, p)
            self.assertIsNotNone(info, "window did not open")
            time.sleep(1.0)
            for key in ("KP_Subtract", "KP_Subtract", "F5"):
                xdotool(info, "key", "--clearmodifiers", key)
                time.sleep(0.5)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not any(n.endswith(".pst") for n in tree(install)):
                time.sleep(0.2)
            p.send_signal(signal.SIGTERM)
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 0, err[-3000:])
        made = tree(tmp) - before
        self.assertEqual(sorted(m for m in made if not m.startswith(install + os.sep)), [], err[-3000:])
        names = {os.path.basename(m) for m in made}
        strays = [n for n in names if n != "settings.toml" and "settings.toml".startswith(n)]
        self.assertEqual(strays, [], err[-3000:])
        self.assertIn(os.path.join(install, "settings.toml"), made, err[-3000:])
        with open(os.path.join(install, "settings.toml")) as f:
            settings = f.read()
        self.assertRegex(settings, r"(?m)^volume = 90$")  # two steps down from 100
        # The default cards are made whole in the install, not refused for the folder's length.
        for card in ("card1.mcd", "card2.mcd"):
            self.assertIn(os.path.join(install, card), made, err[-3000:])
        self.assertNotIn("too long", err)
        states = [m for m in made if m.endswith(".pst")]
        self.assertEqual(len(states), 1, (sorted(made), err[-3000:]))
        self.assertTrue(states[0].startswith(install + os.sep), states)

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
