"""A real key pressed while the launcher's controller view captures a binding: launcher_demo under
Xvfb, the capture started by the UI script, the key typed with xdotool; the key lands in
keybinds.ini and the last frame shows it on the Cross row."""
import configparser
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

# The folder the build lays the program out in (build/src): its assets are the ones a player gets.
PROGRAM_DIR = os.path.dirname(d.EXE)
DEMO_HOST = os.path.join(os.path.dirname(d.EXE), "launcher_demo")
TITLE = "Launcher Demo"


class LauncherControls(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-controls-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_real_key_during_capture_lands_in_keybinds(self):
        texts = os.path.join(self.tmp, "texts.txt")
        env = d.env(LNG_SCRIPT="view:controller;capbtn:6;wait:200;quit", LNG_TEXTS_OUT=texts)
        env.pop("PSX_NO_LAUNCHER", None)
        p = subprocess.Popen([DEMO_HOST, "--assets", PROGRAM_DIR, "--config", os.path.join(self.tmp, "config.ini")],
                             cwd=self.tmp, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        try:
            r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE],
                               capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            wid = r.stdout.split()[0]
            # The capture starts with the script's first frames; the key comes during the wait.
            deadline = time.time() + 30
            while time.time() < deadline:
                if os.path.exists(texts) and "[ press... ]" in open(texts, encoding="utf-8").read():
                    break
                time.sleep(0.1)
            subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", "--clearmodifiers", "x"], check=True,
                           timeout=60)
            out, err = p.communicate(timeout=120)
        finally:
            if p.poll() is None:
                p.kill()
                p.communicate()
        self.assertIn("rc=", out, err)
        ini = configparser.ConfigParser(strict=False, delimiters=("=",), comment_prefixes=("#", ";"),
                                        interpolation=None)
        ini.read(os.path.join(self.tmp, "keybinds.ini"), encoding="utf-8")
        self.assertEqual(ini.get("player1", "cross", fallback="<missing>"), "X")
        # Each line is a text and the rectangle of its item, tab-separated.
        last = [line.split("\t")[0] for line in open(texts, encoding="utf-8").read().splitlines()]
        # The Cross cell: its label, then its primary key.
        self.assertTrue(any(last[i] == "Cross" and last[i + 1] == "X" for i in range(len(last) - 1)), last)


if __name__ == "__main__":
    unittest.main()
