"""PGXP depth and 3D bloom reach the picture on the outside 3D discs (../shared/workloads/, skipped
when absent). The program runs as a player starts it, in a hidden OpenGL window at 1x recording its
composed frames (--capture-out), with geometry correction on in settings.toml:

- with the depth buffer on (and PSX_PGXP_DEPTH_NEAR lowered to take every triangle), the debug server's pgxp report counts depth-tested triangles and the frames
  differ from the same frames without the depth buffer, only where the 3D model is;
- a preset of the player's that shows its `depth` input (white where a depth was stored) shows the
  geometry in the window at the default near value, on fpscam's two display buffers side by side
  (drawing the next frame beside the shown one keeps the shown one's depth), and with native wide
  on covers the floor in the margins beside the 4:3 picture as in its middle;
- with bloom on, the textured 3D model glows: the frames differ from the bloom-off ones on the
  model and nowhere on the flat background (only bloom sources are composited)."""
import os
import subprocess
import sys
import time
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "widescreen"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402
import widescreen_disc_program_test as ws_disc  # noqa: E402

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WORKLOADS = d.program_folder.workloads_dir()
GTE = os.path.join(WORKLOADS, "gte.iso")
FPSCAM = os.path.join(WORKLOADS, "fpscam.iso")
FRAMES = (100, 200, 300)
BASE = "[video]\ngeometry_correction = true\n"


def capture(name, disc, settings, **env):
    """Runs the disc to the last frame of FRAMES in a hidden window; the frames as RGB images."""
    tmp = d.tmpdir()
    exe = d.program_copy(tmp)
    with open(os.path.join(tmp, "bin", "settings.toml"), "w") as f:
        f.write(settings)
    out = os.path.join(tmp, "cap")
    r = subprocess.run([exe, "--no-launcher", "--renderer", "opengl", "--disc", disc, "--capture-out", out,
                        "--capture-to", str(FRAMES[-1])], cwd=tmp, env=d.env(PSX_INTERNAL_RESOLUTION="1x", **env),
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
    assert r.returncode == 0, "%s: status %d\n%s" % (name, r.returncode, r.stderr[-2000:])
    return {f: Image.open(os.path.join(out, "frame_%06d.png" % f)).convert("RGB") for f in FRAMES}


def changed(a, b):
    """The pixels two frames differ in, and their bounding box."""
    diff = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v else 0)
    return sum(1 for v in diff.getdata() if v), diff.getbbox()


def model_box(frame):
    """Bounding box of everything that is not the flat background colour of the top-left pixel."""
    bg = Image.new("RGB", frame.size, frame.getpixel((0, 0)))
    return ImageChops.difference(frame, bg).convert("L").point(lambda v: 255 if v > 8 else 0).getbbox()


