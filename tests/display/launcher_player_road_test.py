"""The launcher as a player meets it, in a copy of the program laid out as build/src/ holds it.

The widescreen package's "Native wide" row says what PLAY will do: for fpscam with the README's
game.toml (no native_wide, no cull sites) the row is off and greyed with the title's reason, and
the game starts in the projection mode; with native_wide = true the row is a live switch. A disc
picked in the launcher's browser that this game.toml does not describe (balls beside fpscam's
file) has the row greyed with its own reason, and PLAY agrees.

The test gamepad (PSX_TEST_VIRTUAL_GAMEPAD) drives the launcher as a player's pad does: its first
input shows where the focus is (PLAY, on the dashboard), and the next A presses it, so the game
starts; a stick pushed first counts as that input. One A alone starts nothing.

The player card's Type ("Auto") says, under the pointer, what the game gets from it in a window:
the words of the start-up line, "analog pad (digital until the game or the Analog mode key
switches it)"."""
import hashlib
import os
import shutil
import subprocess
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "widescreen"))
import cvx_display as d  # noqa: E402
from widescreen_disc_program_test import FPSCAM, readme_game_toml  # noqa: E402

FEATURE_ROW = "click:200,376"  # the Widescreen feature's row on the mod screen's feature list
PLAY = "click:971,818"  # 210 x 46 at the footer's right edge of the 1100 x 880 window
WIDESCREEN_ON = ('format_version = 2\n\n[[package]]\nid = "wendo.enhancement.widescreen"\n\n[[feature]]\n'
                 'package_id = "wendo.enhancement.widescreen"\nid = "widescreen"\nenabled = true\n')
# The game runs a few frames after PLAY and the program ends by itself.
ENDS_AFTER_PLAY = {"PSX_RUNTIME_PERF_DIAG": "1", "PSX_BENCH_WINDOW": "20:40", "PSX_BENCH_EXIT": "1",
                   "PSX_DEBUG_SERVER": "0"}
GAME_STARTED = "bios phase: end=game_entry"
TYPE_COMBO = (690, 216)  # Player 1's Type combo on the dashboard of the 1100 x 880 window


def shown(texts_path):
    """The texts of the launcher's last frame."""
    with open(texts_path) as f:
        return [line.split("\t")[0] for line in f.read().splitlines()]


