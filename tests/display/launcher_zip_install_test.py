"""The launcher's Mods view as a modder uses it. A mod package as a plain .zip, installed the way a
player does it: the install button opens the built-in file browser, the player types the
archive's path and chooses it, and the package lands under mods/installed/ (the store reads a
package as a ZIP archive, so the picker offers .zip beside .dazovo). Before PLAY, the view names
the chosen disc's digest, whole, as a package's [[target]] writes it."""
import hashlib
import os
import shutil
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

INSTALL = (112, 174)     # the Mods view's "Install .dazovo" button
PICKER_USE = (303, 708)  # the built-in browser's choose button
MANIFEST = """format_version = 5
id = "zip.example"
version = "1.0.0"
name = "Zip example"

[[target]]
game_id = "*"

[[feature]]
id = "main"
name = "Main"
"""


class LauncherZipInstall(unittest.TestCase):
    def test_a_zip_chosen_in_the_picker_is_installed(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        archive = os.path.join(tmp, "example.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("manifest.toml", MANIFEST)
        script = "wait:5;view:mods;wait:5;click:%d,%d;wait:8;text:%s;wait:2;click:%d,%d;wait:10;quit" % (
            INSTALL + (archive,) + PICKER_USE)
        e = d.env(LNG_SCRIPT=script)
        e.pop("PSX_NO_LAUNCHER", None)
        r = subprocess.run([exe, "--disc", d.DEMO], cwd=os.path.dirname(exe), env=e, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(exe), "mods", "installed", "zip.example", "1.0.0",
                                                    "manifest.toml")), r.stdout + r.stderr)

    def test_under_an_open_umask_the_installed_folders_are_0755_and_files_0644(self):
        # The player's umask lets every account write what the program makes: the installer's own
        # folders and files are still no wider than 0755 and 0644, and its own door takes the
        # manifest it unpacked (before, every install failed on its own staging folder).
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        shutil.rmtree(os.path.join(os.path.dirname(exe), "mods"))  # made by the start, under the umask
        archive = os.path.join(tmp, "example.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("manifest.toml", MANIFEST)
            z.writestr("data/deeper/part.bin", b"\x01\x02\x03")
        script = "wait:5;view:mods;wait:5;click:%d,%d;wait:8;text:%s;wait:2;click:%d,%d;wait:10;quit" % (
            INSTALL + (archive,) + PICKER_USE)
        e = d.env(LNG_SCRIPT=script)
        e.pop("PSX_NO_LAUNCHER", None)
        r = subprocess.run([exe, "--disc", d.DEMO], cwd=os.path.dirname(exe), env=e, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=120, preexec_fn=lambda: os.umask(0))
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out)
        mods = os.path.join(os.path.dirname(exe), "mods")
        installed = os.path.join(mods, "installed", "zip.example", "1.0.0")
        self.assertTrue(os.path.isfile(os.path.join(installed, "data", "deeper", "part.bin")), out)
        self.assertNotIn("writable by every user", out)
        seen = {}
        for folder, dirs, files in os.walk(mods):
            seen[folder] = os.lstat(folder).st_mode & 0o7777
            for name in files:
                seen[os.path.join(folder, name)] = os.lstat(os.path.join(folder, name)).st_mode & 0o7777
        wrong = {p: oct(m) for p, m in seen.items() if m != (0o755 if os.path.isdir(p) else 0o644)}
        self.assertEqual(wrong, {}, out)
        self.assertIn(installed, seen)

    def test_the_disc_digest_shows_before_play(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        texts = os.path.join(tmp, "texts.txt")
        e = d.env(LNG_SCRIPT="wait:5;view:mods;wait:60;quit", LNG_TEXTS_OUT=texts)
        e.pop("PSX_NO_LAUNCHER", None)
        r = subprocess.run([exe, "--disc", d.DEMO], cwd=os.path.dirname(exe), env=e, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(d.DEMO, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        with open(texts, encoding="utf-8") as f:
            shown = [line.split("\t")[0] for line in f.read().splitlines()]
        line = next((t for t in shown if t.startswith("Packages for this game target")), None)
        self.assertIsNotNone(line, shown)
        self.assertIn('disc_sha256 = "%s"' % digest, line)


if __name__ == "__main__":
    unittest.main()
