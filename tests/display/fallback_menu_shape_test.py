"""The fallback menu (the in-game menu drawn without the overlay) keeps the display's 4:3 shape in a
wide window on both renderers: the program runs as a player starts it with PSX_OVERLAY=0, its
window is made 1400x700 (xdotool), F10 opens the menu, and the X server's view of the window shows
the menu's opaque image as a centred 4:3 box with the picture's bars beside it, not stretched
over the whole width."""
import os
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

MENU_CORNER = (7, 10, 13)  # the menu image's background at its top-left corner


def near(px, want, tol=2):
    return all(abs(a - b) <= tol for a, b in zip(px, want))


def menu_box(img):
    """Left and right edge of the menu's background along its top row, and the height of the
    menu's background along the column just inside its left edge (None when no such row)."""
    W, H = img.size
    row = 2
    xs = [x for x in range(W) if near(img.getpixel((x, row)), MENU_CORNER)]
    if not xs:
        return None
    left, right = xs[0], xs[-1] + 1
    ys = [y for y in range(H) if near(img.getpixel((left + 1, y)), MENU_CORNER)]
    return left, right, ys[-1] + 1 - ys[0]


class FallbackMenuShape(unittest.TestCase):
    def test_menu_keeps_four_to_three_in_a_wide_window(self):
        for renderer in ("opengl", "software"):
            with self.subTest(renderer=renderer):
                tmp = d.tmpdir()
                exe = d.program_copy(tmp)
                title = "cvx-menu-shape-%s-%d" % (renderer, os.getpid())
                p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", renderer, "--window-title", title],
                            tmp, PSX_OVERLAY="0")
                try:
                    info = d.wait_window(title, p)
                    self.assertIsNotNone(info, "window did not open")
                    subprocess.run(["xdotool", "windowsize", "--sync", info["id"], "1400", "700"], check=True,
                                   timeout=30)
                    self.assertTrue(d.wait_for(lambda: (lambda i: i and int(i["width"]) == 1400)(
                        d.window_info(title))), "the window was not resized")
                    time.sleep(0.5)
                    d.key(info, "F10")
                    path = os.path.join(tmp, "menu.png")

                    def box():
                        d.grab(info["id"], path)
                        return menu_box(Image.open(path).convert("RGB"))

                    b = d.wait_for(box)
                    self.assertIsNotNone(b, "F10 opened no menu")
                    left, right, height = box()
                    width = right - left
                    # 700 rows give a 933-column 4:3 box, centred in 1400 columns.
                    self.assertLessEqual(abs(width * 3 - height * 4), 12, "menu %dx%d is not 4:3" % (width, height))
                    self.assertLessEqual(abs(left - (1400 - width) // 2), 2, "menu at %d..%d" % (left, right))
                    self.assertGreater(left, 200, "menu stretched over the window: %d..%d" % (left, right))
                finally:
                    d.stop(p)


if __name__ == "__main__":
    unittest.main()
