"""The OpenGL window at 1x shows what the software renderer's window shows: a still guest scene
(tests/guest/sw_sprite_scene.c: sprites, blended rectangles, textured and flat quads in many
colours, held once drawn) in a 960 x 720 window, with smooth scaling on and off. The software
renderer hands SDL its picture at full range and SDL scales it; the OpenGL window must filter the
same full-range picture, so the two windows match pixel for pixel. Only SDL's own last column
and last two rows (its quad's edge) are left out of the smooth comparison.

Filtering the surface's stored 5-bit values and expanding them per window pixel instead moves
about a fifth of the smooth window's pixels by one to seven levels."""
import os
import sys
import time
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

BUILD = os.path.dirname(os.path.dirname(os.path.abspath(d.EXE)))
GUEST = os.path.join(os.environ.get("CVX_GUEST_DIR", os.path.join(BUILD, "tests", "guest")), "sw_sprite_scene.exe")


class WindowFilterMatch(unittest.TestCase):
    def window(self, renderer, smooth):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        with open(os.path.join(tmp, "bin", "settings.toml"), "w") as f:
            f.write("[video]\nantialiasing = %s\n" % ("true" if smooth else "false"))
        disc = d.guest_disc(tmp, GUEST)
        title = "cvx-filter-%d-%s-%d" % (os.getpid(), renderer, smooth)
        p = d.start(exe, ["--no-launcher", "--renderer", renderer, "--disc", disc,
                          "--window-title", title], tmp, PSX_INTERNAL_RESOLUTION="1x")
        try:
            info = d.wait_window(title, p, timeout=90)
            self.assertIsNotNone(info, "no window")
            self.assertEqual((info["width"], info["height"]), (960, 720))
            # The scene is drawn once and held: two looks a second apart agree once it is up.
            shot = os.path.join(tmp, "w.png")
            prev = None
            for _ in range(30):
                time.sleep(1.0)
                d.grab(info["id"], shot)
                img = Image.open(shot).convert("RGB")
                if prev is not None and len(img.getcolors(1 << 20)) > 8 and \
                        ImageChops.difference(img, prev).getbbox() is None:
                    return img
                prev = img
            self.fail("the %s window never held a still picture" % renderer)
        finally:
            d.stop(p)

    def test_gl_window_matches_the_software_window(self):
        for smooth in (True, False):
            with self.subTest(smooth=smooth):
                gl = self.window("opengl", smooth)
                sw = self.window("software", smooth)
                if smooth:
                    # Filtered pixels between the scene's colours: the window is smoothed.
                    self.assertGreater(len(gl.getcolors(1 << 20)), 4 * len(sw.resize((320, 240)).getcolors(1 << 20)))
                    box = (0, 0, 959, 718)
                    gl, sw = gl.crop(box), sw.crop(box)
                diff = ImageChops.difference(gl, sw).convert("L")
                differ = sum(diff.histogram()[1:])
                self.assertEqual(differ, 0, "pixels differing from the software window (max %d)" % diff.getextrema()[1])


if __name__ == "__main__":
    unittest.main()
