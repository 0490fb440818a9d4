"""The launcher as a player with old files and own keys meets it: the program copied into a fresh
folder, started with no arguments, driven by real X clicks and keys (xdotool) and the launcher's UI
script, its results read where the player sees them (the game's log, files beside the program, the
texts the launcher drew).
- A disc whose folder and file names are Latin-1 bytes (not UTF-8), chosen in the built-in browser
  by clicking its rows, plays: PLAY starts the game on that very file.
- "New" memory card: the file lands in the General page's card folder with ".mcd" added, and the
  card's Browse picker takes it.
- The game's own hotkeys (the five the PS1 pad page had no row for) are set on the Hotkeys page,
  and a key that is both a pad button and a hotkey is named on both pages."""
import configparser
import hashlib
import os
import shutil
import subprocess
import sys
import time
import tomllib
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

TITLE = "PSX - Launcher"
BUILTIN_BROWSE = (224, 587)  # the game panel's "Browse For Disc (built-in)", logical units
PICKER_USE = (303, 708)      # the browser's "Use selected file" with no message shown
PLAY = (971, 818)
HOTKEYS_TAB = (319, 132)
CROSS = 6  # the Cross row of the PlayStation buttons
BROWSER = "Built-in browser (no desktop file-picker service required)"
CONFLICT = "%s is Player %d's %s key and the %s hotkey: one press does both."


def ini(path):
    c = configparser.ConfigParser(strict=False, delimiters=("=",), comment_prefixes=("#", ";"),
                                  interpolation=None)
    c.optionxform = str.lower
    c.read(path, encoding="utf-8")
    return c


