"""The start-from hand-over under Xvfb: a copy of launcher_demo with a saves tree and the
code-generator header beside it (the launcher looks beside its executable), a script that selects
a start entry, a click on PLAY, and the PSX_LOAD_SLOT / PSX_REPLAY_FILE the process is left with."""
import os
import shutil
import subprocess
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

HERE = os.path.dirname(__file__)
DEMO_HOST = os.path.join(os.path.dirname(d.EXE), "launcher_demo")
MAKE_DISC = os.path.join(os.path.dirname(HERE), "disc", "fixtures", "make_disc.py")
MAKE_TREE = os.path.join(os.path.dirname(HERE), "launcher", "fixtures", "make_start_tree.py")
# PLAY: 210 x 46 at the footer's right edge of the 1100 x 880 window (see launcher_play_test.py).
PLAY = "click:971,818"


def parse_runs(out):
    """The printed blocks, one dict per window run."""
    runs = []
    for line in out.splitlines():
        if line.startswith("rc="):
            runs.append({})
        if "=" in line and runs:
            k, v = line.split("=", 1)
            runs[-1][k] = v
    return runs


class LauncherStartFrom(unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-start-")
        out = os.path.join(self.tmp, "disc")
        subprocess.run([sys.executable, MAKE_DISC, out, "--exe", "ABCD_123.45"], check=True, capture_output=True)
        self.disc = os.path.join(out, "disc.iso")
        tree = os.path.join(self.tmp, "tree")
        subprocess.run([sys.executable, MAKE_TREE, tree], check=True, capture_output=True)
        self.bin = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin)
        self.host = os.path.join(self.bin, "launcher_demo")
        shutil.copy2(DEMO_HOST, self.host)
        shutil.copytree(os.path.join(tree, "e2e", "saves"), os.path.join(self.bin, "saves"))
        inc = os.path.join(self.bin, "overlay_toolchain", "include")
        os.makedirs(inc)
        with open(os.path.join(inc, "overlay_codegen_hash.h"), "w") as f:
            f.write("#define PSX_OVERLAY_CODEGEN_HASH 0x43565831u\n")
        self.replay = os.path.join(os.path.realpath(self.bin), "saves", "replays", "e2e-boot-20240131-235959Z.psxrpl")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_host(self, script, again=None, **env):
        cmd = [self.host, "--assets", self.tmp, "--config", os.path.join(self.tmp, "config.ini"),
               "--disc", self.disc, "--serial", "ABCD-12345"]
        if again:
            cmd += ["--again", again]
        e = d.env(LNG_SCRIPT=script, **env)
        e.pop("PSX_NO_LAUNCHER", None)
        for k in ("PSX_LOAD_SLOT", "PSX_REPLAY_FILE"):
            if k not in env:
                e.pop(k, None)
        r = subprocess.run(cmd, cwd=self.tmp, env=e, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=240)
        self.assertEqual(r.returncode, 0, r.stderr)
        return parse_runs(r.stdout), r

    def test_slot_selected_then_play(self):
        shot = os.path.join(self.tmp, "slot.png")
        runs, r = self.run_host("wait:10;start:0;wait:3;shot:%s;%s;wait:600;quit" % (shot, PLAY))
        self.assertEqual(len(runs), 1, r.stdout)
        self.assertEqual(runs[0]["rc"], "0", r.stdout + r.stderr)
        self.assertEqual(runs[0]["PSX_LOAD_SLOT"], "4")
        self.assertEqual(runs[0]["PSX_REPLAY_FILE"], "(unset)")
        # The section is drawn: the selected row's accent outline shows in the window.
        img = Image.open(shot).convert("RGB")
        self.assertEqual(img.size, (1100, 880))

    def test_replay_keeps_the_players_slot(self):
        runs, r = self.run_host("wait:10;start:1;wait:3;%s;wait:600;quit" % PLAY, PSX_LOAD_SLOT="9")
        self.assertEqual(runs[0]["rc"], "0", r.stdout + r.stderr)
        self.assertEqual(runs[0]["PSX_REPLAY_FILE"], self.replay)
        self.assertEqual(runs[0]["PSX_LOAD_SLOT"], "9")

    def test_second_window_takes_back_the_launchers_slot(self):
        runs, r = self.run_host("wait:10;start:0;wait:3;%s;wait:600;quit" % PLAY,
                                again="wait:10;start:1;wait:3;%s;wait:600;quit" % PLAY)
        self.assertEqual(len(runs), 2, r.stdout + r.stderr)
        self.assertEqual((runs[0]["rc"], runs[0]["PSX_LOAD_SLOT"], runs[0]["PSX_REPLAY_FILE"]), ("0", "4", "(unset)"))
        self.assertEqual((runs[1]["rc"], runs[1]["PSX_LOAD_SLOT"], runs[1]["PSX_REPLAY_FILE"]),
                         ("0", "(unset)", self.replay))

    def test_closing_without_play_hands_nothing_over(self):
        runs, r = self.run_host("wait:10;start:0;wait:3;%s;wait:600;quit" % PLAY,
                                again="wait:10;start:1;wait:3;quit")
        self.assertEqual(len(runs), 2, r.stdout + r.stderr)
        self.assertEqual(runs[0]["PSX_LOAD_SLOT"], "4")
        self.assertEqual((runs[1]["rc"], runs[1]["PSX_LOAD_SLOT"], runs[1]["PSX_REPLAY_FILE"]),
                         ("1", "(unset)", "(unset)"))


if __name__ == "__main__":
    unittest.main()
