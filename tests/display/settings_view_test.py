"""The launcher's Settings view in a real window: launcher_demo under Xvfb with software GL, driven
by the launcher's UI script; the texts of the last frame come back through --texts."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

# The folder the build lays the program out in (build/src): its assets are the ones a player gets.
PROGRAM_DIR = os.path.dirname(d.EXE)
DEMO_HOST = os.path.join(os.path.dirname(d.EXE), "launcher_demo")


def read_texts(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            rows.append((parts[0], [float(v) for v in parts[1:5]]))
    return rows


class SettingsView(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-settings-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_demo(self, script, texts):
        env = d.env(LNG_SCRIPT=script, LNG_FORCE_USABLE_BOUNDS="3000x2000")
        env.pop("PSX_NO_LAUNCHER", None)
        cmd = [DEMO_HOST, "--assets", PROGRAM_DIR, "--config", os.path.join(self.tmp, "config.ini"), "--texts", texts]
        return subprocess.run(cmd, cwd=self.tmp, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=120)

    def test_tabs_preset_bar_and_shot(self):
        shot = os.path.join(self.tmp, "settings.png")
        texts = os.path.join(self.tmp, "texts.txt")
        r = self.run_demo("view:settings;wait:5;shot:%s;quit" % shot, texts)
        self.assertIn("view=1\n", r.stdout, r.stderr)
        check = subprocess.run(["pngcheck", shot], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout)
        rows = read_texts(texts)
        names = [t for t, _ in rows]
        # No "pgxp" feature in this host's runtime settings: three tabs, and General is open.
        for tab in ("General", "Display", "Hotkeys"):
            self.assertIn(tab, names)
        self.assertNotIn("PGXP", names)
        self.assertIn("AUDIO", names)
        self.assertIn("Volume", names)

        # The item drawn just before the "Hotkeys" label is the "Display" tab: click it.
        rect = next(rc for t, rc in rows if t == "Hotkeys")
        x, y = (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2
        texts2 = os.path.join(self.tmp, "texts2.txt")
        shot2 = os.path.join(self.tmp, "display.png")
        r = self.run_demo("view:settings;wait:5;click:%d,%d;wait:5;shot:%s;quit" % (x, y, shot2), texts2)
        self.assertIn("view=1\n", r.stdout, r.stderr)
        names = [t for t, _ in read_texts(texts2)]
        self.assertIn("Picture preset", names)
        self.assertIn("Faithful", names)
        self.assertIn("Best", names)
        self.assertIn("DISPLAY", names)
        check = subprocess.run(["pngcheck", shot2], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout)


if __name__ == "__main__":
    unittest.main()
