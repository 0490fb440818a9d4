"""A modder's road through the real program: a package for the demo disc is written, zipped,
installed by the launcher's installer (its script runs the Install button's code), selected, and
the demo is booted headless with capture. The package changes the background's top colour twice
over: a guarded disc write over the boot executable's bytes (green) and a file overlay gated by a
boolean option whose default is a TOML boolean (blue off). A second package, whose guard does not
match the disc, must refuse the start with its reason."""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import unittest
import zipfile

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

DEMO_ELF = os.path.join(os.path.dirname(d.DEMO), "demo.elf")
STOCK_TOP = (16, 16, 72)


def demo_top_on_disc():
    """User-data offset of the demo's background top colour inside DEMO.EXE on the disc, and
    the disc image's bytes."""
    nm = subprocess.run(["mipsel-linux-gnu-nm", DEMO_ELF], capture_output=True, text=True, check=True).stdout
    address = next(int(line.split()[0][-8:], 16) for line in nm.splitlines() if line.endswith(" demo_background_top"))
    listing = subprocess.run(["isoinfo", "-l", "-i", d.DEMO], capture_output=True, text=True, check=True).stdout
    line = next(l for l in listing.splitlines() if "DEMO.EXE;1" in l)
    lba = int(line[line.index("[") + 1:].split()[0])
    with open(d.DEMO, "rb") as f:
        disc = f.read()
    load = struct.unpack_from("<I", disc, lba * 2048 + 0x18)[0]
    offset = lba * 2048 + 0x800 + (address - load)
    return offset, disc


def manifest(pkg_id, disc_sha, offset, expected, overlay):
    text = """format_version = 14
id = "%s"
version = "1.0.0"
name = "Journey"

[[target]]
game_id = "*"
disc_sha256 = "%s"

[[feature]]
id = "main"
name = "Main"
default_enabled = true

[[option]]
feature = "main"
id = "blue_off"
label = "Blue off"
type = "boolean"
default = true

[[patch]]
feature = "main"
target = "disc_user"
offset = %d
expected = "%s"
replace = "10c8"
""" % (pkg_id, disc_sha, offset, expected)
    if overlay:
        text += """
[[overlay]]
feature = "main"
target = "disc_user"
offset = %d
file = "blue.bin"
sha256 = "%s"
expected_sha256 = "%s"
when_option = "blue_off"
when_value = "true"
""" % (offset + 2, hashlib.sha256(b"\x10").hexdigest(), hashlib.sha256(b"\x48").hexdigest())
    return text


def make_package(folder, archive, text, overlay):
    os.makedirs(folder)
    with open(os.path.join(folder, "manifest.toml"), "w") as f:
        f.write(text)
    if overlay:
        with open(os.path.join(folder, "blue.bin"), "wb") as f:
            f.write(b"\x10")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(os.listdir(folder)):
            z.write(os.path.join(folder, name), name)


def near(rgb, want, tol=12):
    return all(abs(rgb[i] - want[i]) <= tol for i in range(3))


