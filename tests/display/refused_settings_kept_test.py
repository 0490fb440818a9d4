"""A settings.toml the start did not take (mode 0666, as files from a FAT stick are) is the player's:
the launcher's close, its PLAY and an in-game volume key leave it byte for byte as it was, and the
run says once why and how to have it taken. A settings.toml the start did take and the launcher
changes is written 0644, whatever the umask or the group bits it had."""
import os
import stat
import subprocess
import sys
import time
import tomllib
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402
from launcher_program_test import PLAY_CENTRE  # noqa: E402

REFUSED = b'# mine\n[video]\ninternal_resolution = "2x"\nrenderer = "software"\n'
KEPT = "settings.toml kept as it is ("


class RefusedSettingsKept(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-kept-settings-")
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        self.settings = os.path.join(self.bindir, "settings.toml")

    def plant(self, data, mode):
        with open(self.settings, "wb") as f:
            f.write(data)
        os.chmod(self.settings, mode)

    def mode(self):
        return stat.S_IMODE(os.stat(self.settings).st_mode)

    def launcher_close(self, umask=None):
        env = d.env_for_launcher(LNG_SCRIPT="wait:3;quit")
        return subprocess.run([self.exe, "--disc", d.DEMO], cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=240,
                              preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)

    def assert_kept_once(self, out):
        lines = [line for line in out.splitlines() if KEPT in line]
        self.assertEqual(len(lines), 1, out)
        self.assertIn("writable by every user", lines[0])
        self.assertIn("chmod 644 " + self.settings, lines[0])

    def test_closing_the_launcher_keeps_a_refused_file(self):
        self.plant(REFUSED, 0o666)
        r = self.launcher_close()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("launcher closed", r.stdout)
        with open(self.settings, "rb") as f:
            self.assertEqual(f.read(), REFUSED)
        self.assertEqual(self.mode(), 0o666)
        self.assert_kept_once(r.stderr)
        self.assertNotIn("settings could not be saved", r.stderr)

    def test_play_and_a_volume_key_keep_a_refused_file(self):
        self.plant(REFUSED, 0o666)
        log_path = os.path.join(self.tmp, "out.txt")
        log = open(log_path, "w")
        proc = subprocess.Popen([self.exe, "--disc", d.DEMO, "--window-title", "cvx-kept-game"], cwd=self.tmp,
                                env=d.env_for_launcher(LNG_SCRIPT="wait:100000;quit"), stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, text=True)
        try:
            r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", " - Launcher$"],
                               capture_output=True, text=True, timeout=90)
            self.assertEqual(r.returncode, 0, r.stderr)
            wid = r.stdout.split()[0]
            time.sleep(2)
            subprocess.run(["xdotool", "windowfocus", "--sync", wid, "mousemove", "--window", wid,
                            str(PLAY_CENTRE[0]), str(PLAY_CENTRE[1])], check=True, timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            # The game starts after PLAY: its window shows once it runs.
            info = d.wait_window("cvx-kept-game", proc, timeout=60)
            self.assertIsNotNone(info, "the game window opened")
            time.sleep(1.0)
            d.key(info, "KP_Subtract", "KP_Subtract")
            time.sleep(1.5)
            out, _ = d.stop(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            log.close()
        with open(log_path) as f:
            out = f.read()
        self.assertEqual(proc.returncode, 0, out)
        with open(self.settings, "rb") as f:
            self.assertEqual(f.read(), REFUSED, out)
        self.assertEqual(self.mode(), 0o666)
        self.assert_kept_once(out)

    def test_the_files_beside_a_refused_game_toml_are_kept(self):
        # A game.toml any user may change configures nothing, and the files beside it neither.
        with open(os.path.join(os.path.dirname(d.EXE), "game.toml")) as f:
            game = f.read()
        with open(os.path.join(self.bindir, "game.toml"), "w") as f:
            f.write(game)
        os.chmod(os.path.join(self.bindir, "game.toml"), 0o666)
        beside = {"settings.toml": REFUSED, "keybinds.ini": b"# my keys\n[player1]\nup = W\n",
                  "input.ini": b"# my pad\n[controller]\nenabled = true\n"}
        for name, data in beside.items():
            with open(os.path.join(self.bindir, name), "wb") as f:
                f.write(data)
        r = self.launcher_close()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for name, data in beside.items():
            with open(os.path.join(self.bindir, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        kept = [line for line in r.stderr.splitlines() if KEPT in line]
        self.assertEqual(len(kept), 1, r.stderr)
        self.assertIn("its folder's game configuration was not taken", kept[0])
        self.assertIn("make the game.toml beside it taken", kept[0])

    def test_a_file_the_launcher_changes_is_written_0644(self):
        cases = (("group bits of a taken file", b'[audio]\nvolume = 40\n', 0o664, 0o022),
                 ("a new file under umask 000", None, None, 0o000))
        for name, data, mode, umask in cases:
            with self.subTest(name):
                if os.path.exists(self.settings):
                    os.remove(self.settings)
                if data is not None:
                    self.plant(data, mode)
                r = self.launcher_close(umask)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotIn(KEPT, r.stderr)
                with open(self.settings, "rb") as f:
                    saved = tomllib.load(f)
                self.assertEqual(saved["settings_format"], 2)  # the launcher's close wrote it
                if data is not None:
                    self.assertEqual(saved["audio"]["volume"], 40)
                self.assertEqual(self.mode(), 0o644)


if __name__ == "__main__":
    unittest.main()
