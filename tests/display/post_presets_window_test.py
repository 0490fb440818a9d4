"""The post-effect presets that ship in presets/post/, as a player uses them: settings.toml's
[video] post_shader names the file, and the program (a hidden OpenGL window recording its composed
frames) loads it, says so, and draws exactly what the built-in setting it copies draws: fxaa.pfx
and fxaa_hq.pfx as antialiasing_mode "fxaa" and "fxaa_hq" on the demo, and bloom.pfx as
bloom = 1 on the outside 3D disc gte.iso with geometry correction (skipped when
../shared/workloads/ is absent), each visibly different from the picture without effects."""
import os
import subprocess
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PRESETS = os.path.join(SOURCE, "presets", "post")
WORKLOADS = d.program_folder.workloads_dir()
GTE = os.path.join(WORKLOADS, "gte.iso")
FRAME = 90


def capture(disc, settings):
    """The frame FRAME of a hidden-window run and the run's standard output."""
    tmp = d.tmpdir()
    exe = d.program_copy(tmp)
    with open(os.path.join(tmp, "bin", "settings.toml"), "w") as f:
        f.write("[video]\n" + settings)
    out = os.path.join(tmp, "cap")
    r = subprocess.run([exe, "--no-launcher", "--disc", disc, "--capture-out", out, "--capture-to", str(FRAME)],
                       cwd=tmp, env=d.env(PSX_INTERNAL_RESOLUTION="1x"), stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, timeout=240)
    assert r.returncode == 0, r.stderr[-2000:]
    return Image.open(os.path.join(out, "frame_%06d.png" % FRAME)).convert("RGB"), r.stdout


class PostPresets(unittest.TestCase):
    def check(self, disc, base, preset, passes, builtin):
        path = os.path.join(PRESETS, preset)
        self.assertTrue(os.path.isfile(path), path)
        plain, _ = capture(disc, base)
        shipped, log = capture(disc, base + 'post_shader = "%s"\n' % path)
        self.assertIn("corvantix: post shader '%s' (%s)" % (path, passes), log)
        same, _ = capture(disc, base + builtin)
        self.assertIsNotNone(ImageChops.difference(plain, shipped).getbbox(), "%s changed nothing" % preset)
        self.assertIsNone(ImageChops.difference(same, shipped).getbbox(),
                          "%s draws otherwise than the built-in setting" % preset)

    def test_fxaa_presets_draw_as_the_antialiasing_setting(self):
        for preset, mode in (("fxaa.pfx", "fxaa"), ("fxaa_hq.pfx", "fxaa_hq")):
            with self.subTest(preset):
                self.check(d.DEMO, "", preset, "1 passes", 'antialiasing_mode = "%s"\n' % mode)

    @unittest.skipUnless(os.path.isfile(GTE), "no outside workloads beside the repository")
    def test_bloom_preset_draws_as_the_bloom_setting(self):
        self.check(GTE, "geometry_correction = true\n", "bloom.pfx", "8 passes, mask", "bloom = 1\n")


if __name__ == "__main__":
    unittest.main()
