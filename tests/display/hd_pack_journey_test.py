"""An HD texture pack made the way the README tells a player: a package whose feature runs the
built-in psx.hd-textures plugin, its pack folder under mods/texture-packs/, a config.yaml that
asks for 15-bit texture dumps, one run that dumps the demo's texture, a recoloured copy of the
dump under replacements/, and runs of the real program with the OpenGL renderer in a hidden
window (a capture without --headless). The replacement is drawn; a corrupt replacement is named
in the log with its reason and the original texture is drawn."""
import os
import subprocess
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

MANIFEST = d.hd_pack_manifest("hd.journey", "HD journey", """
[[option]]
feature = "hd"
id = "dump"
label = "Dump textures"
type = "boolean"
default = true
""")
COLOUR = (20, 40, 230)


def count_near(path, colour, tol=12):
    with Image.open(path) as img:
        img = img.convert("RGB")
    return sum(1 for p in img.getdata() if all(abs(p[i] - colour[i]) <= tol for i in range(3)))


class HdPackJourney(unittest.TestCase):
    def run_capture(self, exe, frames):
        r = subprocess.run([exe, "--no-launcher", "--disc", d.DEMO, "--capture-out", frames, "--capture-to", "30",
                            "--capture-every", "10"], cwd=os.path.dirname(exe), env=d.env(), stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=180)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out)
        self.assertIn("corvantix: GL GPU pipeline ready", out, "drawn by the OpenGL renderer")
        return out

    def test_dumped_texture_replaced_and_a_corrupt_replacement_named(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        bindir = os.path.dirname(exe)
        pkg = os.path.join(bindir, "mods", "installed", "hd.journey", "1.0.0")
        os.makedirs(pkg)
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write(MANIFEST)
        # Without a game configuration the game folder is "game"; the first start makes it with
        # its replacements/ and dumps/ folders.
        pack = os.path.join(bindir, "mods", "texture-packs", "game")
        os.makedirs(pack)
        with open(os.path.join(pack, "config.yaml"), "w") as f:
            f.write("DumpC16Textures: true\n")

        out = self.run_capture(exe, os.path.join(tmp, "dump"))
        self.assertIn("corvantix: HD textures: %s (replacements on, dumping on)" % pack, out)
        dumps = sorted(os.listdir(os.path.join(pack, "dumps")))
        self.assertEqual(len(dumps), 1, dumps)
        name = dumps[0]
        self.assertTrue(name.startswith("texupload-C16-") and name.endswith(".png"), name)
        with Image.open(os.path.join(pack, "dumps", name)) as dumped:
            w, h = dumped.size
        # The stock picture holds hardly any of the replacement's colour (a few edge pixels of the
        # shaded triangle come near it at the player's default internal scale).
        stock = count_near(os.path.join(tmp, "dump", "frame_000030.png"), COLOUR)
        self.assertLess(stock, 200)

        replacement = os.path.join(pack, "replacements", name)
        Image.new("RGB", (2 * w, 2 * h), COLOUR).save(replacement)
        out = self.run_capture(exe, os.path.join(tmp, "hd"))
        self.assertIn("1 replacements", out)
        drawn = count_near(os.path.join(tmp, "hd", "frame_000030.png"), COLOUR)
        self.assertGreater(drawn, stock + 20000, "the replacement covers the textured quad")

        with open(replacement, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\nnot an image")
        out = self.run_capture(exe, os.path.join(tmp, "corrupt"))
        self.assertIn("corvantix: texture pack: cannot decode replacement %s: " % replacement, out)
        self.assertIn("the original texture is drawn", out)
        with open(os.path.join(tmp, "dump", "frame_000030.png"), "rb") as a, \
                open(os.path.join(tmp, "corrupt", "frame_000030.png"), "rb") as b:
            self.assertEqual(a.read(), b.read(), "the original texture, as before any replacement")

        # A finished pack the player picks elsewhere is validated before the start: the same
        # corrupt image refuses it, naming the file; repaired, the pack is drawn.
        picked = os.path.join(tmp, "packs", "game")
        os.makedirs(os.path.join(picked, "replacements"))
        os.rename(replacement, os.path.join(picked, "replacements", name))
        with open(os.path.join(bindir, "mods", "state.toml"), "w") as f:
            f.write('format_version = 2\n\n[[feature]]\npackage_id = "hd.journey"\nid = "hd"\nenabled = true\n\n'
                    '[feature.resources]\npack = "%s"\n' % picked)
        r = subprocess.run([exe, "--no-launcher", "--disc", d.DEMO, "--capture-out", os.path.join(tmp, "refused"),
                            "--capture-to", "10"], cwd=bindir, env=d.env(), stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=180)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("cannot launch with selected mods: Not installed - Invalid image %s: " % name, r.stderr)
        Image.new("RGB", (2 * w, 2 * h), COLOUR).save(os.path.join(picked, "replacements", name))
        out = self.run_capture(exe, os.path.join(tmp, "picked"))
        self.assertIn("corvantix: HD textures: %s (replacements on, dumping on)" % picked, out)
        self.assertGreater(count_near(os.path.join(tmp, "picked", "frame_000030.png"), COLOUR), stock + 20000)


if __name__ == "__main__":
    unittest.main()
