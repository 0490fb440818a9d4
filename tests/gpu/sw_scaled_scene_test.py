#!/usr/bin/env python3
"""A copy of the real program runs a guest scene of screen clears, sprites and flat rectangles
(blended, modulated, with transparent texels, cut by the drawing area and the screen edge, under
the mask bits), of flat and textured quads drawn as triangles and of textured quads stretched
and mirrored as rectangles, headless at an internal resolution of 4x, with the debug server
listening. Every primitive of the scene lies on whole 1x pixels, so the scaled picture the
server returns must be its 1x picture with each pixel a 4 x 4 block."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

EXE = os.environ["CORVANTIX_EXE"]
SOURCE = os.environ.get("CVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
GUEST = os.environ["CVX_GUEST_DIR"]

sys.path.insert(0, os.path.join(SOURCE, "tests", "debug"))
os.environ.setdefault("CVX_DEMO_ISO", "")  # the debug tests' module names the demo; this test runs its own disc
from debug_program_test import ask_json, free_port  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402


class ScaledSpriteScene(unittest.TestCase):
    def test_default_scale_draws_the_1x_picture_in_blocks(self):
        with tempfile.TemporaryDirectory(dir=program_folder.private_root()) as root:
            subprocess.run(["python3", os.path.join(SOURCE, "tests", "disc", "fixtures", "make_disc.py"),
                            os.path.join(root, "disc"), "--file-from",
                            "ABCD_123.45=" + os.path.join(GUEST, "sw_sprite_scene.exe")],
                           check=True, stdout=subprocess.DEVNULL)
            copy = program_folder.program_copy(root, EXE)
            # Asked for by name, a headless run draws at 4x from its first frame (otherwise it
            # draws at 1x until the first scaled picture is asked for, after this scene was drawn).
            env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="1", PSX_INTERNAL_RESOLUTION="4x")
            port = free_port()
            log = open(os.path.join(root, "out.txt"), "w")
            p = subprocess.Popen([copy, "--no-launcher", "--headless", "--disc", os.path.join(root, "disc", "disc.cue"),
                                  "--debug-port", str(port)], cwd=root, env=env, stdout=log, stderr=subprocess.STDOUT)
            try:
                out = lambda: open(os.path.join(root, "out.txt"), errors="replace").read()  # noqa: E731
                end = time.time() + 60
                while "debug server LISTENING" not in out() and p.poll() is None and time.time() < end:
                    time.sleep(0.05)
                self.assertIn("internal resolution 4x", out())
                # The scene is drawn once in the first frames and then held.
                while True:
                    lo = ask_json(port, {"cmd": "screenshot_file", "id": 1, "path": "lo.png"})
                    self.assertTrue(lo.get("ok"), lo)
                    low = Image.open(os.path.join(root, "debug_dumps", "lo.png")).convert("RGB")
                    if len(set(low.getdata())) > 100 or time.time() > end:
                        break
                    time.sleep(0.2)
                hi = ask_json(port, {"cmd": "screenshot_hires", "id": 2, "path": "hi.png"})
                self.assertEqual(hi.get("scale"), 4, hi)
                high = Image.open(os.path.join(root, "debug_dumps", "hi.png")).convert("RGB")
                # Read again: the 1x picture has not moved since the scaled one was read.
                ask_json(port, {"cmd": "screenshot_file", "id": 3, "path": "lo2.png"})
                again = Image.open(os.path.join(root, "debug_dumps", "lo2.png")).convert("RGB")
            finally:
                p.kill()
                p.wait()
                log.close()
            self.assertEqual(again.tobytes(), low.tobytes())
            self.assertGreater(len(set(low.getdata())), 100, "the scene was drawn")
            # The quads' band (rows 204-235): the raw quad shows its texture's rows of colours
            # (and the background where its texels are transparent), the flat one its colour.
            band = low.crop((0, 204, 32, 236))
            self.assertGreater(len(set(band.getdata())), 6, "the textured quad was drawn")
            self.assertEqual(low.getpixel((0, 196)), low.getpixel((300, 10)), "transparent texel rows keep the clear")
            self.assertEqual(low.getpixel((175, 225)), (0x30 | 0x30 >> 5, 0xA0 | 0xA0 >> 5, 0xF0 | 0xF0 >> 5))
            # The stretched quads: their texture's rows of colours, each texel two pixels wide.
            for top in (100, 136):
                quad = low.crop((236, top, 300, top + 32))
                self.assertGreater(len(set(quad.getdata())), 4, "the stretched quad at row %d was drawn" % top)
            # The 8-bit quads, dimmed to a quarter (5-bit 4 of 16: each channel (4 c) >> 4): rows
            # 2-3 of each take entry 17, whose red 1 comes out black and is drawn, rows 4-5 entry
            # 34, which the third quad takes after its change to white (7, 7, 7 of 31).
            dim = lambda c: tuple((((c >> s) & 31) * 4 >> 4) << 3 | (((c >> s) & 31) * 4 >> 4) >> 2  # noqa: E731
                                  for s in (0, 5, 10))
            entry34 = (31 - 2) | (34 >> 3) << 5 | (2 << 12)
            for x, e34 in ((220, entry34), (254, entry34), (288, 0x7FFF)):
                self.assertEqual(low.getpixel((x + 5, 198)), (0, 0, 0), "entry 17 of the quad at %d" % x)
                self.assertEqual(low.getpixel((x + 5, 200)), dim(e34), "entry 34 of the quad at %d" % x)
            self.assertEqual(high.size, (low.size[0] * 4, low.size[1] * 4))
            want = low.resize(high.size, Image.NEAREST)
            if want.tobytes() != high.tobytes():
                a, b = high.load(), want.load()
                first = next((x, y) for y in range(high.size[1]) for x in range(high.size[0]) if a[x, y] != b[x, y])
                self.fail("pixel %s is %s at 4x, its 1x pixel %s" % (first, a[first], b[first]))


if __name__ == "__main__":
    unittest.main()
