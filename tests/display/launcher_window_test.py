"""The launcher window, seen from outside: launcher_demo under Xvfb with software GL, driven by
the launcher's own UI script and by xdotool, its pictures checked by pixels."""
import os
import shutil
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

# The folder the build lays the program out in (build/src): its assets are the ones a player gets.
PROGRAM_DIR = os.path.dirname(d.EXE)
DEMO_HOST = os.path.join(os.path.dirname(d.EXE), "launcher_demo")
TITLE = "Launcher Demo"
MARKS = ["tui:run_window:enter", "tui:platform_open:begin", "tui:platform_open:window+gl_ready",
         "tui:model+binds_ready", "tui:backend_run:begin", "tui:imgui_gl_ready", "tui:textures_loaded",
         "tui:fonts_built", "tui:first_swap", "tui:action_requested", "tui:input_closed",
         "tui:backend_closed", "tui:platform_closed"]
BACKGROUND = (10, 12, 20)


def close(a, b, tol=2):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


class LauncherWindow(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def env(self, **extra):
        e = d.env(**extra)
        e.pop("PSX_NO_LAUNCHER", None)
        return e

    def run_demo(self, args=(), assets=PROGRAM_DIR, **extra):
        cmd = [DEMO_HOST, "--assets", assets, "--config", os.path.join(self.tmp, "config.ini")] + list(args)
        return subprocess.run(cmd, cwd=self.tmp, env=self.env(**extra), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)

    def start_demo(self, args=(), **extra):
        cmd = [DEMO_HOST, "--assets", PROGRAM_DIR, "--config", os.path.join(self.tmp, "config.ini")] + list(args)
        return subprocess.Popen(cmd, cwd=self.tmp, env=self.env(**extra), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def window_id(self):
        r = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE], capture_output=True, text=True,
                           timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.split()[0]

    def test_scripted_run_shot_and_boot_marks(self):
        shot = os.path.join(self.tmp, "s.png")
        r = self.run_demo(LNG_FORCE_USABLE_BOUNDS="3000x2000", PSX_LAUNCHER_BOOT_TIMING="1",
                          LNG_SCRIPT="view:settings;;wait:3; shot:%s;quit" % shot)
        self.assertIn("rc=1\n", r.stdout)
        self.assertIn("view=1\n", r.stdout)
        self.assertIn("[dbg] script: 4 commands\n", r.stderr)
        self.assertIn("[dbg] shot -> %s (1100x880)\n" % shot, r.stderr)
        self.assertIn("[launcher] SDL runtime 2.26.", r.stderr)
        # The build ships its flag sheet beside the other pictures.
        self.assertIn("[tui] color emoji backend: freetype; flags: bundled sheet\n", r.stderr)
        self.assertNotIn("[tui] no flag sheet", r.stderr)
        marks = [line.split()[-1] for line in r.stderr.splitlines() if line.startswith("[boot-timing]")]
        self.assertEqual(marks, MARKS)
        check = subprocess.run(["pngcheck", shot], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout)
        self.assertIn("1100x880, 24-bit RGB", check.stdout)
        img = Image.open(shot).convert("RGB")
        self.assertTrue(close(img.getpixel((2, 877)), BACKGROUND), img.getpixel((2, 877)))
        with open(os.path.join(self.tmp, "launcher-window.ini"), "rb") as f:
            self.assertEqual(f.read(), b"# Launcher dimensions in logical UI units.\nlogical_width=1100\n"
                                       b"logical_height=880\n")

    def test_shot_matches_the_window_seen_by_x(self):
        shot = os.path.join(self.tmp, "a.png")
        # The shot is taken once the dashboard has settled: the demo's two player tabs and card sit
        # in auto-sized children, which take a few frames to measure themselves.
        proc = self.start_demo(LNG_SCRIPT="wait:15;shot:%s;wait:100000;quit" % shot)
        try:
            wid = self.window_id()
            end = time.time() + 60
            while not os.path.exists(shot) and time.time() < end:
                time.sleep(0.1)
            time.sleep(0.5)
            seen = os.path.join(self.tmp, "x.png")
            subprocess.run(["import", "-window", wid, seen], check=True, timeout=60)
        finally:
            proc.terminate()
            proc.communicate(timeout=60)
        a = Image.open(shot).convert("RGB")
        b = Image.open(seen).convert("RGB")
        self.assertEqual(a.size, b.size)
        worst = max(max(abs(p - q) for p, q in zip(pa, pb)) for pa, pb in zip(a.getdata(), b.getdata()))
        self.assertLessEqual(worst, 2)

    def test_theme_game_overrides_the_background(self):
        assets = os.path.join(self.tmp, "base")
        os.makedirs(os.path.join(assets, "assets"))
        with open(os.path.join(assets, "assets", "theme_game.ini"), "w") as f:
            f.write("[colors]\nbackground = #FF0000\nbackground2 = #FF0000\n")
        shot = os.path.join(self.tmp, "red.png")
        r = self.run_demo(assets=assets, LNG_SCRIPT="shot:%s;quit" % shot)
        self.assertIn("rc=1\n", r.stdout)
        # An assets folder without the flag sheet: said once, and the emoji provider draws flags.
        self.assertIn("[tui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n",
                      r.stderr)
        self.assertIn("[tui] color emoji backend: freetype; flags: provider\n", r.stderr)
        self.assertTrue(close(Image.open(shot).convert("RGB").getpixel((2, 877)), (255, 0, 0)))

    def test_smoke_frames_and_hidden_window(self):
        r = self.run_demo(LNG_SMOKE_FRAMES="3")
        self.assertIn("rc=1\n", r.stdout)
        # The keyboard bindings go to keybinds.ini beside config.ini, never into config.ini.
        with open(os.path.join(self.tmp, "keybinds.ini")) as f:
            self.assertTrue(f.readline().startswith("# Corvantix Keyboard Keybinds"))
        config = os.path.join(self.tmp, "config.ini")
        if os.path.exists(config):
            with open(config) as f:
                self.assertNotIn("Keybinds", f.read())
        proc = self.start_demo(LNG_SCRIPT="wait:100000;quit", LNG_TEST_HIDDEN="")
        try:
            wid = self.window_id()
            info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
            self.assertIn("Map State: IsUnMapped", info)
        finally:
            proc.terminate()
            proc.communicate(timeout=60)

    def test_resume_close_and_region_handover(self):
        disc = os.path.join(self.tmp, "game.cue")
        with open(disc, "w") as f:
            f.write("")
        # Closing the window over a running game resumes it (play, with the disc it was given).
        r = self.run_demo(["--resume", "1", "--disc", disc], LNG_SMOKE_FRAMES="3")
        self.assertIn("rc=0\n", r.stdout, r.stderr)
        self.assertIn("out=[%s]\n" % disc, r.stdout)
        # Another region's edition takes over: return 4, and nothing is committed to the host.
        r = self.run_demo(["--handover", "1", "--disc", disc], LNG_SMOKE_FRAMES="3")
        self.assertIn("rc=4\n", r.stdout, r.stderr)
        self.assertIn("out=[(untouched)]\n", r.stdout)

    def test_xdotool_click_opens_credits(self):
        proc = self.start_demo(["--credits", "Made by the demo."], LNG_SCRIPT="wait:240;quit")
        try:
            wid = self.window_id()
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE], check=True,
                           capture_output=True, timeout=60)
            # No window manager runs under Xvfb: give the window the keyboard focus itself.
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True, timeout=60)
            time.sleep(1.0)
            # "Credits" is the rightmost view button: 110 x 34, right-aligned to the content edge
            # (window padding 24), 6 below the header top.
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(1100 - 24 - 55), str(24 + 6 + 17)],
                           check=True)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True)
            out, err = proc.communicate(timeout=120)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertIn("view=6\n", out, err)


if __name__ == "__main__":
    unittest.main()
