"""The rewind browser's thumbnails show the picture the player saw, as a player meets them: gte (an
outside disc that draws each frame into the buffer it shows, clearing it first) runs in a window
with rewind on (an entry every 15 frames), F8 opens the browser and Left walks back through the newest
entries (real keys through xdotool). Each selected entry's thumbnail, read from the X server's
view of the window inside its yellow frame, holds the spinning cube, not the blank cleared field
the game draws over right after each frame boundary."""
import os
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cvx_display as d  # noqa: E402
from debug_client import ask_json, free_port  # noqa: E402

GTE = os.path.join(d.program_folder.workloads_dir(), "gte.iso")
SELECTED = (0xFF, 0xD2, 0x4D)  # the selected thumbnail's frame
ENTRIES = 8


def near(p, q, tol=24):
    return all(abs(a - b) <= tol for a, b in zip(p, q))


def selected_thumbnail(img):
    """The inside of the selected entry's frame (None while there is none)."""
    W, H = img.size
    px = img.load()
    # The title "REWIND" shares the colour at the panel's left; the selected entry sits at 260 of
    # the panel's 640 columns.
    pts = [(x, y) for y in range(H // 2, H, 2) for x in range(W * 3 // 10, W, 2) if near(px[x, y], SELECTED)]
    if len(pts) < 50:
        return None
    x0, x1 = min(p[0] for p in pts), max(p[0] for p in pts)
    y0, y1 = min(p[1] for p in pts), max(p[1] for p in pts)
    inset = 8
    return img.crop((x0 + inset, y0 + inset, x1 - inset, y1 - inset))


def off_background(thumb):
    """Pixels that differ from the thumbnail's most common colour (its background)."""
    colours = thumb.getcolors(thumb.width * thumb.height)
    top = max(colours)[1]
    return sum(n for n, c in colours if not near(c, top, 12))


@unittest.skipUnless(os.path.isfile(GTE), "no outside workloads beside the repository")
class RewindThumbnails(unittest.TestCase):
    def test_newest_thumbnails_show_the_drawn_picture(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        title = "cvx-rewind-thumbs-%d" % os.getpid()
        port = free_port()
        p = d.start(exe, ["--no-launcher", "--renderer", "opengl", "--disc", GTE, "--window-title", title,
                          "--debug-port", str(port)], tmp, PSX_REWIND=1, PSX_REWIND_DEPTH=50, PSX_DEBUG_SERVER=1)
        shot = os.path.join(tmp, "shot.png")
        try:
            info = d.wait_window(title, p, timeout=90)
            self.assertIsNotNone(info, "no window")
            d.wait_debug_server(ask_json, port)

            def cube_shown():
                d.grab(info["id"], shot)
                img = Image.open(shot).convert("RGB")
                return off_background(img.resize((128, 96))) > 200

            self.assertTrue(d.wait_for(cube_shown, timeout=60), "the cube never showed")
            # Every entry the walk reaches was taken with the cube on screen (one every 15 frames).
            self.assertTrue(d.wait_frames(ask_json, port, 15 * ENTRIES + 30), "the game stopped")
            d.key(info, "F8")
            for n in range(ENTRIES):
                if n:
                    d.key(info, "Left")
                time.sleep(0.6)

                def thumb():
                    d.grab(info["id"], shot)
                    return selected_thumbnail(Image.open(shot).convert("RGB"))

                t = d.wait_for(thumb, timeout=15)
                self.assertIsNotNone(t, "the browser shows no selected entry")
                drawn = off_background(t)
                self.assertGreater(drawn, t.width * t.height // 50,
                                   "entry %d back from the newest is a blank field (%d pixels drawn)" % (n, drawn))
        finally:
            d.stop(p)


if __name__ == "__main__":
    unittest.main()
