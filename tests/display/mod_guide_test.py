"""The modder's guide (docs/modding.md) followed as written: its example manifest is taken out of
the guide's own text, checked against the shipped copy and the demo's linked program, zipped and
installed by the launcher's installer, and the demo then shows the green sky; the guide's
state.toml example turns it red; modplan-dump measures the disc as the guide says."""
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

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
GUIDE = os.path.join(ROOT, "docs", "modding.md")
SHIPPED = os.path.join(ROOT, "docs", "examples", "demo-green-sky", "manifest.toml")
DEMO_ELF = os.path.join(os.path.dirname(d.DEMO), "demo.elf")
MODPLAN_DUMP = os.path.join(os.path.dirname(d.EXE), "modplan-dump")


def guide_block(marker):
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"<!-- %s -->\n```toml\n(.*?)```" % re.escape(marker), text, re.S)
    if not m:
        raise AssertionError("the guide has no block marked %r" % marker)
    return m.group(1)


def near(rgb, want, tol=12):
    return all(abs(rgb[i] - want[i]) <= tol for i in range(3))


class ModGuide(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir()
        self.manifest = guide_block("example manifest: demo-green-sky")

    def test_the_guides_example_is_true_to_the_demo(self):
        with open(SHIPPED, encoding="utf-8") as f:
            self.assertEqual(f.read(), self.manifest, "docs/examples/demo-green-sky is the guide's block")
        nm = subprocess.run(["mipsel-linux-gnu-nm", DEMO_ELF], capture_output=True, text=True, check=True).stdout
        address = next(int(l.split()[0][-8:], 16) for l in nm.splitlines() if l.endswith(" demo_background_top"))
        self.assertIn("address = 0x%08X" % address, self.manifest, "the guide names the symbol's address")
        # The guide's own nm line too.
        with open(GUIDE, encoding="utf-8") as f:
            self.assertIn("%08x D demo_background_top" % address, f.read())

    def boot(self, exe, frames):
        r = subprocess.run([exe, "--no-launcher", "--headless", "--disc", d.DEMO, "--capture-out", frames,
                            "--capture-to", "30", "--capture-every", "30", "--exit-at-frame", "30"],
                           cwd=os.path.dirname(exe), env=d.env(), stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        top = Image.open(os.path.join(frames, "frame_000030.png")).convert("RGB").getpixel((0, 0))
        return r.stdout + r.stderr, top

    def test_installed_from_the_guide_the_demo_sky_turns_green_then_red(self):
        exe = d.program_copy(self.tmp)
        bindir = os.path.dirname(exe)
        src = os.path.join(self.tmp, "demo-green-sky")
        os.makedirs(src)
        with open(os.path.join(src, "manifest.toml"), "w", encoding="utf-8") as f:
            f.write(self.manifest)
        archive = os.path.join(self.tmp, "demo-green-sky.dazovo")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.write(os.path.join(src, "manifest.toml"), "manifest.toml")

        e = d.env(LNG_SCRIPT="wait:3;mod-install:%s;wait:3;quit" % archive)
        e.pop("PSX_NO_LAUNCHER", None)
        r = subprocess.run([exe, "--disc", d.DEMO], cwd=bindir, env=e, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=120)
        self.assertIn("[dbg] mod-install: Package installed.", r.stdout + r.stderr)
        self.assertTrue(os.path.isfile(os.path.join(bindir, "mods", "installed", "example.demo-green-sky", "1.0.0",
                                                    "manifest.toml")))

        out, top = self.boot(exe, os.path.join(self.tmp, "green"))
        self.assertRegex(out, r"corvantix: applied mod plan [0-9a-f]{64}: 1 RAM write\n")
        self.assertTrue(near(top, (16, 200, 16)), top)

        # The guide's state.toml: the same feature with its option set to red.
        with open(os.path.join(bindir, "mods", "state.toml"), "w", encoding="utf-8") as f:
            f.write(guide_block("example state.toml: demo-green-sky"))
        out, top = self.boot(exe, os.path.join(self.tmp, "red"))
        self.assertIn("corvantix: applied mod plan ", out)
        self.assertTrue(near(top, (224, 16, 16)), top)

        # modplan-dump, as the guide runs it: no game id given, the disc measured.
        shutil.copy2(MODPLAN_DUMP, bindir)
        r = subprocess.run([os.path.join(bindir, "modplan-dump"), "--mods-root", os.path.join(bindir, "mods"),
                            "--disc", d.DEMO], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"^game_id=\ndisc_sha256=[0-9a-f]{64}\n")
        self.assertIn("main_exe@80010640:", r.stdout)
        self.assertRegex(r.stdout, r"fingerprint=[0-9a-f]{64}")


if __name__ == "__main__":
    unittest.main()
