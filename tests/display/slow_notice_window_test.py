"""A machine that cannot keep the game at full speed says so once, with the setting that helps: the
demo in a window at 4x with a test load that makes every present take far longer than a frame
(PSX_DYNRES_TEST_LOAD) runs well below the console's rate; the on-screen display is given the
notice naming the internal resolution (and automatic resolution, which is off), its box shows
in the window, and it is given only once however long the run stays slow."""
import os
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

NOTICE = ("corvantix: osd: Below full speed: lower Display > Internal resolution, or turn on Automatic "
          "resolution")
BOX = (0x20, 0x20, 0x20)


class SlowNoticeWindow(unittest.TestCase):
    def test_slow_run_is_told_once(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        title = "cvx-slow-%d" % os.getpid()
        log = os.path.join(tmp, "out.txt")
        with open(log, "w") as out:
            p = subprocess.Popen([exe, "--no-launcher", "--renderer", "opengl", "--disc", d.DEMO, "--window-title",
                                  title], cwd=tmp, env=d.env(PSX_INTERNAL_RESOLUTION="4x",
                                                             PSX_DYNRES_TEST_LOAD="4000",
                                                             PSX_SLOW_NOTICE="1"),
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        try:
            win = d.wait_window(title, p, timeout=90)
            self.assertIsNotNone(win, "no window")
            text = lambda: open(log).read()
            self.assertTrue(d.wait_for(lambda: NOTICE in text(), 60), text()[-3000:])
            shot = os.path.join(tmp, "shot.png")

            def box_pixels():
                # The window shows the message at its next present, a slow one here.
                d.grab(win["id"], shot)
                img = Image.open(shot).convert("RGB")
                px = img.load()
                n = sum(1 for y in range(min(img.size[1], 160)) for x in range(img.size[0]) if px[x, y] == BOX)
                return n if n > 2000 else None

            self.assertIsNotNone(d.wait_for(box_pixels, 5, step=0.3), "no message box in the window")
            # Slow on: a few more measuring windows go by without a second notice.
            time.sleep(10)
        finally:
            d.stop(p)
        self.assertEqual(open(log).read().count(NOTICE), 1)


if __name__ == "__main__":
    unittest.main()
