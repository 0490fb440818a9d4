"""A start-up notice (here for a settings.toml every user may write, which the start does not take)
costs the dashboard nothing of its disc picture at the launcher's default size: the picture is
drawn where and as it is without a notice, and the notice is there whole, its Dismiss button
right of its first line."""
import os
import shutil
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

PICTURE = (150, 138, 298, 286)  # the disc picture's box in the game panel of the 1100 x 880 window
PICTURE_FILL = (52, 66, 96)     # the empty disc's face in the build's boxart.tga
DISMISS = (1027, 132)


class LauncherNoticePicture(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-notice-picture-")
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        self.texts = os.path.join(self.tmp, "texts.txt")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def dashboard(self, name):
        """The dashboard's picture box and its drawn rows after a start with the demo disc."""
        shot = d.fresh_path(os.path.join(self.tmp, name + ".png"))
        p = self.launch("wait:10;shot:%s;quit" % shot, args=["--disc", d.DEMO])
        self.assertEqual(self.finish(p, 120), 0, self.logs()[-3000:])
        with Image.open(shot) as img:
            return img.convert("RGB").crop(PICTURE), d.drawn_rows(self.texts)

    def test_the_notice_leaves_the_disc_picture_in_place(self):
        plain, _ = self.dashboard("plain")
        self.assertGreater(sum(1 for px in plain.getdata() if px == PICTURE_FILL), 2000, "no disc picture drawn")
        settings = os.path.join(self.bindir, "settings.toml")
        with open(settings, "w") as f:
            f.write("[audio]\nvolume = 7\n")
        os.chmod(settings, 0o666)
        noticed, rows = self.dashboard("noticed")
        notice = "Not used from %s, as another user could have put them there: settings.toml (the file is writable " \
                 "by every user)" % self.bindir
        self.assertIn(notice, [t for t, _ in rows], rows)
        self.assertEqual(list(noticed.getdata()), list(plain.getdata()), "the notice changed the disc picture")
        # Its button is where it was, right of the first line: a click there takes the notice away.
        p = self.launch("wait:10;click:%d,%d;wait:10;quit" % DISMISS, args=["--disc", d.DEMO])
        self.assertEqual(self.finish(p, 120), 0, self.logs()[-3000:])
        texts = [t for t, _ in d.drawn_rows(self.texts)]
        self.assertIn("PLAY", texts)
        self.assertNotIn(notice, texts)


class LauncherNoticePictureNarrow(d.LauncherRun, unittest.TestCase):
    """A window narrower than 820 px lays the panels out in one column: the notice costs the
    disc picture nothing there either."""

    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-notice-narrow-")
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        self.texts = os.path.join(self.tmp, "texts.txt")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def picture_pixels(self, name, width):
        shot = d.fresh_path(os.path.join(self.tmp, name + ".png"))
        p = self.launch("size:%dx880;wait:15;shot:%s;quit" % (width, shot), args=["--disc", d.DEMO])
        self.assertEqual(self.finish(p, 120), 0, self.logs()[-3000:])
        with Image.open(shot) as img:
            return sum(1 for px in img.convert("RGB").getdata() if px == PICTURE_FILL), d.drawn_rows(self.texts)

    def test_the_notice_leaves_the_disc_picture_in_one_column(self):
        settings = os.path.join(self.bindir, "settings.toml")
        for width in (760, 640):
            with self.subTest(width=width):
                if os.path.exists(settings):
                    os.remove(settings)
                plain, _ = self.picture_pixels("plain%d" % width, width)
                self.assertGreater(plain, 2000, "no disc picture drawn at %d px" % width)
                with open(settings, "w") as f:
                    f.write("[audio]\nvolume = 7\n")
                os.chmod(settings, 0o666)
                noticed, rows = self.picture_pixels("noticed%d" % width, width)
                self.assertTrue([t for t, _ in rows if t.startswith("Not used from ")], rows)
                self.assertEqual(noticed, plain, "the notice changed the disc picture at %d px" % width)


if __name__ == "__main__":
    unittest.main()
