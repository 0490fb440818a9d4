"""Every configuration file beside the program at mode 0666 (as files copied from a FAT stick are):
the start takes none of them, and the player's launcher session (a mod edit in the Mods view, Cross
and the Fullscreen hotkey captured from real keys, settings.toml mended with chmod while the launcher
is open, PLAY by a real click) and the game it starts leave each byte for byte as it was; each file
the session would have written is named once with the remedy, and the changes last for the run: the
game obeys the new binding and hotkey (K holds Cross; a real J makes its window fullscreen). Beside
it, the launcher's own saves: a link at settings.toml is replaced by a file of its own with a line
that says so, the file it led to left alone; a real close keeps the settings migration's mark (a
choice the player then removes by hand stays removed at the next start); and a fresh copy's close
writes no window width, so the next window is the README's 960x720 on a 1080-line screen."""
import contextlib
import os
import re
import shutil
import stat
import subprocess
import sys
import time
import tomllib
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402
import json  # noqa: E402
from launcher_to_game_test import (CROSS, DISMISS, FULLSCREEN, HOTKEYS_TAB, PAD_CROSS, PLAY,  # noqa: E402
                                  SETTINGS_TABS, ask, control_of, port_free, texts_of, wait_for)

MOD_BOX = (65, 376)  # the first HD feature's checkbox in the Mods view's list
KEPT = " kept as it is ("

# Each file the start reads beside the program, with text of the player's own.
PLANTED = {
    "settings.toml": b'# mine\n[video]\nrenderer = "software"\n[audio]\nvolume = 35\n',
    "disc.cfg": b"/nowhere/my-own-disc.cue\n",
    "bios.cfg": b"my-bios/SCPH1001.BIN\n",
    "config.ini": b"# my keys\n[KeyMap]\nFullscreen = F11\n",
    "keybinds.ini": b"# my buttons\n[player1]\ncross = Q\n",
    "input.ini": b"; my pad\n[controller]\nenabled = true\n",
    "launcher-window.ini": b"# mine\nlogical_width=1100\nlogical_height=880\n",
    os.path.join("mods", "state.toml"): b"format_version = 2\n",
}
# The files the session writes (and so names once); the others it only reads.
WRITTEN = ("settings.toml", "disc.cfg", "bios.cfg", "config.ini", "keybinds.ini", "launcher-window.ini",
           os.path.join("mods", "state.toml"))

LEGACY_STATE = ('format_version = 2\n\n[[package]]\nid = "psx.enhancement.internal-resolution"\nenabled = true\n\n'
                '[[feature]]\npackage_id = "psx.enhancement.internal-resolution"\nid = "internal-resolution"\n'
                'enabled = true\n[feature.values]\nresolution = "6x"\n')


