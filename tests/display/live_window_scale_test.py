"""A live internal-resolution change above what the full-VRAM surface can take, in a real window:
with the GPU's size limit at 4096 (PSX_GL_MAX_DIM) the full surface stops at 4x, so the debug
server's video_set to 1920 lines (8x) moves the renderer into the high-resolution window, as a
start at 8x does: the log names 8x, video_info reports the window and its 8x tile, the display
read out at internal resolution has 8x detail, and the window shows detail finer than the 2x it
started at; a change back to 480 lines returns to a full 2x surface and a 2x picture.

The demo runs in a 1280 x 960 window with smooth scaling off, so each 1x pixel is a 4 x 4 block
of the window: at 2x its 2 x 2 blocks are plain, at 8x they are not."""
import os
import sys
import time
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402

GAME_TOML = d.demo_game_toml(1).replace("supersampling = 1\n", "window_width = 1280\nantialiasing = false\n")


def plain_block_share(img, b):
    """The share of the image's aligned b x b blocks whose pixels are all one colour."""
    w, h = (img.size[0] // b) * b, (img.size[1] // b) * b
    img = img.crop((0, 0, w, h))
    # Each block against one of its own pixels (nearest sampling stays inside the block): a plain
    # block differs nowhere.
    one = img.resize((w // b, h // b), Image.NEAREST).resize((w, h), Image.NEAREST)
    diff = ImageChops.difference(img, one).convert("L").point(lambda v: 255 if v else 0)
    marks = diff.reduce(b)  # 0 only where every pixel of the block matched
    return marks.histogram()[0] / float((w // b) * (h // b))


class LiveWindowScale(unittest.TestCase):
    def looks(self, window_id, tmp, tag):
        # Three looks half a second apart: one read-back can catch the window between frames.
        imgs = []
        for k in range(3):
            shot = os.path.join(tmp, "%s%d.png" % (tag, k))
            d.grab(window_id, shot)
            imgs.append(Image.open(shot).convert("RGB"))
            time.sleep(0.5)
        return imgs

    def video_set(self, port, lines, want):
        r = ask(port, {"cmd": "video_set", "id": 2, "internal_resolution": lines})
        self.assertTrue(r["ok"], r)
        self.assertEqual(r["applied_internal_resolution"], lines, r)
        end = time.time() + 60
        info = ask(port, {"cmd": "video_info", "id": 3})
        while time.time() < end and info["effective_scale"] != want:
            time.sleep(0.2)
            info = ask(port, {"cmd": "video_info", "id": 3})
        self.assertEqual(info["effective_scale"], want, info)
        self.assertTrue(d.wait_frames(ask, port, 10), "a few presents at the new scale")
        return ask(port, {"cmd": "video_info", "id": 4})

    def test_live_change_into_the_window_and_back(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        cfg = os.path.join(tmp, "game.toml")
        with open(cfg, "w") as f:
            f.write(GAME_TOML)
        with open(os.path.join(tmp, "bin", "settings.toml"), "w") as f:
            f.write('[video]\ninternal_resolution = "2x"\n')
        port = free_port()
        title = "cvx-livewin-%d" % os.getpid()
        p = d.start(exe, ["--no-launcher", "--renderer", "opengl", "--game", cfg, "--window-title", title,
                          "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1, PSX_GL_MAX_DIM=4096)
        try:
            win = d.wait_window(title, p, timeout=90)
            self.assertIsNotNone(win, "no window")
            d.wait_debug_server(ask, port)
            info = ask(port, {"cmd": "video_info", "id": 1})
            self.assertEqual((info["effective_scale"], info["windowed"], info["gl_max_scale"]), (2, 0, 8), info)
            self.assertTrue(d.wait_frames(ask, port, 10), "a few presents at 2x")
            at2 = self.looks(win["id"], tmp, "a")
            self.assertGreater(max(plain_block_share(i, 2) for i in at2), 0.995, "2x at start")

            info = self.video_set(port, 1920, 8)
            self.assertEqual((info["windowed"], info["hr_scale"], info["fbo_w"]), (1, 1, 1024), info)
            self.assertEqual((info["hires_window_tiles"], info["hires_fbo_h"]), (1, 4096), info)
            self.assertGreaterEqual(info["hires_fbo_w"], 320 * 8, info)
            # The displayed area at internal resolution: 8 x 8 sub-pixels for every 1x pixel, and
            # finer than a 4x picture (whose 2 x 2 blocks would all be plain).
            shares = []
            for k in range(3):
                r = ask(port, {"cmd": "screenshot_hires", "id": 10 + k, "path": "hi%d.png" % k})
                self.assertTrue(r["ok"], r)
                self.assertEqual(r["scale"], 8, r)
                with Image.open(os.path.join(tmp, "debug_dumps", "hi%d.png" % k)) as im:
                    self.assertEqual(im.size, (info["display_w"] * 8, info["display_h"] * 8))
                    shares.append(plain_block_share(im.convert("RGB"), 2))
                time.sleep(0.3)
            self.assertLess(min(shares), 0.999, "8x detail in the read-out")
            at8 = self.looks(win["id"], tmp, "b")
            self.assertLess(min(plain_block_share(i, 2) for i in at8), 0.985, "the window shows more than 2x")
            self.assertGreater(len(at8[0].getcolors(1 << 20)), 8, "a picture, not a blank window")

            info = self.video_set(port, 480, 2)
            self.assertEqual((info["windowed"], info["hr_scale"], info["fbo_w"], info["hires_window_tiles"]),
                             (0, 2, 2048, 0), info)
            back = self.looks(win["id"], tmp, "c")
            self.assertGreater(max(plain_block_share(i, 2) for i in back), 0.995, "2x again")
            self.assertLess(min(plain_block_share(i, 4) for i in back), 0.985, "and not 1x")
        finally:
            out, err = d.stop(p)
        log = out + err
        self.assertIn("corvantix: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture 4096",
                      log)
        self.assertIn("corvantix: internal scale 8x (live)\n", log)
        self.assertIn("corvantix: GL high-resolution window x=[0,320) at 8x", log)
        self.assertIn("corvantix: internal scale 2x (live)\n", log)
        self.assertNotIn("needs a relaunch", log)


if __name__ == "__main__":
    unittest.main()
