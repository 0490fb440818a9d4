"""A package copied by hand with files every user may write (a plain unzip of an archive that
stored 0666, a copy from a FAT stick) is not taken: the launcher's Mods view lists it under "could
not be loaded" with every such file counted at once and the fix, where the player looks for it,
instead of leaving the package out of sight."""
import os
import shutil
import stat
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

MANIFEST = 'format_version = 1\nid = "t.loose"\nversion = "1.0.0"\nname = "Loose"\n\n[[target]]\ngame_id = "*"\n'


class ModRefusedPackageView(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-mod-refused-view-")
        self.exe = d.program_copy(self.tmp)
        self.texts = os.path.join(self.tmp, "texts.txt")
        self.package = os.path.join(os.path.dirname(self.exe), "mods", "installed", "t.loose", "1.0.0")
        os.makedirs(os.path.join(self.package, "data"))
        for name, text in (("manifest.toml", MANIFEST), ("data/a.bin", "a"), ("data/b.bin", "b")):
            path = os.path.join(self.package, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o666)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_the_mods_view_lists_the_package_with_its_files_and_the_fix(self):
        shot = os.path.join(self.tmp, "mods.png")
        p = self.launch("wait:5;view:mods;wait:5;shot:%s;wait:3;quit" % shot, args=["--disc", d.DEMO])
        self.assertEqual(self.finish(p, 120), 0, self.logs()[-3000:])
        rows = d.drawn_rows(self.texts)
        drawn = "\n".join(t for t, _ in rows)
        self.assertIn("mod package could not be loaded", drawn)
        self.assertIn("t.loose 1.0.0", drawn)
        # The message may wrap over several rows: read as one text.
        flat = " ".join(t for t, _ in rows)
        for part in ("3 files are writable by every user: data/a.bin, data/b.bin, manifest.toml",
                     "chmod -R go-w " + self.package):
            self.assertIn(part, flat, drawn)
        # The screenshot shows the list: the warning-coloured package name is on it.
        image = Image.open(shot).convert("RGB")
        name_box = next(box for t, box in rows if t == "t.loose 1.0.0")
        x0, y0, x1, y1 = name_box
        crop = image.crop((x0, y0, max(x0 + 1, x1), max(y0 + 1, y1)))
        self.assertGreater(len(set(crop.getdata())), 2, name_box)
        # Nothing of the package was changed by listing it.
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.package, "manifest.toml")).st_mode), 0o666)


if __name__ == "__main__":
    unittest.main()