class LauncherPlayerRoad(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-road-")
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        self.texts = os.path.join(self.tmp, "texts.txt")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    @unittest.skipUnless(os.path.exists(FPSCAM), "needs the outside workloads folder")
    def test_native_wide_row_says_what_the_title_allows(self):
        needs = "the game's game.toml does not allow it: it needs native_wide = true or cull sites"
        with open(os.path.join(self.bindir, "mods", "state.toml"), "w") as f:
            f.write(WIDESCREEN_ON)
        for extra, refusal in (("", needs), ("native_wide = true\n", None)):
            with self.subTest(game_toml=extra):
                with open(os.path.join(self.bindir, "game.toml"), "w") as f:
                    f.write(readme_game_toml(FPSCAM, extra))
                # The feature's options, then PLAY from the same screen.
                p = self.launch("wait:5;view:mods;wait:5;%s;wait:5;%s;wait:1000000" % (FEATURE_ROW, PLAY),
                                ["--disc", FPSCAM], **ENDS_AFTER_PLAY)
                self.assertEqual(self.finish(p), 0, self.logs()[-3000:])
                texts = shown(self.texts) if os.path.exists(self.texts) else []
                out = self.logs()
                self.assertIn(GAME_STARTED, out)
                if refusal:
                    self.assertIn("Native wide", texts)
                    self.assertIn("Not for this game:", texts)
                    self.assertIn(refusal, texts)
                    self.assertIn("wendo widescreen: native wide off (%s)\n" % refusal, out)
                else:
                    self.assertNotIn("Not for this game:", texts)
                    self.assertIn("wendo widescreen: native wide on\n", out)

    @unittest.skipUnless(os.path.exists(FPSCAM), "needs the outside workloads folder")
    def test_native_wide_row_is_the_picked_discs(self):
        balls = os.path.join(os.path.dirname(FPSCAM), "balls.iso")
        none = "no game.toml describes this disc"
        with open(os.path.join(self.bindir, "mods", "state.toml"), "w") as f:
            f.write(WIDESCREEN_ON)
        with open(os.path.join(self.bindir, "game.toml"), "w") as f:
            f.write(readme_game_toml(FPSCAM, "native_wide = true\n"))
        # The launcher's built-in browser, the picked disc's path typed and used, then the
        # Widescreen feature's options and PLAY from that screen.
        pick = "click:224,587;wait:5;text:%s;wait:2;click:303,708;wait:10;shot:%s"
        dashboard = os.path.join(self.tmp, "dashboard.png")
        for disc, refusal in ((balls, none), (FPSCAM, None)):
            with self.subTest(disc=os.path.basename(disc)):
                p = self.launch("wait:5;%s;view:mods;wait:5;%s;wait:5;%s;wait:1000000" % (
                    pick % (disc, dashboard), FEATURE_ROW, PLAY), **ENDS_AFTER_PLAY)
                self.assertEqual(self.finish(p), 0, self.logs()[-3000:])
                texts = shown(self.texts) if os.path.exists(self.texts) else []
                out = self.logs()
                self.assertIn(GAME_STARTED, out)
                # The dashboard's title line names a game ("Unknown Game" for balls), never empty.
                title = Image.open(dashboard).convert("RGB").crop((132, 26, 460, 54))
                self.assertGreater(sum(1 for px in title.getdata() if min(px) > 180), 50, "a title is drawn")
                self.assertIn("Native wide", texts)
                if refusal:
                    self.assertIn("Not for this game:", texts)
                    self.assertIn(refusal, texts)
                    self.assertIn("wendo widescreen: native wide off (%s)\n" % refusal, out)
                else:
                    self.assertNotIn("Not for this game:", texts)
                    self.assertIn("wendo widescreen: native wide on\n", out)

    @unittest.skipUnless(os.path.exists(FPSCAM), "needs the outside workloads folder")
    def test_play_starts_the_picked_disc_over_the_command_lines(self):
        # Started with --disc balls.iso (a disc fpscam's game.toml does not describe), fpscam
        # picked in the built-in browser, PLAY: fpscam boots with its game.toml, the Native wide
        # row is live for it, and the mods are judged for the disc that boots.
        balls = os.path.join(os.path.dirname(FPSCAM), "balls.iso")
        with open(os.path.join(self.bindir, "mods", "state.toml"), "w") as f:
            f.write(WIDESCREEN_ON)
        with open(os.path.join(self.bindir, "game.toml"), "w") as f:
            f.write(readme_game_toml(FPSCAM, "native_wide = true\n"))
        pick = "click:224,587;wait:5;text:%s;wait:2;click:303,708;wait:10" % FPSCAM
        p = self.launch("wait:5;%s;view:mods;wait:5;%s;wait:5;%s;wait:1000000" % (pick, FEATURE_ROW, PLAY),
                        ["--disc", balls], **ENDS_AFTER_PLAY)
        self.assertEqual(self.finish(p), 0, self.logs()[-3000:])
        texts = shown(self.texts) if os.path.exists(self.texts) else []
        out = self.logs()
        self.assertIn(GAME_STARTED, out)
        self.assertIn("loaded game config", out)
        self.assertNotIn("is not this disc's configuration", out)
        # The Mods view is the picked disc's game's, with that disc's digest.
        with open(FPSCAM, "rb") as f:
            fpscam = hashlib.sha256(f.read()).hexdigest()
        self.assertIn('Packages for this game target game_id = "psn00b-fpscam"; disc_sha256 = "%s"' % fpscam, texts)
        self.assertIn("Native wide", texts)
        self.assertNotIn("Not for this game:", texts)
        self.assertIn("wendo widescreen: native wide on\n", out)
        resolves = [l for l in out.splitlines() if "mods resolve for game id" in l]
        self.assertTrue(resolves, out[-3000:])
        # Every commit, the launcher's and the start's, is for the disc that boots.
        for line in resolves:
            self.assertIn('"psn00b-fpscam", disc sha256 %s, stock disc sha256 %s ' % (fpscam, fpscam), line)
        with open(os.path.join(self.bindir, "disc.cfg")) as f:
            self.assertEqual(f.read().strip(), FPSCAM)

    def test_the_test_gamepad_drives_the_launcher_to_play(self):
        shutil.copy2(os.path.join(os.path.dirname(d.EXE), "game.toml"), os.path.join(self.bindir, "game.toml"))
        press_a = "vpad:a,1;wait:3;vpad:a,0;wait:3"
        for name, presses, starts in (("A, then A", press_a + ";" + press_a, True),
                                      ("the stick, then A", "vaxis:lefty,32767;wait:3;vaxis:lefty,0;wait:3;" + press_a,
                                       True),
                                      ("one A", press_a, False)):
            with self.subTest(name):
                tail = "wait:1000000" if starts else "wait:30;quit"
                p = self.launch("wait:10;%s;%s" % (presses, tail), ["--disc", d.DEMO], PSX_TEST_VIRTUAL_GAMEPAD="1",
                                **ENDS_AFTER_PLAY)
                self.assertEqual(self.finish(p), 0, self.logs()[-3000:])
                out = self.logs()
                self.assertIn("test gamepad attached", out)
                self.assertEqual(GAME_STARTED in out, starts, out[-3000:])

    def test_the_type_says_the_pad_starts_digital_as_the_start_up_line_does(self):
        p = self.launch("wait:1000000", ["--disc", d.DEMO], PSX_DEBUG_SERVER="0")
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "PSX - Launcher"],
                                   capture_output=True, text=True, timeout=90)
            self.assertEqual(found.returncode, 0, self.logs()[-3000:])
            wid = found.stdout.split()[0]
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(TYPE_COMBO[0]), str(TYPE_COMBO[1])],
                           check=True, timeout=60)
            note = "digital until the game or the Analog mode key switches it"
            self.assertTrue(d.wait_for(lambda: os.path.exists(self.texts) and note in shown(self.texts), 60),
                            shown(self.texts) if os.path.exists(self.texts) else self.logs()[-3000:])
            self.assertIn("Analog pad", shown(self.texts))
        finally:
            p.terminate()
            self.finish(p, 60)
        # The same words as the window's start-up line for the same pad.
        headless = subprocess.run([self.exe, "--no-launcher", "--disc", d.DEMO, "--hidden-window",
                                   "--capture-out", os.path.join(self.tmp, "frames"), "--capture-to", "1"],
                                  cwd=self.bindir, env=d.env(PSX_DEBUG_SERVER="0"), stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=120)
        self.assertIn("analog pad (%s)" % note, headless.stdout + headless.stderr)


if __name__ == "__main__":
    unittest.main()