def floor_kinds(picture, x0, x1):
    """In columns [x0, x1) of the picture's lower half (fpscam's floor): the pixels painted red
    (a depth is stored there) and the floor's own white and grey ones (drawn, but no depth)."""
    w, h = picture.size
    deep = bare = 0
    for y in range(h // 2, h):
        for x in range(x0, x1):
            r, g, b = picture.getpixel((x, y))
            if r > 200 and g < 40 and b < 40:
                deep += 1
            elif r == g == b and r >= 0x60:
                bare += 1
    return deep, bare


def inside(box, outer, slack=4):
    return (box[0] >= outer[0] - slack and box[1] >= outer[1] - slack and box[2] <= outer[2] + slack and
            box[3] <= outer[3] + slack)


@unittest.skipUnless(os.path.isfile(GTE) and os.path.isfile(FPSCAM), "no outside workloads beside the repository")
class PgxpDepthAndBloom(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.plain = capture("plain", GTE, BASE)

    def test_depth_buffer_counts_triangles_and_changes_the_model(self):
        # The debug server's report on a real window: nothing without the depth buffer, triangles with it.
        for depth in (0, 1):
            tmp = d.tmpdir()
            exe = d.program_copy(tmp)
            with open(os.path.join(tmp, "bin", "settings.toml"), "w") as f:
                f.write(BASE + "pgxp_depth_buffer = %s\n" % ("true" if depth else "false"))
            port = free_port()
            title = "cvx-pgxp-depth-%d-%d" % (os.getpid(), depth)
            p = d.start(exe, ["--no-launcher", "--renderer", "opengl", "--disc", FPSCAM, "--window-title", title,
                              "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1, PSX_INTERNAL_RESOLUTION="1x",
                        PSX_PGXP_DEPTH_NEAR="1")
            try:
                self.assertIsNotNone(d.wait_window(title, p, timeout=90), "no window")
                d.wait_debug_server(ask, port)
                if depth:
                    r = d.wait_for(lambda: (lambda r: r if r["depth_tris"] > 1000 else None)(
                        ask(port, {"cmd": "pgxp", "id": 1})), 60)
                    self.assertIsNotNone(r, "no depth-tested triangles")
                    self.assertEqual(r["depth_buffer"], 1, r)
                    self.assertGreater(r["depth_clears"], 0, r)
                else:
                    r = ask(port, {"cmd": "pgxp", "id": 1})
                    self.assertEqual(r["depth_tris"], 0, r)
            finally:
                d.stop(p)
        # The picture: the same frames with and without the depth buffer differ on the model only.
        deep = capture("depth", GTE, BASE + "pgxp_depth_buffer = true\n", PSX_PGXP_DEPTH_NEAR="1")
        total = 0
        for f in FRAMES:
            n, box = changed(self.plain[f], deep[f])
            total += n
            if n:
                self.assertTrue(inside(box, model_box(self.plain[f])), "frame %d: %s outside the model" % (f, box))
        self.assertGreater(total, 200, "the depth buffer changed nothing")

    def test_depth_preset_shows_the_geometry_in_the_window(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        with open(os.path.join(tmp, "depth.glsl"), "w") as f:
            f.write("void main() { o = vec4(vec3(texture(u_d, v_uv).r > 0.0 ? 1.0 : 0.0), 1.0); }\n")
        preset = os.path.join(tmp, "depth.pfx")
        with open(preset, "w") as f:
            f.write("pfx 1\npass d\nshader depth.glsl\ninput u_d depth\nblend replace\n")
        with open(os.path.join(tmp, "bin", "settings.toml"), "w") as f:
            f.write(BASE + "pgxp_depth_buffer = true\npost_shader = \"%s\"\n" % preset)
        port = free_port()
        title = "cvx-pgxp-depth-preset-%d" % os.getpid()
        p = d.start(exe, ["--no-launcher", "--renderer", "opengl", "--disc", FPSCAM, "--window-title", title,
                          "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1, PSX_INTERNAL_RESOLUTION="1x")
        try:
            info = d.wait_window(title, p, timeout=90)
            self.assertIsNotNone(info, "no window")
            d.wait_debug_server(ask, port)
            self.assertIsNotNone(d.wait_frames(ask, port, 90), "the game does not run")
            shot = os.path.join(tmp, "shot.png")
            d.grab(info["id"], shot)
            grey = Image.open(shot).convert("L")
            lit = sum(1 for v in grey.getdata() if v > 128)
            total = grey.size[0] * grey.size[1]
            # fpscam's floor and walls fill about a third of the picture; the sky stays black.
            self.assertGreater(lit, total // 10, "no depth in the window: %d of %d pixels" % (lit, total))
            self.assertLess(lit, total * 9 // 10, "depth everywhere: %d of %d pixels" % (lit, total))
        finally:
            d.stop(p)

    def test_depth_preset_covers_the_native_wide_margins(self):
        # Native wide on fpscam (its game.toml gives leave, the widescreen package selected at
        # 16:9) in a 1280x720 window: the floor is drawn into the margins beside the 4:3 picture
        # (160 columns each side). A preset paints red wherever its `depth` input holds a depth
        # and shows the picture elsewhere: in the margins as in the middle, the floor is red and
        # none of its white and grey squares shows through. The wide surfaces keep their own
        # depth, cleared with the scaled surface's every frame.
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        bindir = os.path.dirname(exe)
        with open(os.path.join(tmp, "depth.glsl"), "w") as f:
            f.write("void main() { o = texture(u_d, v_uv).r > 0.0 ? vec4(1.0, 0.0, 0.0, 1.0) : "
                    "texture(u_s, v_uv); }\n")
        preset = os.path.join(tmp, "depth.pfx")
        with open(preset, "w") as f:
            f.write("pfx 1\npass d\nshader depth.glsl\ninput u_d depth\ninput u_s source\nblend replace\n")
        with open(os.path.join(bindir, "settings.toml"), "w") as f:
            f.write(BASE + "window_width = 1280\npgxp_depth_buffer = true\npost_shader = \"%s\"\n" % preset)
        with open(os.path.join(bindir, "game.toml"), "w") as f:
            f.write(ws_disc.readme_game_toml(FPSCAM, "native_wide = true\n"))
        with open(os.path.join(bindir, "mods", "state.toml"), "w") as f:
            f.write(ws_disc.state_toml("16:9", True))
        # The wide redraws (and their depth clears) go through the queue by default, or are
        # drawn at once without it; the render thread replays the same.
        for scale, queue, thread in (("1x", "1", "0"), ("2x", "1", "0"), ("2x", "0", "0"), ("2x", "1", "1")):
            with self.subTest(scale=scale, queue=queue, render_thread=thread):
                port = free_port()
                title = "cvx-pgxp-depth-wide-%s-%s-%s-%d" % (scale, queue, thread, os.getpid())
                p = d.start(exe, ["--no-launcher", "--renderer", "opengl", "--disc", FPSCAM, "--window-title", title,
                                  "--debug-port", str(port)], bindir, PSX_DEBUG_SERVER=1,
                            PSX_INTERNAL_RESOLUTION=scale, PSX_GL_WIDE_QUEUE=queue, PSX_RENDER_THREAD=thread)
                try:
                    info = d.wait_window(title, p, timeout=90)
                    self.assertIsNotNone(info, "no window")
                    d.wait_debug_server(ask, port)
                    self.assertIsNotNone(d.wait_frames(ask, port, 90), "the game does not run")
                    self.assertEqual(ask(port, {"cmd": "ws_nw", "id": 2})["native_wide"], 1)
                    shot = os.path.join(tmp, "wide-%s-%s-%s.png" % (scale, queue, thread))
                    picture = None
                    for _ in range(20):
                        d.grab(info["id"], shot)
                        picture = Image.open(shot).convert("RGB")
                        if picture.size == (1280, 720) and floor_kinds(picture, 480, 800)[0] > 1000:
                            break
                        time.sleep(0.5)
                    self.assertEqual(picture.size, (1280, 720))
                    for x0, x1 in ((0, 160), (480, 800), (1120, 1280)):
                        deep, bare = floor_kinds(picture, x0, x1)
                        self.assertGreater(deep, 1000, "columns %d-%d: no floor with depth" % (x0, x1))
                        self.assertLess(bare, deep // 50, "columns %d-%d: %d floor pixels without depth, %d with" %
                                        (x0, x1, bare, deep))
                finally:
                    d.stop(p)

    def test_bloom_lights_the_3d_model_only(self):
        bloom = capture("bloom", GTE, BASE + "bloom = 2\n")
        for f in FRAMES:
            n, box = changed(self.plain[f], bloom[f])
            model = model_box(self.plain[f])
            self.assertGreater(n, 2000, "frame %d: bloom changed %d pixels" % (f, n))
            self.assertTrue(inside(box, model), "frame %d: glow %s outside the model %s" % (f, box, model))
            # The glow brightens: the model's summed brightness goes up.
            crop = lambda im: sum(sum(p) for p in im.crop(model).getdata())
            self.assertGreater(crop(bloom[f]), crop(self.plain[f]))


if __name__ == "__main__":
    unittest.main()
