"""The internal resolution a player chooses takes effect when the game starts: through the
environment, through settings.toml, and by the player's default (4x). The demo disc runs in a
1280 x 960 window with smooth scaling off, so the picture of a run at scale N is drawn with
every rendered pixel a (4/N) x (4/N) block of the window: the pipeline line names the scale and
the window's own screenshot has exactly that much detail (blocks of 4/N pixels are plain, blocks
twice that size are not all plain)."""
import os
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

GAME_TOML = d.demo_game_toml(1).replace("supersampling = 1\n", "window_width = 1280\nantialiasing = false\n")


def plain_block_share(img, b):
    """The share of the window's aligned b x b blocks whose pixels are all one colour."""
    px = img.load()
    w, h = img.size
    plain = total = 0
    for by in range(0, h - b + 1, b):
        for bx in range(0, w - b + 1, b):
            first = px[bx, by]
            total += 1
            if all(px[bx + i, by + j] == first for j in range(b) for i in range(b)):
                plain += 1
    return plain / total if total else 0.0


class InternalScaleAtStart(unittest.TestCase):
    def run_demo(self, title, settings=None, **env):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        cfg = os.path.join(tmp, "game.toml")
        with open(cfg, "w") as f:
            f.write(GAME_TOML)
        if settings is not None:
            with open(os.path.join(tmp, "bin", "settings.toml"), "w") as f:
                f.write(settings)
        p = d.start(exe, ["--no-launcher", "--renderer", "opengl", "--game", cfg, "--window-title", title], tmp,
                    **env)
        shots = []
        try:
            info = d.wait_window(title, p, timeout=60)
            self.assertIsNotNone(info, "no window")
            time.sleep(4.0)  # the demo draws its scene from the first frames on
            # Three looks half a second apart: on a loaded machine one read-back can catch the
            # window between two frames (a torn row breaks the blocks it crosses).
            for k in range(3):
                shot = os.path.join(tmp, "shot%d.png" % k)
                d.grab(info["id"], shot)
                shots.append(shot)
                time.sleep(0.5)
        finally:
            out, err = d.stop(p)
        return out + err, [Image.open(shot).convert("RGB") for shot in shots]

    def test_each_way_of_choosing_names_and_draws_its_scale(self):
        cases = [
            ("env 1x", 1, None, {"PSX_INTERNAL_RESOLUTION": "1x"}),
            ("env 2x", 2, None, {"PSX_INTERNAL_RESOLUTION": "2x"}),
            ("env 4x", 4, None, {"PSX_INTERNAL_RESOLUTION": "4x"}),
            ("settings 2x", 2, '[video]\ninternal_resolution = "2x"\n', {}),
            ("settings 4x", 4, '[video]\ninternal_resolution = "4x"\n', {}),
            # The environment beats the player's file.
            ("env over settings", 2, '[video]\ninternal_resolution = "4x"\n', {"PSX_INTERNAL_RESOLUTION": "2x"}),
            ("player default", 4, None, {}),
        ]
        for name, scale, settings, env in cases:
            with self.subTest(name):
                out, imgs = self.run_demo("cvx-scale-%d-%s" % (os.getpid(), name.replace(" ", "-")), settings, **env)
                self.assertIn("corvantix: GL GPU pipeline ready (internal scale %dx," % scale, out)
                self.assertEqual(imgs[0].size, (1280, 960))
                block = 4 // scale
                self.assertGreater(max(plain_block_share(img, block) for img in imgs), 0.995,
                                   "each rendered pixel is one block")
                # A picture drawn one scale lower would have these blocks plain too (share 1.0);
                # shading and edges at this scale leave a few percent of them mixed.
                self.assertLess(min(plain_block_share(img, block * 2) for img in imgs), 0.985,
                                "finer detail than the next scale down")


if __name__ == "__main__":
    unittest.main()
