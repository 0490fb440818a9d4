"""What a player meets in the window's own menus and messages, through real keys (xdotool) and the
X server's view of the window (import), on the software renderer and its fallback menu:
- F3 says on screen that the pad changes mode; F8 with rewind off says so in one line, its dash one
  cell of the 8x8 font (the message box is exactly 37 cells wide);
- F10 pauses under the menu, and the paused game costs a small share of what the running game
  costs (both figures are printed);
- a volume change in the menu ("SAVED") is in settings.toml, and so is a window size;
- the 4x window size stays on the 1920x1080 screen."""
import os
import re
import signal
import subprocess
import sys
import time
import tomllib
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402
from cvx_display import cpu_seconds, wait_for  # noqa: E402

MENU_CORNER = (7, 10, 13)  # the fallback menu image's corner, stretched over the window
OSD_BG = (32, 32, 32)      # the on-screen display's background, 0xFF202020


def geometry(window_id):
    r = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True, check=True)
    get = lambda pat: int(re.search(pat, r.stdout).group(1))  # noqa: E731
    return (get(r"Absolute upper-left X:\s+(-?\d+)"), get(r"Absolute upper-left Y:\s+(-?\d+)"),
            get(r"Width: (\d+)"), get(r"Height: (\d+)"))


def near(px, want, tol=2):
    return all(abs(a - b) <= tol for a, b in zip(px, want))


def osd_box(img):
    """(width, height) in the OSD's own 640 x 480 units of the message box at the top-left margin,
    or None. The renderer's logical size is 640 x 480, stretched over the window; the probe runs
    along the box's 4-unit border, where no glyph is drawn."""
    f = img.width / 640.0
    px = img.load()
    x0, y0 = int(10 * f), int(10 * f)  # 2 units inside the box's corner (8, 8)
    if not near(px[x0, y0], OSD_BG, 6):
        return None
    x1 = x0
    while x1 + 1 < img.width and near(px[x1 + 1, y0], OSD_BG, 6):
        x1 += 1
    y1 = y0
    while y1 + 1 < img.height and near(px[x0, y1 + 1], OSD_BG, 6):
        y1 += 1
    # From the corner at 8 units to the last background pixel, in units.
    return round((x1 + 1) / f - 8), round((y1 + 1) / f - 8)


class InGamePlayer(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir() if not os.environ.get("CVX_KEEP") else os.environ["CVX_KEEP"]
        self.exe = d.program_copy(self.tmp)
        self.bindir = os.path.dirname(self.exe)
        self.log = os.path.join(self.tmp, "out.txt")

    def start(self, title):
        self.out = open(self.log, "w")
        self.p = subprocess.Popen([self.exe, "--no-launcher", "--disc", d.DEMO, "--renderer", "software",
                                   "--window-title", title], cwd=self.tmp, env=d.env(), stdin=subprocess.DEVNULL,
                                  stdout=self.out, stderr=subprocess.STDOUT, text=True)
        self.info = d.wait_window(title, self.p)
        self.assertIsNotNone(self.info, "window did not open")

    def tearDown(self):
        if getattr(self, "p", None) and self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
            try:
                self.p.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.p.kill()
        if getattr(self, "out", None):
            self.out.close()

    def key(self, *keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.info["id"], "key", "--clearmodifiers"] + list(keys),
                       check=True, timeout=30)

    def shot(self, name):
        path = os.path.join(self.tmp, name)
        d.grab(self.info["id"], path)
        return Image.open(path).convert("RGB")

    def output(self):
        with open(self.log) as f:
            return f.read()

    def cpu_share(self, seconds):
        c0, t0 = cpu_seconds(self.p.pid), time.time()
        time.sleep(seconds)
        return (cpu_seconds(self.p.pid) - c0) / (time.time() - t0)

    def settings(self):
        path = os.path.join(self.bindir, "settings.toml")
        if not os.path.exists(path):
            return {}
        with open(path, "rb") as f:
            return tomllib.load(f)

    def test_messages_menu_changes_and_paused_cost(self):
        self.start("cvx-player")
        time.sleep(2.0)  # the demo is drawing
        running = self.cpu_share(3.0)

        self.key("F3")
        self.assertTrue(wait_for(lambda: "osd: Analog mode requested" in self.output()),
                        "F3 reports the pad's new mode on screen")
        # The demo never lets the change land: a second press withdraws the request, and says so.
        self.key("F3")
        self.assertTrue(wait_for(lambda: "osd: Mode request withdrawn: the pad stays digital" in self.output()),
                        "a second F3 says the pad's true mode")
        self.assertEqual(self.output().count("osd: Analog mode requested"), 1)
        self.key("F8")
        self.assertTrue(wait_for(lambda: "osd: Rewind is off" in self.output()), "F8 answers with rewind off")
        seen = []

        def one_line_box():
            b = osd_box(self.shot("rewind_off.png"))
            seen.append(b)
            return b if b and abs(b[0] - (37 * 16 + 8)) <= 2 and abs(b[1] - 24) <= 2 else None
        self.assertTrue(wait_for(one_line_box, timeout=5.0),
                        "one line of 37 cells: the dash is one cell, not three (boxes seen: %r)" % (seen[-5:],))
        time.sleep(2.0)  # the message expires

        self.key("F10")
        self.assertTrue(wait_for(lambda: near(self.shot("menu.png").getpixel((0, 0)), MENU_CORNER)),
                        "F10 opens the fallback menu")
        time.sleep(1.0)
        paused = self.cpu_share(3.0)
        print(f"CPU share, software renderer: running {running:.2f}, paused under the menu {paused:.2f}",
              file=sys.stderr)
        # Presenting the held picture only when it changes leaves the paused loop's own checks and
        # the diagnostic samplers; re-presenting every 8 ms cost about 0.75 of a core here.
        self.assertLess(paused, running * 0.5, "a paused game presents only what changes")

        # Sections: Display, Audio, Game. Audio's one row is Volume, 100 by default: Left takes 5.
        self.key("Down")
        time.sleep(0.3)
        self.key("Return")
        time.sleep(0.3)
        self.key("Left")
        self.assertTrue(wait_for(lambda: self.settings().get("audio", {}).get("volume") == 95),
                        "the menu's volume change is in settings.toml: %r" % (self.settings(),))
        self.shot("volume_saved.png")

        # Back to the sections, then Display > Window size (second row): Right until 4x.
        self.key("Escape")
        time.sleep(0.3)
        self.key("Up")
        time.sleep(0.3)
        self.key("Return")
        time.sleep(0.3)
        self.key("Down")
        for _ in range(4):
            time.sleep(0.3)
            if geometry(self.info["id"])[2] >= 1280:
                break
            self.key("Right")
        self.assertTrue(wait_for(lambda: geometry(self.info["id"])[2] == 1280, timeout=5.0),
                        "the window reaches 1280 wide: %r" % (geometry(self.info["id"]),))
        x, y, w, h = wait_for(lambda: (lambda g: g if g[1] + g[3] <= 1080 else None)(geometry(self.info["id"])),
                              timeout=5.0) or geometry(self.info["id"])
        self.assertLessEqual(y + h, 1080, "the 4x window lies on the screen: %r" % ((x, y, w, h),))
        self.assertGreaterEqual(y, 0)
        self.assertTrue(wait_for(lambda: self.settings().get("video", {}).get("window_width") == 1280),
                        "the window size is in settings.toml: %r" % (self.settings(),))
        self.shot("window_4x.png")
        self.key("Escape")
        self.key("Escape")
        self.assertIsNone(self.p.poll(), "still running")


if __name__ == "__main__":
    unittest.main()
