"""A disc chosen by the launcher that the game.toml beside the program does not describe: a copy
of the program laid out as build/src/ holds it (the demo's game.toml, the assets), a remembered
disc of another program in disc.cfg, the launcher's PLAY. The game starts without the demo's
configuration (no game id for its mods, no text guard from the demo's executable, the booted
executable's own entry), and the start says why in one line."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cvx_display as d  # noqa: E402
import guest_disc  # noqa: E402

PLAY = "click:971,818"  # 210 x 46 at the footer's right edge of the 1100 x 880 window
GUEST = r"""
#include "nk_kcall.h"
NK_KFN(k_printf, 0xA0, 0x3F)
NK_START
int k_printf(const char* fmt, ...);
int main(void) {
    k_printf("guest running\n");
    for (;;) {
    }
    return 0;
}
"""


class LauncherChosenDisc(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        self.tmp = d.tmpdir("cvx-launcher-cfg-disc-")
        self.exe = d.program_copy(self.tmp)
        bindir = os.path.dirname(self.exe)
        src = os.path.dirname(d.EXE)
        shutil.copy2(os.path.join(src, "game.toml"), os.path.join(bindir, "game.toml"))
        os.makedirs(os.path.join(self.tmp, "guest"))
        self.guest = guest_disc.build(os.path.join(self.tmp, "guest"), GUEST)
        with open(os.path.join(bindir, "disc.cfg"), "w") as f:
            f.write(self.guest.cue + "\n")
        self.texts = os.path.join(self.tmp, "texts.txt")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_a_disc_the_game_toml_does_not_describe_starts_unconfigured(self):
        p = self.launch("wait:10;%s;wait:1000000" % PLAY, PSX_RUNTIME_PERF_DIAG="1", PSX_BENCH_WINDOW="20:40",
                        PSX_BENCH_EXIT="1", PSX_DEBUG_SERVER="0")
        self.assertEqual(self.finish(p, 240), 0, self.logs()[-4000:])
        out = self.logs()
        self.assertIn("loaded game config", out)  # the launcher ran for the demo's title
        lines = [l for l in out.splitlines() if "is not this disc's configuration" in l and "osd:" not in l]
        self.assertEqual(len(lines), 1, out[-4000:])
        self.assertIn("game.toml is not this disc's configuration (it boots ABCD_123.45, the file names DEMO.EXE); "
                      "starting without it", lines[0])
        self.assertIn('mods resolve for game id ""', out)
        self.assertNotIn("text image guard armed", out)
        self.assertIn("guest running", out)
        self.assertIn("bios phase: end=game_entry", out)


if __name__ == "__main__":
    unittest.main()