class ModJourney(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir()
        self.offset, disc = demo_top_on_disc()
        self.disc_sha = hashlib.sha256(disc).hexdigest()
        self.assertEqual(disc[self.offset:self.offset + 4], bytes([0x10, 0x10, 0x48, 0x00]))
        self.assertLessEqual(self.offset % 2048 + 4, 2048, "the colour lies inside one sector")

    def program(self, name):
        root = os.path.join(self.tmp, name)
        exe = d.program_copy(root)
        return root, exe

    def install(self, exe, archive):
        e = d.env(LNG_SCRIPT="wait:3;mod-install:%s;wait:3;quit" % archive)
        e.pop("PSX_NO_LAUNCHER", None)
        r = subprocess.run([exe, "--disc", d.DEMO], cwd=os.path.dirname(exe), env=e, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=120)
        return r.stdout + r.stderr

    def boot(self, exe, frames):
        r = subprocess.run([exe, "--no-launcher", "--headless", "--disc", d.DEMO, "--capture-out", frames,
                            "--capture-to", "30", "--capture-every", "10", "--exit-at-frame", "30"],
                           cwd=os.path.dirname(exe), env=d.env(), stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=120)
        return r.returncode, r.stdout + r.stderr

    def corner(self, frames):
        return Image.open(os.path.join(frames, "frame_000030.png")).convert("RGB").getpixel((0, 0))

    def test_installed_package_changes_the_boot_executable_and_a_wrong_guard_refuses(self):
        root, exe = self.program("good")
        archive = os.path.join(self.tmp, "journey.dazovo")
        make_package(os.path.join(self.tmp, "src-good"), archive,
                     manifest("journey", self.disc_sha, self.offset, "1010", True), True)
        out = self.install(exe, archive)
        self.assertIn("[dbg] mod-install: Package installed.", out)
        self.assertTrue(os.path.isfile(os.path.join(root, "bin", "mods", "installed", "journey", "1.0.0",
                                                    "blue.bin")))

        rc, out = self.boot(exe, os.path.join(self.tmp, "good-frames"))
        self.assertEqual(rc, 0, out)
        # The modder is told what to target: the running disc's digest.
        self.assertIn("disc sha256 %s" % self.disc_sha, out)
        self.assertIn("corvantix: applied mod plan ", out)
        applied = next(l for l in out.splitlines() if l.startswith("corvantix: applied mod plan "))
        self.assertIn(": 1 disc write, 1 disc overlay (disc view under the plan)", applied)
        self.assertNotIn("rejected", out)
        # Green from the guarded write, blue gone through the overlay the option's default allows.
        top = self.corner(os.path.join(self.tmp, "good-frames"))
        self.assertTrue(near(top, (16, 200, 16)), top)

        # The same write with a guard the disc does not hold: the start is refused, with why.
        root, exe = self.program("wrong")
        archive = os.path.join(self.tmp, "wrong.dazovo")
        make_package(os.path.join(self.tmp, "src-wrong"), archive,
                     manifest("journey.wrong", self.disc_sha, self.offset, "1011", False), False)
        self.assertIn("[dbg] mod-install: Package installed.", self.install(exe, archive))
        rc, out = self.boot(exe, os.path.join(self.tmp, "wrong-frames"))
        self.assertNotEqual(rc, 0, out)
        lba, at = divmod(self.offset, 2048)
        self.assertRegex(out, r"corvantix: disc mod plan [0-9a-f]{64} rejected at LBA %d\+%d \(expected-byte guard "
                              r"failed; disc overlay disabled\)" % (lba, at))
        self.assertIn("native kernel startup: the disc mod plan was rejected while reading the boot executable", out)
        self.assertNotIn("applied mod plan", out)

        # Unmodified, the same program draws the stock colour.
        shutil.rmtree(os.path.join(root, "bin", "mods"))
        rc, out = self.boot(exe, os.path.join(self.tmp, "plain-frames"))
        self.assertEqual(rc, 0, out)
        self.assertTrue(near(self.corner(os.path.join(self.tmp, "plain-frames")), STOCK_TOP))

    def test_a_wrong_guard_on_a_file_is_blamed_on_that_file(self):
        # A guarded disc write over SYSTEM.CNF's first byte ("B" of its BOOT line) whose expected
        # byte the disc does not hold: the refusal names SYSTEM.CNF, not the boot executable;
        # the same over DEMO.EXE's bytes names the executable.
        listing = subprocess.run(["isoinfo", "-l", "-i", d.DEMO], capture_output=True, text=True, check=True).stdout
        line = next(l for l in listing.splitlines() if "SYSTEM.CNF;1" in l)
        cnf = int(line[line.index("[") + 1:].split()[0]) * 2048
        for name, offset, blamed in (("cnf", cnf, "SYSTEM.CNF"), ("exe", self.offset, "the boot executable DEMO.EXE")):
            with self.subTest(file=name):
                root, exe = self.program("guard-" + name)
                pkg = os.path.join(root, "bin", "mods", "installed", "guard." + name, "1.0.0")
                os.makedirs(pkg)
                with open(os.path.join(pkg, "manifest.toml"), "w") as f:
                    f.write(manifest("guard." + name, self.disc_sha, offset, "ffff", False))
                rc, out = self.boot(exe, os.path.join(self.tmp, "frames-" + name))
                self.assertNotEqual(rc, 0, out)
                self.assertIn("the disc mod plan was rejected while reading %s (an expected-byte guard failed)" % blamed,
                              out)
                self.assertIn("a guarded write of the mod plan did not match %s" % blamed, out)


if __name__ == "__main__":
    unittest.main()
