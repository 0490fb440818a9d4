"""Widescreen as a player turns it on: a fresh folder with the program and the mods folder that
ships beside it, the bundled package "wendo.enhancement.widescreen" selected in mods/state.toml
or ticked on the launcher's mod screen, and a disc without game.toml whose guest draws a white disc on a green ground that overhangs the
4:3 picture, with a red mark left of it and a blue one right of it. In a 1600x900 window (both
renderers) the picture fills the 16:9 window once native widescreen is on (the debug server's
ws_nw, the switch the mods use): the marks show in the extra columns and the disc stays round.
The launcher's mod screen switches the package's native wide off for a game.toml that allows it.
With the adaptive aspect the picture follows the window's shape. A headless capture writes the
same wide frames, pixel for pixel, as the window's own capture of the same run."""
import os
import shutil
import subprocess
import sys
import time
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402

BUILD = os.path.dirname(os.path.dirname(os.path.abspath(d.EXE)))
GUEST = os.path.join(BUILD, "tests", "guest", "ws_circle.exe")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# The guest's ground is flat 2D drawing without tags: the scene counts as gameplay only with the
# title's full_2d (or the PSX_WS_FORCE_2D switch the runs without game.toml use).
FORCE_2D = {"PSX_WS_FORCE_2D": "1"}


def state_toml(aspect):
    return ('format_version = 2\n\n[[package]]\nid = "wendo.enhancement.widescreen"\n\n[[feature]]\n'
            'package_id = "wendo.enhancement.widescreen"\nid = "widescreen"\nenabled = true\n'
            '[feature.values]\naspect = "%s"\n' % aspect)


def install(tmp, aspect=None):
    """The program in tmp/bin with the mods folder it ships with; the package selected when an
    aspect is given. Returns the program's path and the circle disc's cue sheet."""
    exe = d.program_copy(tmp)
    bindir = os.path.dirname(exe)
    if aspect:
        with open(os.path.join(bindir, "mods", "state.toml"), "w") as f:
            f.write(state_toml(aspect))
    with open(os.path.join(bindir, "settings.toml"), "w") as f:
        f.write("[video]\nwindow_width = 1600\n")
    disc = os.path.join(tmp, "disc")
    subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "disc", "fixtures", "make_disc.py"), disc,
                    "--file-from", "ABCD_123.45=" + GUEST], check=True, capture_output=True)
    return exe, os.path.join(disc, "disc.cue")


def wait_for(fn, timeout=60):
    end = time.time() + timeout
    value = fn()
    while not value and time.time() < end:
        time.sleep(0.1)
        value = fn()
    return value


def holds(check):
    """Whether `check()` passes its assertions."""
    try:
        check()
        return True
    except AssertionError:
        return False


def ground_spans(im, x0, x1):
    """Whether the ground is drawn from column x0 or nearer the left edge to x1 or beyond."""
    ground = mask_bbox(im, GREEN)
    return ground is not None and ground[0] <= x0 and ground[2] >= x1


def mask_bbox(im, test):
    """Bounding box (x0, y0, x1, y1) of the pixels whose (r, g, b) passes `test`, or None."""
    r, g, b = im.split()
    bands = [band.point(lambda v, lo=lo, hi=hi: 255 if lo <= v <= hi else 0) for band, (lo, hi) in zip((r, g, b), test)]
    return ImageChops.multiply(ImageChops.multiply(bands[0], bands[1]), bands[2]).getbbox()


WHITE = ((200, 255), (200, 255), (200, 255))
RED = ((200, 255), (0, 60), (0, 60))
BLUE = ((0, 60), (0, 60), (200, 255))
GREEN = ((0, 30), (30, 80), (0, 30))


