"""The player's post-effect preset in the real program: with PSX_POST_SHADER naming a one-pass preset
that writes red with blend "replace", the frames the window presents from VRAM come out red, while
the same run without it does not."""
import os
import subprocess
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

ARGS = ["--capture-to", "59", "--capture-size", "640x480"]


class PostShaderWindow(unittest.TestCase):
    def run_capture(self, tmp, name, **extra):
        out = os.path.join(tmp, name)
        p = d.start(d.program_copy(tmp), ["--no-launcher", "--disc", d.DEMO, "--window-title", "cvx-post", "--capture-out", out]
                    + ARGS, tmp, PSX_INTERNAL_RESOLUTION="1x", **extra)
        stdout, err = p.communicate(timeout=240)
        self.assertEqual(p.returncode, 0, err)
        return out, stdout

    def test_red_preset_turns_the_picture_red(self):
        tmp = d.tmpdir()
        with open(os.path.join(tmp, "red.glsl"), "w") as f:
            f.write("void main() { o = vec4(1.0, 0.0, 0.0, 1.0); }\n")
        with open(os.path.join(tmp, "red.pfx"), "w") as f:
            f.write("pfx 1\npass red\nshader red.glsl\nblend replace\n")
        red, stdout = self.run_capture(tmp, "red", PSX_POST_SHADER=os.path.join(tmp, "red.pfx"))
        self.assertIn("corvantix: post shader '%s' (1 passes)" % os.path.join(tmp, "red.pfx"), stdout)
        plain, _ = self.run_capture(tmp, "plain")
        names = sorted(os.listdir(red))
        self.assertEqual(len(names), 60)
        last_red = Image.open(os.path.join(red, names[-1])).convert("RGB")
        last_plain = Image.open(os.path.join(plain, names[-1])).convert("RGB")
        self.assertEqual(last_red.getcolors(), [(640 * 480, (255, 0, 0))])
        self.assertNotEqual(last_plain.getcolors(1), [(640 * 480, (255, 0, 0))])


if __name__ == "__main__":
    unittest.main()
