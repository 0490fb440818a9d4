"""The software rasteriser and the OpenGL renderer at 1x on an outside 3D disc (gte.iso from
../shared/workloads/, skipped when absent), as the README states them: the program runs the disc
headless with each renderer (--headless draws with the software rasteriser, --headless-opengl on a
hidden OpenGL context) and records the same frames. With dithering = "off" the frames are the
same pixel for pixel; with the player's default dithering the OpenGL frames differ only by the
dither pattern on the shaded, textured model (at most two 5-bit steps a channel, 18 in 8 bits, the background
untouched), and the software frames do not change with the setting (it has no dithering)."""
import os
import subprocess
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WORKLOADS = d.program_folder.workloads_dir()
GTE = os.path.join(WORKLOADS, "gte.iso")
FRAMES = (100, 200)


def capture(mode, settings):
    tmp = d.tmpdir()
    exe = d.program_copy(tmp)
    with open(os.path.join(tmp, "bin", "settings.toml"), "w") as f:
        f.write(settings)
    out = os.path.join(tmp, "cap")
    r = subprocess.run([exe, "--no-launcher", mode, "--disc", GTE, "--capture-out", out, "--capture-to",
                        str(FRAMES[-1])], cwd=tmp, env=d.env(PSX_INTERNAL_RESOLUTION="1x"),
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
    assert r.returncode == 0, "%s: status %d\n%s" % (mode, r.returncode, r.stderr[-2000:])
    expect = "renderer = opengl" if mode == "--headless-opengl" else "renderer backend requested: software"
    assert expect in r.stdout, r.stdout[-2000:]
    return {f: Image.open(os.path.join(out, "frame_%06d.png" % f)).convert("RGB") for f in FRAMES}


@unittest.skipUnless(os.path.isfile(GTE), "no outside workloads beside the repository")
class DitherRenderers(unittest.TestCase):
    def test_renderers_agree_without_dithering_and_differ_only_by_the_pattern_with_it(self):
        off = '[video]\ndithering = "off"\n'
        sw_off, gl_off = capture("--headless", off), capture("--headless-opengl", off)
        sw_on, gl_on = capture("--headless", ""), capture("--headless-opengl", "")
        for f in FRAMES:
            self.assertEqual(sw_off[f].size, (320, 240))
            self.assertIsNone(ImageChops.difference(sw_off[f], gl_off[f]).getbbox(), "frame %d without dithering" % f)
            self.assertIsNone(ImageChops.difference(sw_off[f], sw_on[f]).getbbox(),
                              "frame %d: the software rasteriser has no dithering" % f)
            diff = ImageChops.difference(sw_on[f], gl_on[f])
            changed = [p for p in diff.getdata() if p != (0, 0, 0)]
            self.assertGreater(len(changed), 500, "frame %d: no dither pattern" % f)
            self.assertLessEqual(max(max(p) for p in changed), 18, "frame %d: more than the pattern" % f)
            # Only the model is dithered: the flat background is the same in both.
            bg = Image.new("RGB", sw_on[f].size, sw_on[f].getpixel((0, 0)))
            model = ImageChops.difference(sw_on[f], bg).convert("L").point(lambda v: 255 if v else 0).getbbox()
            box = diff.convert("L").point(lambda v: 255 if v else 0).getbbox()
            self.assertTrue(box[0] >= model[0] and box[1] >= model[1] and box[2] <= model[2] and box[3] <= model[3],
                            "frame %d: dithering %s outside the model %s" % (f, box, model))


if __name__ == "__main__":
    unittest.main()