class WidescreenWindow(unittest.TestCase):
    def start(self, renderer, aspect, title, launcher_script=None, game_toml=None):
        """The game in its window with the debug server listening; with a launcher script the
        launcher opens first and that script drives it; `game_toml`: a game.toml written beside
        the program first."""
        tmp = d.tmpdir()
        self.addCleanup(shutil.rmtree, tmp, True)
        exe, disc = install(tmp, aspect)
        if game_toml:
            with open(os.path.join(tmp, "bin", "game.toml"), "w") as f:
                f.write(game_toml)
        port = free_port()
        env = d.env(PSX_DEBUG_SERVER=1, **FORCE_2D)
        args = ["--disc", disc, "--renderer", renderer, "--window-title", title, "--debug-port", str(port)]
        if launcher_script:
            env.pop("PSX_NO_LAUNCHER", None)
            env["LNG_SCRIPT"] = launcher_script
        else:
            args.insert(0, "--no-launcher")
        p = subprocess.Popen([exe] + args, cwd=tmp, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (p.poll() is None and p.kill(), p.wait(timeout=30)))
        if d.wait_window(title, p, timeout=120) is None:
            if p.poll() is None:
                p.kill()
            out, err = p.communicate(timeout=30)
            self.fail("no window (exit status %s): %s" % (p.returncode, (out + err)[-4000:]))
        d.wait_debug_server(ask, port)
        return p, port, tmp

    def shot(self, title, tmp, name):
        path = os.path.join(tmp, name)
        d.grab(d.window_info(title)["id"], path)
        return Image.open(path).convert("RGB")

    def shot_when(self, title, tmp, name, ready, timeout=60):
        """The window's picture once `ready(picture)` holds: a mode change reaches the window
        with the next presented frame, which a loaded machine can take seconds to draw. The last
        picture when it never does (the caller's checks then say what is missing)."""
        return wait_for(lambda: (lambda im: im if ready(im) else None)(self.shot(title, tmp, name)),
                        timeout) or self.shot(title, tmp, name)

    def wide_picture_when_ready(self, title, tmp, name, w, h, offset):
        im = self.shot_when(title, tmp, name, lambda im: holds(lambda: self.check_wide_picture(im, w, h, offset)))
        self.check_wide_picture(im, w, h, offset)

    def check_wide_picture(self, im, w, h, offset):
        """The picture fills the w x h window: ground at both edges, the marks in the extra
        columns (`offset` of them on each side of the 320-column picture), the disc round (its
        box within one percent of square) and centred."""
        self.assertEqual(im.size, (w, h))
        # Every column, the last included (the software path's logical width of 853.33 columns
        # once left it black).
        ground = mask_bbox(im, GREEN)
        self.assertIsNotNone(ground, "the ground is drawn")
        self.assertEqual(ground, (0, 0, w, h), "the ground fills the window")
        red, blue, white = mask_bbox(im, RED), mask_bbox(im, BLUE), mask_bbox(im, WHITE)
        self.assertIsNotNone(red, "the left mark is drawn in the extra columns")
        self.assertIsNotNone(blue, "the right mark is drawn in the extra columns")
        edge = w * offset / (320 + 2 * offset)  # where the 4:3 picture begins in the window
        self.assertLess(red[2], edge)
        self.assertGreater(blue[0], w - edge)
        self.assertIsNotNone(white)
        dw, dh = white[2] - white[0], white[3] - white[1]
        self.assertAlmostEqual(dw / dh, 1.0, delta=0.01, msg="disc %dx%d" % (dw, dh))
        self.assertAlmostEqual((white[0] + white[2]) / 2, w / 2, delta=w / 100)
        self.assertAlmostEqual(dh / h, 160 / 240, delta=0.01)

    def native_wide_on(self, port, extra):
        # The game starts at its boot executable's entry (there is no game.toml): the layer engages
        # in projection mode at the package's 16:9, then native widescreen widens the picture.
        self.assertEqual(wait_for(lambda: ask(port, {"cmd": "ws_nw", "id": 1})["mode"]), 1)
        r = ask(port, {"cmd": "ws_nw", "id": 2, "on": 1})
        self.assertEqual((r["native_wide"], r["mode"], r["nw_extra"]), (1, 2, extra), r)

    def wide_in_16_9_window_then_end(self, p, port, title, tmp, aspect):
        """Native widescreen on in the 1600x900 window: the wide picture fills it; the plugin
        reported the package's aspect."""
        self.native_wide_on(port, 106)
        self.wide_picture_when_ready(title, tmp, "wide.png", 1600, 900, 53)
        p.kill()
        self.assertIn("wendo widescreen: " + aspect, p.communicate(timeout=30)[0])

    def test_state_toml_selection_shows_a_wide_round_picture(self):
        for renderer in ("opengl", "software"):
            with self.subTest(renderer=renderer):
                title = "cvx-ws-" + renderer
                p, port, tmp = self.start(renderer, "16:9", title)
                info = d.window_info(title)
                self.assertEqual((info["width"], info["height"]), (1600, 900), "a 16:9 window")
                self.assertEqual(wait_for(lambda: ask(port, {"cmd": "ws_nw", "id": 1})["mode"]), 1)
                # Projection widescreen: the 4:3 picture stretched over the whole window, no
                # extra columns (the GTE's projection would keep 3D round; this guest is 2D).
                im = self.shot_when(title, tmp, "projection.png", lambda im: ground_spans(im, 0, 1600))
                ground = mask_bbox(im, GREEN)
                self.assertIsNotNone(ground, "the ground is drawn")
                self.assertEqual((ground[0], ground[2]), (0, 1600), "every column, the last included")
                self.assertIsNone(mask_bbox(im, RED))
                self.wide_in_16_9_window_then_end(p, port, title, tmp, "16:9")

    def test_adaptive_aspect_follows_the_window(self):
        for renderer in ("opengl", "software"):
            with self.subTest(renderer=renderer):
                title = "cvx-ws-adaptive-" + renderer
                p, port, tmp = self.start(renderer, "adaptive", title)
                self.native_wide_on(port, 106)
                # A 2:1 window (it fits the screen, so the X server shows all of it): the offset
                # per side is (6 - 4) * 320 / 8 = 80 columns.
                self.assertTrue(ask(port, {"cmd": "window_size", "id": 3, "w": 1760, "h": 880})["ok"])
                self.assertTrue(wait_for(lambda: (d.window_info(title)["width"], d.window_info(title)["height"]) ==
                                         (1760, 880)))
                self.assertTrue(wait_for(lambda: ask(port, {"cmd": "ws_nw", "id": 4})["nw_extra"] == 160))
                self.wide_picture_when_ready(title, tmp, "adaptive.png", 1760, 880, 80)
                # Back to a window no wider than 4:3: the picture goes back to 4:3 and native wide
                # ends.
                self.assertTrue(ask(port, {"cmd": "window_size", "id": 5, "w": 800, "h": 600})["ok"])
                self.assertTrue(wait_for(lambda: ask(port, {"cmd": "ws_nw", "id": 6})["mode"] == 0))
                p.kill()
                out = p.communicate(timeout=30)[0]
                self.assertIn("wendo widescreen: adaptive", out)
                self.assertIn("corvantix: mod selected adaptive display aspect (initial 16:9, fit to window, no "
                              "upper aspect limit)", out)

    def test_launcher_mod_screen_turns_it_on(self):
        # The launcher's mod screen lists the shipped package's feature (under the shipped Fast
        # Loading one); ticking it saves the selection and PLAY starts the game with it (the
        # default aspect: fit the window).
        title = "cvx-ws-launcher"
        p, port, tmp = self.start("opengl", None, title,
                                  "wait:5;view:mods;wait:5;click:65,376;wait:5;click:970,818;wait:30")
        with open(os.path.join(tmp, "bin", "mods", "state.toml")) as f:
            state = f.read()
        self.assertIn('[[feature]]\npackage_id = "wendo.enhancement.widescreen"\nid = "widescreen"\nenabled = true\n',
                      state)
        self.wide_in_16_9_window_then_end(p, port, title, tmp, "adaptive")

    def test_launcher_mod_screen_switches_native_wide_off(self):
        # A game.toml that allows native wide: the package's switch is on by default, so ticking
        # the feature alone would draw native wide. Unticking "Native wide" in the feature's
        # options saves the choice, and the game starts in the projection mode.
        title = "cvx-ws-launcher-nw"
        game = ('[game]\nname = "Circle"\nid = "circle"\nexe = "ABCD_123.45"\nload_address = "80010000"\n'
                'entry_pc = "80010000"\ntext_size = "1000"\n[widescreen]\nnative_wide = true\nfull_2d = true\n')
        p, port, tmp = self.start("opengl", None, title,
                                  "wait:5;view:mods;wait:5;click:65,376;wait:5;click:200,376;wait:5;click:419,460;"
                                  "wait:5;click:970,818;wait:30", game_toml=game)
        with open(os.path.join(tmp, "bin", "mods", "state.toml")) as f:
            state = f.read()
        self.assertIn('id = "widescreen"\nenabled = true\n', state)
        # Stored as the boolean it is (a hand-written file's form), and the game runs projected.
        self.assertIn('"native_wide" = false\n', state)
        self.assertEqual(wait_for(lambda: ask(port, {"cmd": "ws_nw", "id": 1})["mode"]), 1)
        self.assertEqual(ask(port, {"cmd": "ws_nw", "id": 2})["native_wide"], 0)
        p.kill()
        self.assertIn("wendo widescreen: native wide off\n", p.communicate(timeout=30)[0])

    def test_without_the_package_the_picture_stays_4_3(self):
        title = "cvx-ws-off"
        p, port, tmp = self.start("opengl", None, title)
        # Well past the game's entry, where the layer engages when the package is there.
        self.assertTrue(d.wait_for(lambda: ask(port, {"cmd": "frame", "id": 9})["frame"] >= 120, 60))
        self.assertEqual(ask(port, {"cmd": "ws_nw", "id": 1})["mode"], 0)
        self.assertEqual(ask(port, {"cmd": "ws_nw", "id": 2, "on": 1})["mode"], 0, "4:3 stays mode 0")
        # A frame drawn after the request reaches the window before it is read.
        self.assertTrue(d.wait_frames(ask, port, 10))
        im = self.shot_when(title, tmp, "plain.png", lambda im: mask_bbox(im, GREEN) is not None)
        ground = mask_bbox(im, GREEN)
        self.assertIsNotNone(ground, "the ground is drawn")
        self.assertAlmostEqual((ground[2] - ground[0]) / (ground[3] - ground[1]), 4 / 3, delta=0.01)
        self.assertIsNone(mask_bbox(im, RED))
        self.assertIsNone(mask_bbox(im, BLUE))


