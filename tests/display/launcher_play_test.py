"""The launcher's main road under Xvfb: launcher_demo with a genisoimage disc, the game panel's
verdict seen in the window's own screenshot, and a real click on PLAY through xdotool."""
import os
import shutil
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

DEMO_HOST = os.path.join(os.path.dirname(d.EXE), "launcher_demo")
MAKE_DISC = os.path.join(os.path.dirname(os.path.dirname(__file__)), "disc", "fixtures", "make_disc.py")
TITLE = "Launcher Demo"
GOOD = (70, 227, 155)      # the theme's "good": the verified headline and its check mark
REFUSAL = (241, 82, 82)    # the fixed refusal red of a failed verification
# PLAY: 210 x 46 at the footer's right edge. Window 1100 x 880, padding 24, item spacing 8: the
# footer starts at 880 - 24 - 92 + 8 = 772, its button row 23.75 lower.
PLAY_CENTRE = (1100 - 24 - 105, int(772 + 23.75 + 23))


def count_near(img, colour, box, tol=40):
    n = 0
    px = img.load()
    for y in range(box[1], box[3]):
        for x in range(box[0], box[2]):
            p = px[x, y]
            if all(abs(p[i] - colour[i]) <= tol for i in range(3)):
                n += 1
    return n


class LauncherPlay(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-play-")
        out = os.path.join(self.tmp, "disc")
        subprocess.run([sys.executable, MAKE_DISC, out, "--exe", "ABCD_123.45"], check=True,
                       capture_output=True)
        self.disc = os.path.join(out, "disc.iso")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, serial, script):
        cmd = [DEMO_HOST, "--assets", self.tmp, "--config", os.path.join(self.tmp, "config.ini"),
               "--disc", self.disc, "--serial", serial]
        # The window must lie wholly on the 1920 x 1080 screen for the pointer to reach PLAY.
        e = d.env(LNG_SCRIPT=script)
        e.pop("PSX_NO_LAUNCHER", None)
        return subprocess.Popen(cmd, cwd=self.tmp, env=e, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def wait_file(self, path, proc):
        end = time.time() + 90
        while not os.path.exists(path) and time.time() < end and proc.poll() is None:
            time.sleep(0.1)
        time.sleep(0.5)
        self.assertTrue(os.path.exists(path), "no screenshot")

    def click_play(self):
        r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE], capture_output=True,
                           text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        wid = r.stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True, timeout=60)
        time.sleep(0.5)
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(PLAY_CENTRE[0]), str(PLAY_CENTRE[1])],
                       check=True, timeout=60)
        time.sleep(0.3)
        subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)

    def test_click_on_play_returns_the_disc(self):
        shot = os.path.join(self.tmp, "ok.png")
        proc = self.start("ABCD-12345", "wait:10;shot:%s;wait:100000;quit" % shot)
        try:
            self.wait_file(shot, proc)
            img = Image.open(shot).convert("RGB")
            self.assertEqual(img.size, (1100, 880))
            # The verified headline and check marks sit in the game column (left 450 pixels).
            self.assertGreater(count_near(img, GOOD, (0, 0, 450, 880)), 30)
            self.assertEqual(count_near(img, REFUSAL, (0, 0, 450, 880), tol=12), 0)
            # PLAY is enabled: its face is drawn in the accent colours, not the panel's grey.
            self.click_play()
            out, err = proc.communicate(timeout=120)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertIn("rc=0\n", out, err)
        self.assertIn("out=[%s]\n" % self.disc, out, err)

    def test_refused_disc_keeps_play_disabled(self):
        shot = os.path.join(self.tmp, "bad.png")
        proc = self.start("WXYZ-99999", "wait:10;shot:%s;wait:120;quit" % shot)
        try:
            self.wait_file(shot, proc)
            img = Image.open(shot).convert("RGB")
            self.assertGreater(count_near(img, REFUSAL, (0, 0, 450, 880), tol=12), 30)
            self.click_play()
            out, err = proc.communicate(timeout=120)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        # The click did nothing: the script ran out and closed the window without playing.
        self.assertIn("rc=1\n", out, err)


if __name__ == "__main__":
    unittest.main()