def centre(rect):
    return ((rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2)


class LauncherFilesAndKeys(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-files-keys-")
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        self.texts = os.path.join(self.tmp, "texts.txt")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, script, **extra):
        return self.launch(script, HOME=self.home, **extra)

    def window(self):
        r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE], capture_output=True,
                           text=True, timeout=90)
        self.assertEqual(r.returncode, 0, self.logs())
        return r.stdout.split()[0]

    def rows(self):
        return d.drawn_rows(self.texts)

    def rect_of(self, text, timeout=60, last=True):
        """The rectangle recorded with the text (the item drawn just before it), by default with its
        last drawing in the frame: a label measured before it is drawn, or drawn again in a popup."""
        def now():
            return next((r for t, r in (reversed(self.rows()) if last else self.rows()) if t == text), None)
        seen = []

        def settled():
            # Auto-sized windows and popups move on their first frames: the same place twice,
            # a few frames apart.
            r = now()
            seen.append(r)
            return r if r is not None and seen[-2:] == [r, r] else None
        found = d.wait_for(settled, timeout, 0.3)
        self.assertIsNotNone(found, "%r never drawn: %s" % (text, [t for t, _ in self.rows()]))
        return found

    def click(self, wid, at):
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True, timeout=60)
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(at[0]), str(at[1])], check=True, timeout=60)
        time.sleep(0.3)
        subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)

    def keys(self, wid, *names):
        subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", "--clearmodifiers"] + list(names),
                       check=True, timeout=60)

    def shown(self, text):
        return any(t == text for t, _ in self.rows())

    def first_listed_row(self):
        """The browser's listing region is the item drawn before its "File" label; its first row
        sits one frame padding inside."""
        x0, y0, x1, _ = self.rect_of("File")
        return (x0 + 60, y0 + 26)

    def test_a_disc_named_in_latin1_plays_from_the_built_in_browser(self):
        folder = os.path.join(os.fsencode(self.home), b"dossier\xe9")
        disc = os.path.join(folder, b"caf\xe9 disc.iso")
        os.makedirs(folder)
        shutil.copyfile(d.DEMO, disc)
        with open(disc, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        p = self.start("wait:5;click:%d,%d;wait:1000000" % BUILTIN_BROWSE)
        try:
            wid = self.window()
            # HOME holds only the Latin-1 folder: entering it shows only the Latin-1 disc.
            self.rect_of(BROWSER)
            self.click(wid, self.first_listed_row())
            time.sleep(1)
            self.click(wid, self.first_listed_row())
            time.sleep(1)
            self.click(wid, centre(self.rect_of("Cancel")))  # the confirm button is drawn before it
            self.assertTrue(d.wait_for(lambda: not self.shown(BROWSER), 30), "the browser stays open")
            self.assertFalse(self.shown("Select a valid %s first"), "PLAY is still refused")
            self.click(wid, PLAY)
            self.assertTrue(d.wait_for(lambda: "disc sha256 " + digest in self.logs(), 120), self.logs())
            # The choice is kept byte for byte for the next start (TOML text cannot hold the name).
            settings = os.path.join(self.bindir, "settings.toml")

            def saved_disc():
                try:
                    with open(settings, "rb") as f:
                        return tomllib.load(f).get("disc", {}).get("path_bytes")
                except (OSError, tomllib.TOMLDecodeError):
                    return None
            self.assertTrue(d.wait_for(saved_disc, 60), "settings.toml keeps no disc")
            self.assertEqual(bytes.fromhex(saved_disc()), disc)
        finally:
            p.kill()
            self.finish(p, 60)

    def test_a_new_card_lands_in_the_card_folder_and_browse_takes_it(self):
        p = self.start("wait:1000000")
        try:
            wid = self.window()
            # "New" is drawn right of "Browse", as wide; its text is recorded with Browse's rectangle.
            b = self.rect_of("New", last=False)
            self.click(wid, (b[2] + 8 + (b[2] - b[0]) // 2, (b[1] + b[3]) // 2))
            self.rect_of("Save as")
            self.keys(wid, "m", "y", "c", "a", "r", "d")
            time.sleep(0.5)
            self.click(wid, centre(self.rect_of("Cancel")))
            self.assertTrue(d.wait_for(lambda: not self.shown("Save as"), 30), "the save stays open")
            # The card folder of a fresh folder is the program's own; the browser would otherwise
            # have started in HOME (no disc is chosen yet).
            card = os.path.join(self.bindir, "mycard.mcd")
            self.assertTrue(d.wait_for(lambda: os.path.exists(card), 30), os.listdir(self.bindir))
            self.assertEqual(os.path.getsize(card), 128 * 1024)
            self.assertFalse(os.path.exists(os.path.join(self.bindir, "mycard")))
            self.assertEqual(os.listdir(self.home), [])
            # Browse starts on the card in use and its filter takes it: confirming picks it.
            self.click(wid, centre(self.rect_of("New", last=False)))
            self.rect_of(BROWSER)
            self.click(wid, centre(self.rect_of("Cancel")))
            self.assertTrue(d.wait_for(lambda: not self.shown(BROWSER), 30),
                            "Browse refused the new card: %s" % [t for t, _ in self.rows()])
        finally:
            p.kill()
            self.finish(p, 60)

    def test_the_games_own_hotkeys_are_set_and_a_shared_pad_key_is_named(self):
        config = os.path.join(self.bindir, "config.ini")
        p = self.start("view:controller;wait:3;capbtn:%d;wait:1000000" % CROSS)
        try:
            wid = self.window()
            self.assertTrue(d.wait_for(lambda: self.shown("[ press... ]"), 60))
            self.keys(wid, "b")
            self.assertTrue(d.wait_for(lambda: not self.shown("[ press... ]"), 60))
        finally:
            p.kill()
            self.finish(p, 60)
        p = self.start("view:settings;wait:5;click:%d,%d;wait:1000000" % HOTKEYS_TAB)
        try:
            wid = self.window()
            # A hotkey's button is recorded with the next row's label: FPS readout's with
            # "Rewind", Swap controller ports' with "Scanlines".
            for label, key, action in (("Rewind", "b", "DisplayPerf"), ("Scanlines", "F4", "SwapControllerPorts")):
                self.click(wid, centre(self.rect_of(label)))
                self.assertTrue(d.wait_for(lambda: self.shown("[ press... ]"), 60), label)
                self.keys(wid, key)
                self.assertTrue(d.wait_for(lambda: ini(config).get("KeyMap", action, fallback="").lower() == key.lower(),
                                           30),
                                (action, ini(config).items("KeyMap") if os.path.exists(config) else "(none)"))
            self.assertTrue(d.wait_for(lambda: self.shown(CONFLICT), 30), [t for t, _ in self.rows()])
            for label in ("Analog mode", "Capture mark", "Mouse capture", "Swap controller ports", "Scanlines",
                          "In-game menu"):
                self.assertTrue(self.shown(label), label)
        finally:
            p.kill()
            self.finish(p, 60)
        # The controller page names it too.
        p = self.start("view:controller;wait:10;quit")
        self.assertEqual(self.finish(p), 0, self.logs())
        self.assertTrue(self.shown(CONFLICT), [t for t, _ in self.rows()])

    def test_stacked_switches_keep_apart_and_a_disc_left_without_play_is_forgotten(self):
        # The General page's switches: a row's label is recorded with the row above's control, so
        # two labels give two stacked checkboxes. Then a disc is chosen and the launcher closed.
        p = self.start("view:settings;wait:5;click:66,132;wait:1000000")
        try:
            upper = self.rect_of("Use BIOS kernel HLE")
            lower = self.rect_of("Resample input before present")
        finally:
            p.kill()
            self.finish(p, 60)
        self.assertGreaterEqual(upper[3] - upper[1], 20, upper)  # a checkbox, not a text line
        self.assertGreaterEqual(lower[1] - upper[3], 4, (upper, lower))
        p = self.start("wait:5;click:%d,%d;wait:5;text:%s;wait:2;click:%d,%d;wait:10;quit" %
                       (BUILTIN_BROWSE + (d.DEMO,) + PICKER_USE))
        self.assertEqual(self.finish(p), 0, self.logs())
        self.assertTrue(self.shown("Disc verified"), [t for t, _ in self.rows()])  # it was chosen
        with open(os.path.join(self.bindir, "settings.toml"), "rb") as f:
            self.assertNotIn("disc", tomllib.load(f))
        p = self.start("wait:10;quit")
        self.assertEqual(self.finish(p), 0, self.logs())
        self.assertTrue(self.shown("No disc selected"), [t for t, _ in self.rows()])

    def test_the_browser_opened_again_takes_the_typed_path_instead_of_adding_it_to_the_last(self):
        # The browser opens with the last pick in its focused File field: the second disc's path,
        # typed there, is the one PLAY starts (not the first path with the second after it).
        second = os.path.join(self.tmp, "second", "other.iso")
        os.makedirs(os.path.dirname(second))
        shutil.copyfile(d.DEMO, second)
        pick = "click:%d,%d;wait:5;text:%s;wait:2;click:%d,%d;wait:10;"
        p = self.start(("wait:5;" + pick + pick + "click:971,818;wait:300;quit") %
                       (BUILTIN_BROWSE + (d.DEMO,) + PICKER_USE + BUILTIN_BROWSE + (second,) + PICKER_USE),
                       args=["--launcher", "--renderer", "software", "--exit-at-frame", "5"])
        self.assertEqual(self.finish(p), 0, self.logs()[-3000:])
        self.assertIn("corvantix runtime: executing from PC", self.logs(), "PLAY did not start the game")
        with open(os.path.join(self.bindir, "disc.cfg")) as f:
            self.assertEqual(os.path.realpath(os.path.join(self.bindir, f.read().strip())), os.path.realpath(second))

    def test_a_long_path_typed_into_the_browser_is_picked_whole(self):
        # A disc in a folder of over a thousand characters, its path typed into the File field: the
        # field holds it whole (a field cut at 1,023 bytes picked another path, or none), and PLAY
        # starts that very file.
        deep = self.tmp
        for i in range(5):
            deep = os.path.join(deep, chr(ord("a") + i) * 220)
        os.makedirs(deep)
        disc = os.path.join(deep, "long.iso")
        shutil.copyfile(d.DEMO, disc)
        self.assertGreater(len(disc), 1100)
        typed = ";".join("text:" + disc[i:i + 200] for i in range(0, len(disc), 200))
        p = self.start("wait:5;click:%d,%d;wait:5;%s;wait:2;click:%d,%d;wait:10;click:971,818;wait:300;quit" %
                       (BUILTIN_BROWSE + (typed,) + PICKER_USE),
                       args=["--launcher", "--renderer", "software", "--exit-at-frame", "5"])
        self.assertEqual(self.finish(p), 0, self.logs()[-3000:])
        self.assertIn("corvantix runtime: executing from PC", self.logs()[-20000:], "PLAY did not start the game")
        with open(os.path.join(self.bindir, "disc.cfg")) as f:
            self.assertEqual(os.path.realpath(os.path.join(self.bindir, f.read().strip())), os.path.realpath(disc))


if __name__ == "__main__":
    unittest.main()