class WidescreenCapture(unittest.TestCase):
    """The title's own game.toml asks for native widescreen and full-screen 2D; the package
    selects 16:9. The hidden window's capture (its presented picture) and the headless capture
    (the software renderer's read-out) write the same files."""

    def test_headless_capture_equals_the_window_picture(self):
        tmp = d.tmpdir()
        exe, disc = install(tmp, "16:9")
        game = os.path.join(tmp, "game.toml")
        with open(game, "w") as f:
            f.write('[game]\nname = "Circle"\nid = "ABCD-12345"\nexe = "ABCD_123.45"\nload_address = "80010000"\n'
                    'text_size = "1000"\ndisc = "%s"\n[reriduiler]\nseeds = "seeds.txt"\n'
                    '[widescreen]\nnative_wide = true\nfull_2d = true\n' % disc)
        args = ["--no-launcher", "--game", game, "--capture-from", "20", "--capture-to", "24"]
        outs = {}
        for name, extra in (("window", ["--capture-size", "768x432"]), ("headless", ["--headless", "--capture-size",
                                                                                      "768x432"]),
                            ("natural", ["--headless"])):
            out = os.path.join(tmp, name)
            # Both pictures at 1x: the window's OpenGL renderer would otherwise draw at the player's
            # default 4x, finer than the software read-out.
            r = subprocess.run([exe] + args + extra + ["--capture-out", out], cwd=tmp,
                               env=d.env(PSX_INTERNAL_RESOLUTION="1x"),
                               capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=240)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn("wendo widescreen: 16:9", r.stdout)
            outs[name] = out
        names = sorted(os.listdir(outs["window"]))
        self.assertEqual(len(names), 5)
        self.assertEqual(names, sorted(os.listdir(outs["headless"])))
        for name in names:
            a = Image.open(os.path.join(outs["window"], name)).convert("RGB")
            b = Image.open(os.path.join(outs["headless"], name)).convert("RGB")
            self.assertEqual(a.size, (768, 432))
            self.assertIsNone(ImageChops.difference(a, b).getbbox(), name)
            self.assertIsNotNone(mask_bbox(b, RED), name)
            # Without a size the capture keeps the wide surface itself: 320 + 2 x 53 columns.
            n = Image.open(os.path.join(outs["natural"], name)).convert("RGB")
            self.assertEqual(n.size, (426, 240))
            self.assertEqual(mask_bbox(n, RED), (53 - 48, 100, 53 - 16, 140), name)


if __name__ == "__main__":
    unittest.main()