class KeptConfigFiles(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-kept-config-files-")
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        self.texts = os.path.join(self.tmp, "texts.txt")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.bindir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_every_file_at_0666_is_kept_through_the_session_and_its_changes_last_for_the_run(self):
        folder = os.path.join(self.bindir, "mods", "installed", "aaa.hd", "1.0.0")
        os.makedirs(folder)
        with open(os.path.join(folder, "manifest.toml"), "w") as f:
            f.write(d.hd_pack_manifest("aaa.hd", "aaa.hd"))
        for name, data in PLANTED.items():
            with open(self.path(name), "wb") as f:
                f.write(data)
            os.chmod(self.path(name), 0o666)
        # The notice naming the refused files is dismissed first: the views then lie where they do
        # without one.
        script = ("wait:5;click:%d,%d;wait:5;view:mods;wait:5;click:%d,%d;wait:10;view:controller;wait:3;capbtn:%d;"
                  "wait-capture;wait:10;view:settings;wait:5;click:%d,%d;wait:5;caphk:%d;wait-capture;wait:10;"
                  "view:dashboard;wait:1000000") % (DISMISS + MOD_BOX + (CROSS,) + HOTKEYS_TAB + (FULLSCREEN,))
        self.assertTrue(wait_for(port_free, 60), "the debug server's port stays taken")
        p = self.launch(script, args=["--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-kept-files"],
                        PSX_DEBUG_SERVER="1")
        with self.ended_cleanly(p):
            wid = self.launcher_window()
            # Cross captured from a real K, then the Fullscreen hotkey from a real J.
            for key in ("k", "j"):
                self.assertTrue(wait_for(lambda: "[ press... ]" in texts_of(self.texts), 90), self.logs()[-3000:])
                subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", "--clearmodifiers", key], check=True,
                               timeout=60)
                self.assertTrue(wait_for(lambda: "[ press... ]" not in texts_of(self.texts), 60))
            time.sleep(1.5)
            # The player follows the advice while the launcher is open: PLAY still writes nothing
            # there, from a record that never read the file.
            os.chmod(self.path("settings.toml"), 0o644)
            self.click_play(p, wid)
            game = self.game_window("cvx-kept-files", p)
            self.assertLess(game["width"], 1920, game)
            # The binding change was handed to the game: K holds Cross.
            self.assert_k_holds_cross(game)
            # The Hotkeys change was handed to the game: J (not Alt+Return alone) goes fullscreen.
            d.key(game, "j")
            full = wait_for(lambda: (lambda i: i if i and i["width"] == 1920 else None)(
                d.window_info_by_id(game["id"])), 20, 0.2)
            self.assertIsNotNone(full, "J did not make the game window fullscreen\n" + self.logs()[-3000:])
        out = self.logs()
        for name, data in PLANTED.items():
            with self.subTest(name):
                mended = name == "settings.toml"
                self.assertEqual(self.read(name), data)
                self.assertEqual(stat.S_IMODE(os.stat(self.path(name)).st_mode), 0o644 if mended else 0o666)
                said = [line for line in out.splitlines() if (self.path(name) + KEPT) in line]
                if name in WRITTEN:
                    self.assertEqual(len(said), 1, "\n".join(said) or out[-4000:])
                else:
                    self.assertLessEqual(len(said), 1, "\n".join(said))
                if said:
                    self.assertIn("writable by every user", said[0])
                    self.assertIn("start the program again" if mended else "chmod 644 " + self.path(name), said[0])
        self.assertNotIn("could not save", out)
        self.assertNotIn("not saved", out)
        # Nothing was left beside the files (no temporary, no copy).
        left = sorted(n for n in os.listdir(self.bindir) if n.endswith(".tmp"))
        self.assertEqual(left, [])

    def test_a_launcher_close_keeps_the_migration_mark_and_a_removed_choice_stays_removed(self):
        os.makedirs(self.path("mods"), exist_ok=True)
        with open(self.path(os.path.join("mods", "state.toml")), "w") as f:
            f.write(LEGACY_STATE)
        # The player's own file, with comments: the migration's write and the close keep them.
        with open(self.path("settings.toml"), "w") as f:
            f.write("# my settings\n[audio]\n# quiet at night\nvolume = 35  # mine\n")
        p = self.launch("wait:3;quit", args=["--disc", d.DEMO])
        self.assertEqual(self.finish(p), 0, self.logs()[-3000:])
        with open(self.path("settings.toml")) as f:
            written = f.read()
        for line in ("# my settings\n", "# quiet at night\n", "volume = 35  # mine\n"):
            self.assertIn(line, written)
        with open(self.path("settings.toml"), "rb") as f:
            saved = tomllib.load(f)
        self.assertIs(saved.get("legacy_builtin_settings_migrated"), True, saved)
        self.assertEqual(saved["video"]["internal_resolution"], "6x")
        # The player removes the carried-over choice by hand; a plain start does not bring it back.
        with open(self.path("settings.toml")) as f:
            text = f.read()
        with open(self.path("settings.toml"), "w") as f:
            f.write("".join(line for line in text.splitlines(True) if not line.startswith("internal_resolution")))
        r = subprocess.run([self.exe, "--no-launcher", "--headless", "--disc", d.DEMO, "--exit-at-frame", "3"],
                           cwd=self.tmp, env=d.env(), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(self.path("settings.toml"), "rb") as f:
            again = tomllib.load(f)
        self.assertNotIn("internal_resolution", again.get("video", {}), again)
        self.assertIs(again.get("legacy_builtin_settings_migrated"), True, again)
        self.assertNotIn("Internal resolution 6x", r.stdout + r.stderr)

    def test_a_link_at_settings_toml_is_replaced_at_the_close_with_a_line(self):
        mine = os.path.join(self.tmp, "mine")
        os.makedirs(mine)
        real = os.path.join(mine, "settings.toml")
        with open(real, "wb") as f:
            f.write(b"[audio]\nvolume = 35\n")
        os.symlink(real, self.path("settings.toml"))
        p = self.launch("wait:3;quit", args=["--disc", d.DEMO])
        self.assertEqual(self.finish(p), 0, self.logs()[-3000:])
        out = self.logs()
        line = "%s was a link (to %s): it is replaced by a file of its own" % (self.path("settings.toml"), real)
        self.assertEqual(out.count(line), 1, out[-3000:])
        self.assertFalse(os.path.islink(self.path("settings.toml")))
        with open(self.path("settings.toml"), "rb") as f:
            self.assertEqual(tomllib.load(f)["audio"]["volume"], 35)  # what the start read from it
        with open(real, "rb") as f:
            self.assertEqual(f.read(), b"[audio]\nvolume = 35\n")

    def test_a_fresh_copys_launcher_close_writes_no_window_width(self):
        p = self.launch("wait:3;quit", args=["--disc", d.DEMO])
        self.assertEqual(self.finish(p), 0, self.logs()[-3000:])
        with open(self.path("settings.toml"), "rb") as f:
            saved = tomllib.load(f)
        self.assertNotIn("window_width", saved.get("video", {}), saved)
        g = d.start(self.exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title",
                               "cvx-kept-width"], self.tmp)
        try:
            info = d.wait_window("cvx-kept-width", g, timeout=90)
            self.assertIsNotNone(info, "the game window opened")
            root = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True, check=True).stdout
            self.assertIn("Height: 1080", root)
            self.assertEqual((info["width"], info["height"]), (960, 720), info)
        finally:
            d.stop(g)

    @contextlib.contextmanager
    def ended_cleanly(self, p):
        """The case runs with the program `p` up; at its end the program is closed and must exit
        cleanly, and a case that fails midway kills it."""
        try:
            yield p
            p.terminate()
            self.assertEqual(self.finish(p, 60), 0, self.logs()[-3000:])
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()

    def click_play(self, p, wid):
        """PLAY by a real click, given again while the launcher stays up (a script's last view change
        can still be on its way on a loaded machine)."""
        def launcher_up():
            return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", " - Launcher$"],
                                  capture_output=True, timeout=60).returncode == 0
        for _ in range(3):
            subprocess.run(["xdotool", "windowfocus", "--sync", wid, "mousemove", "--window", wid, str(PLAY[0]),
                            str(PLAY[1])], check=True, timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            if wait_for(lambda: not launcher_up() or p.poll() is not None, 15):
                return

    def game_window(self, title, p):
        """The game's window, once its debug server listens."""
        game = d.wait_window(title, p, timeout=90)
        self.assertIsNotNone(game, self.logs()[-3000:])
        # A loaded machine takes its time to start the game after PLAY.
        self.assertTrue(wait_for(lambda: "debug server LISTENING" in self.logs(), 240), self.logs()[-3000:])
        time.sleep(1.5)
        return game

    def assert_k_holds_cross(self, game):
        """A real K held down in the game's window holds Cross on the first pad."""
        subprocess.run(["xdotool", "windowfocus", "--sync", game["id"], "keydown", "k"], check=True, timeout=60)

        def cross_pressed():
            st = json.loads(ask('{"cmd":"pad_status","id":2}\n'))
            return st if int(st["pad"], 16) & PAD_CROSS == 0 else None
        held = wait_for(cross_pressed, 20, 0.2)
        subprocess.run(["xdotool", "keyup", "k"], check=True, timeout=60)
        self.assertIsNotNone(held, "Cross never pressed while K was held\n" + self.logs()[-3000:])

    def click(self, wid, at):
        subprocess.run(["xdotool", "windowfocus", "--sync", wid, "mousemove", "--window", wid, str(at[0]), str(at[1])],
                       check=True, timeout=60)
        time.sleep(0.3)
        subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)

    def launcher_window(self):
        r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", " - Launcher$"],
                           capture_output=True, text=True, timeout=90)
        self.assertEqual(r.returncode, 0, self.logs())
        return r.stdout.split()[0]

    def test_untouched_lines_read_back_as_written_after_a_close_and_after_play(self):
        # What the in-game menu's 2x writes, a deadzone between two of the launcher's percent
        # steps, a speed between two tenths, each with the player's comment; and the player's own
        # game file named with --game.
        lines = ("window_width = 640  # the menu's 2x\n", "deadzone = 5000\n", "fast_forward_speed = 2.25  # mine\n")
        planted = ("# my settings\n[video]\n" + lines[0] + "[controller]\n" + lines[1] + "[hotkeys]\n" + lines[2])
        with open(self.path("settings.toml"), "w") as f:
            f.write(planted)
        game = os.path.join(self.tmp, "mygame.toml")
        with open(os.path.join(os.path.dirname(d.EXE), "game.toml"), "rb") as f:
            game_bytes = f.read()
        with open(game, "wb") as f:
            f.write(game_bytes)

        def check(when):
            with open(self.path("settings.toml")) as f:
                text = re.sub(r" +=", " =", f.read())  # the writer aligns its keys
            for line in lines + ("# my settings\n",):
                self.assertIn(line, text, "%s:\n%s" % (when, text))
            for key in ("p1_deadzone", "p2_deadzone", "multitap_analog"):
                self.assertNotIn(key, text, "%s:\n%s" % (when, text))
            with open(game, "rb") as f:
                self.assertEqual(f.read(), game_bytes, when)

        p = self.launch("wait:3;quit", args=["--disc", d.DEMO, "--game", game])
        self.assertEqual(self.finish(p), 0, self.logs()[-3000:])
        check("after a plain close")
        # PLAY: the game keeps the three values (the window the menu's 2x asked for) and so does the file.
        p = self.launch("wait:1000000", args=["--disc", d.DEMO, "--game", game, "--renderer", "software",
                                              "--window-title", "cvx-kept-lines"])
        with self.ended_cleanly(p):
            self.click_play(p, self.launcher_window())
            win = d.wait_window("cvx-kept-lines", p, timeout=90)
            self.assertIsNotNone(win, self.logs()[-3000:])
            self.assertEqual((win["width"], win["height"]), (640, 480), win)
        check("after PLAY")

    def test_a_key_captured_while_keybinds_ini_is_a_folder_is_said_and_lasts_for_the_run(self):
        os.mkdir(self.path("keybinds.ini"))
        self.assertTrue(wait_for(port_free, 60), "the debug server's port stays taken")
        p = self.launch("wait:5;view:controller;wait:3;capbtn:%d;wait-capture;wait:10;view:dashboard;wait:1000000" % CROSS,
                        args=["--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-binds-folder"],
                        PSX_DEBUG_SERVER="1")
        with self.ended_cleanly(p):
            wid = self.launcher_window()
            self.assertTrue(wait_for(lambda: "[ press... ]" in texts_of(self.texts), 90), self.logs()[-3000:])
            subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", "--clearmodifiers", "k"], check=True,
                           timeout=60)
            said = "%s could not be written (a folder is there): the change lasts for this run only" % self.path(
                "keybinds.ini")
            # Said in the launcher, where the key was set.
            self.assertTrue(wait_for(lambda: any(said in t for t in texts_of(self.texts)), 30),
                            texts_of(self.texts))
            time.sleep(1)
            self.click_play(p, wid)
            game = self.game_window("cvx-binds-folder", p)
            # The game obeys the key for this run: K holds Cross.
            self.assert_k_holds_cross(game)
        self.assertTrue(os.path.isdir(self.path("keybinds.ini")))
        self.assertEqual(self.logs().count("keybinds.ini could not be written"), 1, self.logs()[-3000:])

    def test_a_fresh_copys_rows_show_what_opens_and_its_language_reaches_the_game(self):
        # The demo's game.toml with two languages and a table for the second.
        with open(os.path.join(os.path.dirname(d.EXE), "game.toml")) as f:
            game_text = f.read()
        with open(self.path("game.toml"), "w") as f:
            f.write(game_text + '\n[localization]\nlanguages = [{code = "en", label = "English"}, '
                    '{code = "fr", label = "Francais"}]\n')
        os.makedirs(self.path("translations"))
        with open(self.path(os.path.join("translations", "demo.toml")), "w") as f:
            f.write('[[entry]]\nsrc_hex = "48454c4c4f"\nen = "HELLO"\nfr = "BONJOUR"\n')
        self.assertTrue(wait_for(port_free, 60), "the debug server's port stays taken")
        p = self.launch("wait:5;view:settings;wait:1000000",
                        args=["--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-fresh-rows"],
                        PSX_DEBUG_SERVER="1")
        with self.ended_cleanly(p):
            wid = self.launcher_window()
            self.assertTrue(wait_for(lambda: "Language" in texts_of(self.texts), 60), self.logs()[-3000:])
            # The Display page's window row says the size the game window opens with.
            self.click(wid, SETTINGS_TABS["Display"])
            self.assertTrue(wait_for(lambda: "Window size" in texts_of(self.texts), 30), texts_of(self.texts))
            self.assertIn("960 \u00d7 720", texts_of(self.texts))
            # General > Language > Francais, by real clicks.
            self.click(wid, SETTINGS_TABS["General"])
            self.assertTrue(wait_for(lambda: "English" in texts_of(self.texts), 30), texts_of(self.texts))
            rows = d.drawn_rows(self.texts)
            box = control_of(rows, "English")  # the language's button: the rectangle after its value
            self.assertIsNotNone(box, rows)
            self.click(wid, ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2))
            self.assertTrue(wait_for(lambda: "Francais" in texts_of(self.texts), 30), texts_of(self.texts))
            self.click_play(p, wid)
            win = d.wait_window("cvx-fresh-rows", p, timeout=90)
            self.assertIsNotNone(win, self.logs()[-3000:])
            self.assertEqual((win["width"], win["height"]), (960, 720), win)
            self.assertTrue(wait_for(lambda: "debug server LISTENING" in self.logs(), 240), self.logs()[-3000:])
            stats = json.loads(ask('{"cmd":"xlate","id":3}\n'))
            self.assertEqual(stats["xlate"]["lang"], "fr", stats)
        with open(self.path("settings.toml"), "rb") as f:
            saved = tomllib.load(f)
        self.assertEqual(saved["localization"]["language"], "fr", saved)
        self.assertNotIn("window_width", saved.get("video", {}), saved)

        # 1280 x 960 picked on purpose: that window opens, and the width is kept.
        p = self.launch("wait:5;view:settings;wait:1000000",
                        args=["--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-picked-size"])
        with self.ended_cleanly(p):
            wid = self.launcher_window()
            self.assertTrue(wait_for(lambda: "Language" in texts_of(self.texts), 60), self.logs()[-3000:])
            self.click(wid, SETTINGS_TABS["Display"])
            self.assertTrue(wait_for(lambda: "960 \u00d7 720" in texts_of(self.texts), 30), texts_of(self.texts))
            box = control_of(d.drawn_rows(self.texts), "960 \u00d7 720")  # the row's button
            self.assertIsNotNone(box)
            self.click(wid, ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2))
            self.assertTrue(wait_for(lambda: "1280 \u00d7 960" in texts_of(self.texts), 30), texts_of(self.texts))
            self.click_play(p, wid)
            win = d.wait_window("cvx-picked-size", p, timeout=90)
            self.assertIsNotNone(win, self.logs()[-3000:])
            self.assertEqual((win["width"], win["height"]), (1280, 960), win)
        with open(self.path("settings.toml"), "rb") as f:
            self.assertEqual(tomllib.load(f)["video"]["window_width"], 1280)


if __name__ == "__main__":
    unittest.main()
