"""A capture without --headless runs in a hidden window drawn with OpenGL: no window is mapped,
the frames come from the window's own present step (the swap's read-back) and equal, pixel for
pixel, the headless capture of the same renderer (--headless-opengl), which reads its surface, and the
software renderer's headless capture (--headless): at 1x the two renderers draw the same words."""
import os
import subprocess
import sys
import time
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

ARGS = ["--capture-to", "59", "--capture-size", "640x480"]
IR = {"PSX_INTERNAL_RESOLUTION": "1x"}


class HiddenCapture(unittest.TestCase):
    def test_hidden_window_capture_equals_headless(self):
        tmp = d.tmpdir()
        hl = os.path.join(tmp, "hl")
        win = os.path.join(tmp, "win")
        exe = d.program_copy(tmp)
        r = subprocess.run([exe, "--no-launcher", "--headless-opengl", "--disc", d.DEMO, "--capture-out", hl] + ARGS,
                           env=d.env(**IR), cwd=tmp, capture_output=True, text=True, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("corvantix: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)",
                      r.stdout)
        sw = os.path.join(tmp, "sw")
        r = subprocess.run([exe, "--no-launcher", "--headless", "--disc", d.DEMO, "--capture-out", sw] + ARGS,
                           env=d.env(**IR), cwd=tmp, capture_output=True, text=True, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr)
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--window-title", "cvx-hidden", "--capture-out", win]
                    + ARGS, tmp, **IR)
        mapped = []
        while p.poll() is None:
            info = d.window_info("cvx-hidden")
            if info:
                mapped.append(info["map_state"])
            time.sleep(0.05)
        out, err = p.communicate()
        self.assertEqual(p.returncode, 0, err)
        self.assertNotIn("IsViewable", mapped, "a capture maps no window")
        self.assertIn("present cadence", out, "the window frontend ran (not the headless one)")
        self.assertIn("corvantix: GL GPU pipeline ready (internal scale 1x, ", out)
        names = sorted(os.listdir(win))
        self.assertEqual(len(names), 60)
        self.assertEqual(names, sorted(os.listdir(hl)))
        self.assertEqual(names, sorted(os.listdir(sw)))
        for name in names:
            b = Image.open(os.path.join(win, name)).convert("RGB")
            self.assertEqual(b.size, (640, 480))
            for other in (hl, sw):
                a = Image.open(os.path.join(other, name)).convert("RGB")
                self.assertIsNone(ImageChops.difference(a, b).getbbox(), (other, name))


if __name__ == "__main__":
    unittest.main()
