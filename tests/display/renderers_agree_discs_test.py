"""The OpenGL renderer and the software rasteriser draw the same pictures at 1x with dithering off
on the outside discs that lean on its textured batches (from ../shared/workloads/, each skipped
when absent): balls.iso's 1,500 sprites from a 4-bit page, fpscam.iso's textured floor and debug
text, n00bdemo.iso's 8- and 4-bit pages, semi-transparent and flat-shaded primitives. The program
runs each disc headless with each renderer (--headless draws in software, --headless-opengl on a
hidden OpenGL context) and records the same frames; they must match pixel for pixel."""
import os
import subprocess
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WORKLOADS = d.program_folder.workloads_dir()
# disc, frames recorded
DISCS = (
    ("balls.iso", (150, 300)),
    ("fpscam.iso", (150, 300)),
    ("n00bdemo.iso", (200, 400)),
)


def capture(disc, mode, frames):
    tmp = d.tmpdir()
    exe = d.program_copy(tmp)
    with open(os.path.join(tmp, "bin", "settings.toml"), "w") as f:
        f.write('[video]\ndithering = "off"\n')
    out = os.path.join(tmp, "cap")
    r = subprocess.run([exe, "--no-launcher", mode, "--disc", disc, "--capture-out", out, "--capture-to",
                        str(frames[-1])], cwd=tmp, env=d.env(PSX_INTERNAL_RESOLUTION="1x"),
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
    assert r.returncode == 0, "%s %s: status %d\n%s" % (disc, mode, r.returncode, r.stderr[-2000:])
    expect = "renderer = opengl" if mode == "--headless-opengl" else "renderer backend requested: software"
    assert expect in r.stdout, r.stdout[-2000:]
    return {f: Image.open(os.path.join(out, "frame_%06d.png" % f)).convert("RGB") for f in frames}


class RenderersAgreeOnDiscs(unittest.TestCase):
    def test_opengl_and_software_frames_are_the_same(self):
        ran = 0
        for name, frames in DISCS:
            disc = os.path.join(WORKLOADS, name)
            if not os.path.isfile(disc):
                continue
            ran += 1
            with self.subTest(disc=name):
                sw = capture(disc, "--headless", frames)
                gl = capture(disc, "--headless-opengl", frames)
                for f in frames:
                    self.assertEqual(sw[f].size, gl[f].size, "%s frame %d" % (name, f))
                    # A frame of one colour would agree however the textured batches drew.
                    self.assertGreater(len(sw[f].getcolors(1 << 16) or []), 2, "%s frame %d is blank" % (name, f))
                    box = ImageChops.difference(sw[f], gl[f]).getbbox()
                    self.assertIsNone(box, "%s frame %d differs in %s" % (name, f, box))
        if not ran:
            self.skipTest("no outside workloads beside the repository")


if __name__ == "__main__":
    unittest.main()
