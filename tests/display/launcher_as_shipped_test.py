"""The launcher as a player gets it: started from a copy of exactly what the build lays out in
build/src/ and from a `cmake --install` prefix (bin/corvantix, bin/assets, bin/mods/bundled), it
finds its fonts and flag sheet beside the program (its own log names the font files and no
missing flag sheet) and draws the brand mark in its header (the launcher's screenshot holds the
mark's four colours there). A copy with the program alone draws none of it, so the picture check
is not passed by the header's other pixels."""
import os
import subprocess
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cvx_display as d  # noqa: E402

BUILD_TREE = os.path.dirname(os.path.dirname(os.path.abspath(d.EXE)))
# The brand mark's four triangles (the build draws them in assets/img/brand_psx.tga).
BRAND_COLOURS = ((220, 60, 70), (240, 190, 40), (60, 170, 140), (70, 120, 220))
# Where the header draws the mark: the top-left corner of the 1100 x 880 launcher window.
HEADER = (0, 0, 260, 110)


def files_under(folder):
    found = set()
    for top, _, names in os.walk(folder):
        found.update(os.path.relpath(os.path.join(top, n), folder) for n in names)
    return found


def brand_colours_in(path):
    """The brand colours found (within a few steps of each channel) in the header of the shot."""
    im = Image.open(path).convert("RGB").crop(HEADER)
    seen = set(im.getdata())
    return [c for c in BRAND_COLOURS
            if any(all(abs(a - b) <= 6 for a, b in zip(c, px)) for px in seen)]


class LauncherAsShipped(unittest.TestCase):
    def start_launcher(self, exe):
        shot = os.path.join(os.path.dirname(exe), "launcher.png")
        env = d.env_for_launcher(LNG_SCRIPT="wait:20;shot:%s;quit" % shot)
        r = subprocess.run([exe, "--disc", d.DEMO], cwd=os.path.dirname(exe), env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=240)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
        self.assertTrue(os.path.isfile(shot), r.stderr[-3000:])
        return r.stderr, shot

    def check_as_shipped(self, exe):
        err, shot = self.start_launcher(exe)
        fonts = os.path.join(os.path.dirname(exe), "assets", "fonts")
        self.assertIn("[tui] fonts: text %s, japanese %s, symbols %s\n" % (
            os.path.join(fonts, "LatoLatin-Regular.ttf"), os.path.join(fonts, "NotoSansJP-Subset.ttf"),
            os.path.join(fonts, "NotoSansSymbols2-Regular.ttf")), err)
        self.assertNotIn("[tui] no flag sheet", err)
        self.assertIn("flags: bundled sheet\n", err)
        self.assertEqual(brand_colours_in(shot), list(BRAND_COLOURS), "the brand mark in the header")

    def test_a_copy_of_the_build_folder_has_its_fonts_flags_and_brand_mark(self):
        exe = d.program_copy(d.tmpdir("cvx-shipped-build-"))
        self.check_as_shipped(exe)

    def test_an_install_has_its_fonts_flags_and_brand_mark(self):
        prefix = os.path.join(d.tmpdir("cvx-shipped-install-"), "prefix")
        r = subprocess.run(["cmake", "--install", BUILD_TREE, "--prefix", prefix], capture_output=True, text=True,
                           timeout=240)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        bindir = os.path.join(prefix, "bin")
        # The install ships what the build lays out beside the program, nothing less.
        here = os.path.dirname(d.EXE)
        for folder in ("assets", os.path.join("mods", "bundled")):
            self.assertEqual(files_under(os.path.join(bindir, folder)),
                             files_under(os.path.join(here, folder)) - {".made"}, folder)
        self.check_as_shipped(os.path.join(bindir, "corvantix"))

    def test_the_program_alone_draws_without_them(self):
        root = d.tmpdir("cvx-shipped-bare-")
        exe = os.path.join(root, "corvantix")
        with open(d.EXE, "rb") as src, open(exe, "wb") as dst:
            dst.write(src.read())
        os.chmod(exe, 0o755)
        err, shot = self.start_launcher(exe)
        self.assertIn("[tui] fonts: text built-in, japanese none, symbols none\n", err)
        self.assertIn("[tui] no flag sheet at assets/img/flags.png", err)
        self.assertEqual(brand_colours_in(shot), [])


if __name__ == "__main__":
    unittest.main()
