"""The HD texture pack of the modder's guide (docs/modding.md), built as the guide says from its
own manifest block: installed through the launcher's mod screen, it is drawn in a hidden-window
capture and in a capture on a hidden OpenGL context (--headless-opengl), and modplan-dump prints the fingerprint the program printed. A package that leaves the
pack to its default folder resolves the same in both, with the folder as its resource. The
launcher names what a picked folder of either format lacks."""
import os
import re
import shutil
import subprocess
import sys
import unittest
import zipfile

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402
from hd_hashes_pack_test import COLOUR, count_near, demo_texture_crc  # noqa: E402
from mod_guide_test import GUIDE, MODPLAN_DUMP, guide_block  # noqa: E402

FINGERPRINT = re.compile(r"corvantix: applied mod plan ([0-9a-f]{64}): plugins psx.hd-textures\n")


def dump(bindir):
    """modplan-dump beside the program, run as the guide runs it."""
    shutil.copy2(MODPLAN_DUMP, bindir)
    r = subprocess.run([os.path.join(bindir, "modplan-dump"), "--mods-root", os.path.join(bindir, "mods"),
                        "--disc", d.DEMO], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout + r.stderr


class HdPackGuide(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir()

    def launcher(self, exe, script):
        e = d.env(LNG_SCRIPT=script)
        e.pop("PSX_NO_LAUNCHER", None)
        r = subprocess.run([exe, "--disc", d.DEMO], cwd=os.path.dirname(exe), env=e, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=120)
        return r.stdout + r.stderr

    def test_the_guides_pack_installed_from_the_mod_screen_is_drawn_and_dumped_alike(self):
        manifest = guide_block("example manifest: demo-hd-pack")
        with open(GUIDE, encoding="utf-8") as f:
            guide = f.read()
        name = "%08x-00000000.png" % demo_texture_crc()
        self.assertIn("pack/" + name, guide, "the guide names the demo texture's image")

        src = os.path.join(self.tmp, "demo-hd-pack")
        os.makedirs(os.path.join(src, "pack"))
        with open(os.path.join(src, "manifest.toml"), "w", encoding="utf-8") as f:
            f.write(manifest)
        open(os.path.join(src, "pack", "Hashes.ini"), "w").close()
        Image.new("RGB", (128, 128), COLOUR).save(os.path.join(src, "pack", name))
        archive = os.path.join(self.tmp, "demo-hd-pack.dazovo")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for rel in ("manifest.toml", "pack/Hashes.ini", "pack/" + name):
                z.write(os.path.join(src, rel), rel)

        exe = d.program_copy(self.tmp)
        bindir = os.path.dirname(exe)
        out = self.launcher(exe, "wait:3;mod-install:%s;wait:3;quit" % archive)
        self.assertIn("[dbg] mod-install: Package installed.", out)

        frames = os.path.join(self.tmp, "frames")
        r = subprocess.run([exe, "--no-launcher", "--disc", d.DEMO, "--capture-out", frames, "--capture-to", "30",
                            "--capture-every", "30"], cwd=bindir, env=d.env(), stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=180)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out)
        self.assertIn("corvantix: GL GPU pipeline ready", out, "a hidden OpenGL window")
        self.assertGreater(count_near(os.path.join(frames, "frame_000030.png"), COLOUR), 500, out)
        program = FINGERPRINT.search(out)
        self.assertIsNotNone(program, out)
        # Without any window, on a hidden OpenGL context: the frame is what that renderer drew
        # (its scaled surface), not the VRAM words the replacement never reaches.
        hidden_gl = os.path.join(self.tmp, "hidden-gl")
        r = subprocess.run([exe, "--no-launcher", "--headless-opengl", "--disc", d.DEMO, "--capture-out", hidden_gl,
                            "--capture-to", "30", "--capture-every", "30"], cwd=bindir, env=d.env(),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=180)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("hidden OpenGL headless enabled", r.stdout)
        self.assertGreater(count_near(os.path.join(hidden_gl, "frame_000030.png"), COLOUR), 500)

        rc, text = dump(bindir)
        self.assertEqual(rc, 0, text)
        self.assertIn("fingerprint=%s\n" % program.group(1), text)
        self.assertIn("resource:example.demo-hd-pack:hd:pack=%s\n"
                      % os.path.join(bindir, "mods", "installed", "example.demo-hd-pack", "1.0.0", "pack"), text)

    def test_a_pack_left_to_its_default_folder_resolves_alike_in_the_program_and_the_dump(self):
        exe = d.program_copy(self.tmp)
        bindir = os.path.dirname(exe)
        pkg = os.path.join(bindir, "mods", "installed", "hd.default", "1.0.0")
        os.makedirs(pkg)
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write(d.hd_pack_manifest("hd.default", "HD default"))
        r = subprocess.run([exe, "--no-launcher", "--headless", "--disc", d.DEMO, "--capture-out",
                            os.path.join(self.tmp, "f"), "--capture-to", "2"], cwd=bindir, env=d.env(),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out)
        program = FINGERPRINT.search(out)
        self.assertIsNotNone(program, out)
        sums = re.search(r"disc sha256 ([0-9a-f]{64}), stock disc sha256 ([0-9a-f]{64}) \(a \[\[target\]\]'s exe_sha256\)\n",
                         out)
        self.assertIsNotNone(sums, out)

        rc, text = dump(bindir)
        self.assertEqual(rc, 0, text)
        self.assertIn("disc_sha256=%s\nexe_sha256=%s\n" % sums.groups(), text, "the digests the program printed")
        self.assertIn("resource:hd.default:hd:pack=%s\n" % os.path.join(bindir, "mods", "texture-packs", "game"), text)
        self.assertIn("fingerprint=%s\n" % program.group(1), text)

    def test_a_picked_folder_that_does_not_pass_says_what_it_lacks(self):
        exe = d.program_copy(self.tmp)
        bindir = os.path.dirname(exe)
        pkg = os.path.join(bindir, "mods", "installed", "hd.pick", "1.0.0")
        os.makedirs(pkg)
        with open(os.path.join(pkg, "manifest.toml"), "w") as f:
            f.write(d.hd_pack_manifest("hd.pick", "HD pick"))
        folders = os.path.join(self.tmp, "packs")
        ini_only = os.path.join(folders, "ini-only")
        os.makedirs(ini_only)
        open(os.path.join(ini_only, "Hashes.ini"), "w").close()
        unnamed = os.path.join(folders, "my-pack")
        os.makedirs(os.path.join(unnamed, "replacements"))
        declared = os.path.join(folders, "declared")
        os.makedirs(os.path.join(declared, "replacements"))
        with open(os.path.join(declared, "texture-pack.toml"), "w") as f:
            f.write('game_ids = ["game"]\n')
        cases = [
            (ini_only, "Hashes.ini pack holds no replacement image: put numeric PNGs"),
            (unnamed, "Incompatible or unidentified pack: no target for game."),
            # Identified by its game_ids; it only lacks images yet.
            (declared, "No texture pack installed"),
        ]
        script = "wait:3;view:mods;mod-select:0;" + "".join("resource-path:pack:%s;wait:2;" % c[0] for c in cases)
        out = self.launcher(exe, script + "quit")
        said = [l[len("[dbg] resource-path: "):] for l in out.splitlines() if l.startswith("[dbg] resource-path: ")]
        self.assertEqual(len(said), len(cases), out)
        for (folder, want), line in zip(cases, said):
            self.assertIn(want, line, folder)
            self.assertNotIn("verified", line, folder)


if __name__ == "__main__":
    unittest.main()
