#!/usr/bin/env python3
"""Widescreen on the discs a player has, as the README says to turn it on: a fresh folder with a
copy of the program and the mods folder it ships with, run headless. The README's worked example
(its game.toml for the outside disc fpscam.iso, a 3D floor through the GTE, skipped when
../shared/workloads/ is absent, and its mods/state.toml, read from the README itself) shows a 16:9
picture in the projection mode and a wider view, not the 4:3 picture stretched: every column
outside the middle 4:3 area holds the floor down to the bottom, with no sky wedge, and the
floor's rows differ from a stretch of the 4:3 frame; with an X display the OpenGL renderer's
picture is the software one's. The package's native-wide switch, on by its default, reaches the
layer only where the game.toml gives leave (its margins then hold the game's clear colour on both
renderers, and the OpenGL read-out widens 5-bit colours as every read-out does); a game.toml that
says nothing, or native_wide = false, keeps the projection mode. The demo disc, which draws
without the GTE, says once in the log and on screen that its picture cannot be widened."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from PIL import Image
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402
from debug_client import ask_json, free_port  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]
SOURCE = os.environ.get("CVX_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WORKLOADS = program_folder.workloads_dir()
FPSCAM = os.path.join(WORKLOADS, "fpscam.iso")
NOTICE = "corvantix: widescreen: this disc's picture cannot be widened, so it is shown at 4:3"


def state_toml(aspect, native_wide=None):
    text = ('format_version = 2\n\n[[package]]\nid = "wendo.enhancement.widescreen"\n\n[[feature]]\n'
            'package_id = "wendo.enhancement.widescreen"\nid = "widescreen"\nenabled = true\n'
            '[feature.values]\naspect = "%s"\n' % aspect)
    if native_wide is not None:
        text += "native_wide = %s\n" % ("true" if native_wide else "false")
    return text


def readme_blocks():
    """The README's worked example: its game.toml for fpscam.iso and its widescreen state.toml."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        text = f.read()

    def block_after(marker):
        lines = text[text.index(marker):].split("\n")
        i = next(n for n, l in enumerate(lines) if l.startswith("    "))
        out = []
        for l in lines[i:]:
            if l and not l.startswith("    "):
                break
            out.append(l[4:])
        return "\n".join(out).strip() + "\n"

    return block_after("A worked example for the outside disc"), block_after("## Widescreen")


def readme_game_toml(disc, extra=""):
    """The README's game.toml for a homebrew disc, its values taken from discinfo's boot line."""
    info = subprocess.run([os.path.join(os.path.dirname(EXE), "discinfo"), disc], capture_output=True, text=True,
                          check=True).stdout
    m = re.search(r"boot: (\S+) .*\n\s+pc ([0-9A-F]+) gp [0-9A-F]+ text ([0-9A-F]+)\+([0-9A-F]+)", info)
    assert m, info
    exe, pc, text, size = m.groups()
    return ('[game]\nname = "fpscam"\nid = "psn00b-fpscam"\nexe = "%s"\nload_address = "%s"\nentry_pc = "%s"\n'
            'text_size = "%s"\n\n[widescreen]\ngte_game_mode = true\n%s' % (exe, text, pc, size, extra))


class Run:
    def __init__(self, root, name, disc, state=None, game_toml=None, frame=300, args=()):
        self.folder = os.path.join(root, name)
        os.makedirs(self.folder)
        copy = program_folder.program_copy(self.folder, EXE)
        if state:
            with open(os.path.join(self.folder, "mods", "state.toml"), "w") as f:
                f.write(state)
        if game_toml:
            with open(os.path.join(self.folder, "game.toml"), "w") as f:
                f.write(game_toml)
        shots = os.path.join(self.folder, "shots")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="0")
        env.setdefault("LIBGL_ALWAYS_SOFTWARE", "1")
        r = subprocess.run([copy, "--no-launcher"] + list(args or ["--headless"]) + ["--disc", disc, "--capture-out", shots,
                            "--capture-from", str(frame), "--capture-to", str(frame)], cwd=self.folder, env=env,
                           capture_output=True, text=True, timeout=240, stdin=subprocess.DEVNULL)
        self.status, self.out = r.returncode, r.stdout + r.stderr
        path = os.path.join(shots, "frame_%06d.png" % frame)
        self.picture = Image.open(path).convert("RGB") if os.path.exists(path) else None


