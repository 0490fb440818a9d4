"""PGXP on the OpenGL renderer with sub-pixel geometry, in a real window at 4x: the guest
(tests/guest/pgxp_scene.c) projects thin wedges with the GTE to quarter-pixel screen positions
and sends them by DMA as games do. The display read out at internal resolution (the debug
server's screenshot_hires) is compared by coverage (triangle or background):
- with geometry correction on (settings.toml) OpenGL draws the wedges differently from off;
- the software renderer with geometry correction on draws them at the same precise positions:
  where the two renderers differ it is only along edges (within one pixel of the software
  picture's edges; their rasterisation rules differ there with or without PGXP), while OpenGL
  without PGXP differs from it well inside the wedges too;
- both renderers move most of the same pixels when PGXP is switched on."""
import os
import subprocess
import sys
import unittest

from PIL import Image, ImageChops, ImageFilter

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402

BUILD = os.path.dirname(os.path.dirname(os.path.abspath(d.EXE)))
GUEST = os.path.join(BUILD, "tests", "guest", "pgxp_scene.exe")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def coverage(im):
    """255 where a wedge is drawn, 0 on the background (the colour at the corner)."""
    bg = Image.new("RGB", im.size, im.getpixel((2, 2)))
    return ImageChops.difference(im, bg).convert("L").point(lambda v: 255 if v else 0)


def count(mask):
    return mask.histogram()[255]


def differ_off_edges(a, b):
    """Pixels where coverages a and b differ that are more than one pixel from an edge of b."""
    band = ImageChops.difference(b.filter(ImageFilter.MaxFilter(3)), b.filter(ImageFilter.MinFilter(3)))
    return count(ImageChops.multiply(ImageChops.difference(a, b), ImageChops.invert(band)))


class PgxpSubpixelWindow(unittest.TestCase):
    def picture(self, renderer, pgxp):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        with open(os.path.join(tmp, "bin", "settings.toml"), "w") as f:
            f.write("[video]\ngeometry_correction = %s\n" % ("true" if pgxp else "false"))
        disc = os.path.join(tmp, "disc")
        subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "disc", "fixtures", "make_disc.py"), disc,
                        "--file-from", "ABCD_123.45=" + GUEST], check=True, capture_output=True)
        port = free_port()
        title = "cvx-pgxpsub-%d-%s-%d" % (os.getpid(), renderer, pgxp)
        p = d.start(exe, ["--no-launcher", "--renderer", renderer, "--disc", os.path.join(disc, "disc.cue"),
                          "--window-title", title, "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1,
                    PSX_INTERNAL_RESOLUTION="4x")
        try:
            self.assertIsNotNone(d.wait_window(title, p, timeout=90), "no window")
            d.wait_debug_server(ask, port)
            self.assertEqual(ask(port, {"cmd": "pgxp", "id": 1})["enabled"], 1 if pgxp else 0)
            self.assertTrue(d.wait_frames(ask, port, 30), "the wedges are drawn")
            r = ask(port, {"cmd": "screenshot_hires", "id": 2, "path": "hi.png"})
            self.assertTrue(r["ok"], r)
            self.assertEqual((r["scale"], r["width"], r["height"]), (4, 1280, 960), r)
            with Image.open(os.path.join(tmp, "debug_dumps", "hi.png")) as im:
                return coverage(im.convert("RGB"))
        finally:
            d.stop(p)

    def test_sub_pixel_vertices_reach_the_gl_picture(self):
        gl_on = self.picture("opengl", True)
        gl_off = self.picture("opengl", False)
        sw_on = self.picture("software", True)
        sw_off = self.picture("software", False)
        self.assertGreater(count(gl_on), 1280 * 960 // 4, "the wedges are drawn")
        moved_gl = ImageChops.difference(gl_on, gl_off)
        moved_sw = ImageChops.difference(sw_on, sw_off)
        self.assertGreater(count(moved_gl), 5000, "PGXP moves the wedges' edges")
        self.assertEqual(differ_off_edges(gl_on, sw_on), 0, "OpenGL and software PGXP agree up to edge pixels")
        self.assertGreater(differ_off_edges(gl_off, sw_on), 500, "without PGXP the edges are elsewhere")
        same = count(ImageChops.multiply(moved_gl, moved_sw))
        either = count(ImageChops.lighter(moved_gl, moved_sw))
        self.assertGreater(same / float(either), 0.7, "both renderers move the same pixels")


if __name__ == "__main__":
    unittest.main()
