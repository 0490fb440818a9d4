"""The launcher reads the game's colours (assets/theme_game.ini beside the program) through the
configuration door: a FIFO at the name does not keep the launcher from opening, and a theme that
another account (nobody, through setpriv) left in an assets folder every user may write is not
taken: standard error and the launcher's notice name it with why, and the launcher draws its own
colours (the same pixels as with no theme at all), while the player's own theme there changes
them. The launcher is driven by its LNG_SCRIPT and ends by its own quit."""
import os
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

NOT_TAKEN = "corvantix: configuration not taken from %s ("
# Every colour the file may set, in a colour no built-in palette uses.
THEME = "[colors]\n" + "".join("%s = #FF00FF\n" % k for k in ("background", "background2", "panel", "control"))


def magenta_pixels(path):
    """How many pixels of an 8-bit RGB or RGBA PNG are the theme's #FF00FF."""
    with open(path, "rb") as f:
        data = f.read()
    at, idat, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        n, tag = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6), (depth, kind)
        elif tag == b"IDAT":
            idat += body
        at += 12 + n
    bpp = 3 if kind == 2 else 4
    raw, stride, prev, count = zlib.decompress(idat), width * bpp, bytearray(width * bpp), 0
    for y in range(height):
        row_at = y * (stride + 1)
        f, row = raw[row_at], bytearray(raw[row_at + 1:row_at + 1 + stride])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                row[i] = (row[i] + a) & 255
            elif f == 2:
                row[i] = (row[i] + b) & 255
            elif f == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        count += sum(1 for x in range(0, stride, bpp) if row[x] == 255 and row[x + 1] == 0 and row[x + 2] == 255)
        prev = row
    return count


class LauncherThemeDoor(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-theme-")
        os.chmod(self.tmp, 0o755)
        self.exe = d.program_copy(self.tmp)
        self.assets = os.path.join(os.path.dirname(self.exe), "assets")
        self.theme = os.path.join(self.assets, "theme_game.ini")
        self.texts = os.path.join(self.tmp, "texts.txt")

    def open_and_quit(self, shot=None):
        script = "wait:10;" + ("shot:%s;wait:2;" % shot if shot else "") + "quit"
        p = self.launch(script, ["--disc", d.DEMO])
        self.assertEqual(self.finish(p, timeout=60), 0, self.logs()[-3000:])
        return self.logs()

    def test_a_fifo_at_the_theme_holds_no_launcher(self):
        os.mkfifo(self.theme)
        # A folder where the key bindings belong, too: both are said in the launcher's notice,
        # not only on standard error.
        keybinds = os.path.join(os.path.dirname(self.exe), "keybinds.ini")
        os.mkdir(keybinds)
        out = self.open_and_quit()
        self.assertIn("is not a regular file", out)
        with open(self.texts, encoding="utf-8") as f:
            shown = f.read()
        for name in (self.theme, keybinds):
            self.assertIn("%s could not be read (" % name, shown)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv to plant as nobody")
    def test_another_accounts_theme_in_a_shared_assets_folder_is_not_taken(self):
        plain = os.path.join(self.tmp, "plain.png")
        self.open_and_quit(plain)
        os.chmod(self.assets, 0o777)
        subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
                        "cat > \"$0\"", self.theme], input=THEME, text=True, check=True)
        planted = os.path.join(self.tmp, "planted.png")
        out = self.open_and_quit(planted)
        self.assertEqual(out.count(NOT_TAKEN % self.theme), 1, out[-3000:])
        self.assertIn(NOT_TAKEN % self.theme + "the file is owned by another user)", out)
        with open(self.texts, encoding="utf-8") as f:
            shown = f.read()
        self.assertIn("theme_game.ini (the file is owned by another user)", shown)
        # The player's own theme in the player's own folder is taken: the pixels differ.
        os.chmod(self.assets, 0o755)
        os.remove(self.theme)
        with open(self.theme, "w") as f:
            f.write(THEME)
        own = os.path.join(self.tmp, "own.png")
        self.open_and_quit(own)
        self.assertEqual(magenta_pixels(plain), 0)
        self.assertEqual(magenta_pixels(planted), 0, "a refused theme draws nothing")
        self.assertGreater(magenta_pixels(own), 1000, "the player's theme is drawn (the check can see a theme)")

if __name__ == "__main__":
    unittest.main()