def column_floor_share(img, x0, x1):
    """Share of the pixels of columns [x0, x1) in the lower quarter that are the floor's white or grey."""
    w, h = img.size
    hits = total = 0
    for y in range(h * 3 // 4, h, 2):
        for x in range(x0, x1):
            r, g, b = img.getpixel((x, y))
            total += 1
            hits += 1 if (r == g == b and r >= 0x60) else 0
    return hits / total


class WidescreenDiscs(unittest.TestCase):
    def setUp(self):
        self.root = program_folder.private_root("cvx_ws_disc_")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    @unittest.skipUnless(os.path.exists(FPSCAM), "no outside workloads folder beside the repository")
    def test_the_readme_example_shows_a_wider_view(self):
        game, state = readme_blocks()
        # The README's values are the disc's own (discinfo's boot line).
        self.assertEqual(game, readme_game_toml(FPSCAM))
        self.assertIn("native_wide = false\n", state)
        plain = Run(self.root, "plain", FPSCAM, game_toml=game)
        wide = Run(self.root, "wide", FPSCAM, state=state, game_toml=game)
        for r in (plain, wide):
            self.assertEqual(r.status, 0, r.out[-3000:])
            self.assertIsNotNone(r.picture, r.out[-3000:])
        self.assertIn("wendo widescreen: native wide off", wide.out)
        self.assertNotIn(NOTICE, wide.out)
        pw, ph = plain.picture.size
        ww, wh = wide.picture.size
        self.assertEqual(ph, wh)
        self.assertAlmostEqual(ww / wh, 16 / 9, delta=0.02)
        side = (ww - wh * 4 // 3) // 2
        self.assertGreater(side, 10)
        self.assert_side_columns_hold_floor(wide.picture, side)
        # A wider view, not the 4:3 picture stretched: the floor's rows differ from the stretch.
        stretched = plain.picture.resize((ww, wh), Image.NEAREST)
        differ = sum(1 for y in range(wh * 3 // 4, wh, 2) for x in range(0, ww, 2)
                     if wide.picture.getpixel((x, y)) != stretched.getpixel((x, y)))
        self.assertGreater(differ, (wh // 8) * (ww // 2) * 0.2)
        # The OpenGL renderer's picture of the same frame is the software one's, up to the colour
        # expansion of 15-bit pixels.
        if os.environ.get("DISPLAY"):
            gl = Run(self.root, "wide_gl", FPSCAM, state=state, game_toml=game, args=["--headless-opengl"])
            self.assertEqual(gl.status, 0, gl.out[-3000:])
            self.assertEqual(gl.picture.size, wide.picture.size)
            self.assert_side_columns_hold_floor(gl.picture, side)
            off = sum(1 for y in range(0, wh, 2) for x in range(0, ww, 2)
                      if any(abs(a - b) > 6 for a, b in zip(gl.picture.getpixel((x, y)), wide.picture.getpixel((x, y)))))
            self.assertLess(off, (wh // 2) * (ww // 2) * 0.02)

    def assert_side_columns_hold_floor(self, img, side):
        """Every side column's lower quarter is floor: a native-wide picture of a disc that culls
        at its 4:3 edges leaves sky wedges there and, at its outer columns, no floor at all."""
        w, h = img.size
        for x in list(range(0, side, 3)) + list(range(w - side, w, 3)):
            self.assertGreater(column_floor_share(img, x, x + 1), 0.9, (x, side))

    @unittest.skipUnless(os.path.exists(FPSCAM), "no outside workloads folder beside the repository")
    def test_the_native_wide_switch_needs_the_titles_leave(self):
        # Native wide on where the game.toml says native_wide = true: the game's clear (a fill at
        # its display buffer) fills the margins too, on the software renderer and, where an X
        # display is at hand, on the OpenGL one. The switch is on by the package's default: the
        # selection names no value for it.
        allowed = readme_game_toml(FPSCAM, "native_wide = true\n")
        runs = [Run(self.root, "on", FPSCAM, state=state_toml("16:9"), game_toml=allowed)]
        if os.environ.get("DISPLAY"):
            runs.append(Run(self.root, "on_gl", FPSCAM, state=state_toml("16:9", True), game_toml=allowed,
                            args=["--headless-opengl"]))
        for on in runs:
            self.assertEqual(on.status, 0, on.out[-3000:])
            self.assertIn("wendo widescreen: native wide on\n", on.out)
            w, h = on.picture.size
            self.assertAlmostEqual(w / h, 16 / 9, delta=0.02)
            clear = on.picture.getpixel((w // 2, h // 4))
            side = (w - h * 4 // 3) // 2
            for x in list(range(0, side, 7)) + list(range(w - side, w, 7)):
                for y in range(h // 8, h // 2, 17):
                    px = on.picture.getpixel((x, y))
                    self.assertTrue(all(abs(a - b) <= 2 for a, b in zip(px, clear)), (on.folder, x, y, px, clear))
            # Every colour is a 5-bit channel k widened to k * 8 + k / 4, as the window shows it
            # (white is ffffff, not f8f8f8), margins and centre alike.
            widened = lambda v: v == (v & 0xF8) | (v >> 5)
            odd = {c for c in on.picture.getdata() if not all(widened(v) for v in c)}
            self.assertEqual(odd, set(), on.folder)
            self.assertIn((255, 255, 255), set(on.picture.getdata()), on.folder)
        # A game.toml that says nothing of native wide and names no cull sites (the README's), and
        # one that says native_wide = false: the projection mode, and the log says why. One
        # aspect choice (adaptive, which starts at 16:9, or a fixed one) logs one aspect.
        for name, aspect, game, why in (
                ("silent", "adaptive", readme_game_toml(FPSCAM),
                 "the game's game.toml does not allow it: it needs native_wide = true or cull sites"),
                ("off", "16:9", readme_game_toml(FPSCAM, "native_wide = false\n"),
                 "the game's game.toml sets native_wide = false")):
            off = Run(self.root, name, FPSCAM, state=state_toml(aspect, True), game_toml=game, frame=30)
            self.assertEqual(off.status, 0, off.out[-3000:])
            self.assertIn("wendo widescreen: native wide off (%s)\n" % why, off.out)
            self.assertEqual(off.out.count("display aspect"), 1, off.out[-3000:])

    @unittest.skipUnless(os.path.exists(FPSCAM) and os.environ.get("DISPLAY"),
                         "needs the outside workloads folder and an X display")
    def test_the_wide_screenshots_widen_colours_as_the_window_does(self):
        # The debug server's wide screenshots of the OpenGL renderer's native-wide surface show
        # each 5-bit channel k as k * 8 + k / 4, as the window and the capture do.
        folder = os.path.join(self.root, "wide_shots")
        os.makedirs(folder)
        copy = program_folder.program_copy(folder, EXE)
        with open(os.path.join(folder, "mods", "state.toml"), "w") as f:
            f.write(state_toml("16:9", True))
        with open(os.path.join(folder, "game.toml"), "w") as f:
            f.write(readme_game_toml(FPSCAM, "native_wide = true\n"))
        port = free_port()
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="1", LIBGL_ALWAYS_SOFTWARE="1")
        p = subprocess.Popen([copy, "--no-launcher", "--headless-opengl", "--disc", FPSCAM, "--debug-port", str(port)],
                             cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 90
            frame = -1
            while time.time() < deadline and frame < 300:
                try:
                    frame = ask_json(port, {"cmd": "frame", "id": 1}).get("frame", -1)
                except (OSError, ValueError):
                    pass
                time.sleep(0.2)
            self.assertGreaterEqual(frame, 300, "the run reached frame 300")
            for cmd in ("screenshot_wide_hires", "wide_full"):
                reply = ask_json(port, {"cmd": cmd, "id": 2, "path": cmd + ".png"})
                self.assertTrue(reply.get("ok"), reply)
                img = Image.open(os.path.join(folder, "debug_dumps", cmd + ".png")).convert("RGB")
                widened = lambda v: v == (v & 0xF8) | (v >> 5)  # noqa: E731
                odd = {c for c in img.getdata() if not all(widened(v) for v in c)}
                self.assertEqual(odd, set(), cmd)
                self.assertIn((255, 255, 255), set(img.getdata()), cmd)
        finally:
            p.terminate()
            p.wait(timeout=60)

    def test_the_demo_says_once_that_it_cannot_be_widened(self):
        r = Run(self.root, "demo", DEMO, state=state_toml("16:9"), frame=420)
        self.assertEqual(r.status, 0, r.out[-3000:])
        self.assertEqual(r.out.count(NOTICE), 1, r.out[-3000:])
        self.assertEqual(r.out.count("corvantix: osd: Widescreen: this picture cannot be widened; shown at 4:3"), 1)
        plain = Run(self.root, "demo43", DEMO, frame=420)
        self.assertNotIn(NOTICE, plain.out)


if __name__ == "__main__":
    unittest.main()
