"""A disc chosen by the launcher that the game.toml beside the program does not describe: a copy
of the program laid out as build/src/ holds it (the demo's game.toml, the assets), a remembered
disc of another program in disc.cfg, the launcher's PLAY. The game starts without the demo's
configuration (no game id for its mods, no text guard from the demo's executable, the booted
executable's own entry), and the start says why in one line.

Then the values of such a file: the demo's game.toml with idle skipping, scanlines and native
widescreen beside the program, a disc picked in the launcher's own browser and PLAY clicked with
a real X click. An outside disc starts with the idle skip, scanlines and widescreen of a start the
file never configured (the debug server's answers for `--disc` of that disc), the demo disc picked
the same way with the file's."""
import json
import os
import shutil
import socket
import subprocess
import sys
import time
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
        # The start-up switches are said once, though the file's values were taken back.
        for said in ("corvantix: idle_skip disabled", "corvantix: precise slicing off"):
            self.assertEqual(out.count(said + "\n"), 1, "%r: %s" % (said, out[-4000:]))
        lines = [l for l in out.splitlines() if "is not this disc's configuration" in l and "osd:" not in l]
        self.assertEqual(len(lines), 1, out[-4000:])
        self.assertIn("game.toml is not this disc's configuration (it boots ABCD_123.45, the file names DEMO.EXE); "
                      "starting without it", lines[0])
        self.assertIn('mods resolve for game id ""', out)
        self.assertNotIn("text image guard armed", out)
        self.assertIn("guest running", out)
        self.assertIn("bios phase: end=game_entry", out)


DEBUG_PORT = 4370  # the program's own default: a file that is taken back takes its port with it
TITLE = "Corvantix Demo - Launcher"
BUILTIN_BROWSE = (224, 587)
PICKER_USE = (303, 708)
PLAY_AT = (971, 818)
WORKLOADS = d.program_folder.workloads_dir()
OUTSIDE = os.path.join(WORKLOADS, "fpscam.iso")
# What the test's game.toml adds to the demo's: values whose effect the running game shows.
EXTRA = """
[video]
scanlines = true

[widescreen]
native_wide = true
"""
FILES_VALUES = {"idle_skip": 1, "scanlines": 1, "native_wide": 1}


def ask(line, timeout=10):
    return d.debug_line(DEBUG_PORT, line, timeout)


def port_free():
    """No program listens there any more (the connections the test closed may still linger)."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", DEBUG_PORT))
        return True
    except OSError:
        return False
    finally:
        s.close()


class LauncherChosenDiscValues(d.LauncherRun, unittest.TestCase):
    def setUp(self):
        if not os.path.isfile(OUTSIDE):
            self.skipTest("no outside workloads beside the repository")
        self.tmp = d.tmpdir("cvx-launcher-cfg-values-")
        self.exe = d.program_copy(self.tmp)
        bindir = os.path.dirname(self.exe)
        with open(os.path.join(os.path.dirname(d.EXE), "game.toml")) as f:
            toml = f.read()
        with open(os.path.join(bindir, "game.toml"), "w") as f:
            f.write(toml.replace("idle_skip = false", "idle_skip = true") + EXTRA)
        self.texts = os.path.join(self.tmp, "texts.txt")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def answers(self, p):
        """What the running game shows of the file's values: idle skip, scanlines, native wide."""
        self.assertTrue(d.wait_for(lambda: "debug server LISTENING" in self.logs() or p.poll() is not None, 180),
                        self.logs()[-4000:])
        self.assertIsNone(p.poll(), self.logs()[-4000:])
        got = {"idle_skip": json.loads(ask('{"cmd":"idle_skip","id":1}\n'))["enabled"],
               "scanlines": json.loads(ask('{"cmd":"scanline","id":2}\n'))["scanlines"],
               "native_wide": json.loads(ask('{"cmd":"ws_nw","id":3}\n'))["native_wide"]}
        ask("quit\n")
        self.finish(p, 120)
        return got, self.logs()

    def through_launcher(self, disc):
        """The disc picked in the launcher's built-in browser, then PLAY by a real click."""
        self.assertTrue(d.wait_for(port_free, 60), "port %d stays taken" % DEBUG_PORT)
        chosen = os.path.join(self.tmp, "chosen.png")
        if os.path.exists(chosen):
            os.remove(chosen)
        script = "wait:5;click:%d,%d;wait:5;text:%s;wait:2;click:%d,%d;wait:10;shot:%s;wait:1000000" % (
            BUILTIN_BROWSE + (disc,) + PICKER_USE + (chosen,))
        p = self.launch(script, PSX_DEBUG_SERVER="1")
        try:
            r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE],
                               capture_output=True, text=True, timeout=90)
            self.assertEqual(r.returncode, 0, self.logs()[-4000:])
            wid = r.stdout.split()[0]
            self.assertTrue(d.wait_for(lambda: os.path.exists(chosen), 120), self.logs()[-4000:])
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True, timeout=60)
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(PLAY_AT[0]), str(PLAY_AT[1])], check=True,
                           timeout=60)
            time.sleep(0.3)
            subprocess.run(["xdotool", "click", "1"], check=True, timeout=60)
            return self.answers(p)
        finally:
            if p.poll() is None:
                p.kill()
                self.finish(p, 30)

    def through_command_line(self, disc):
        self.assertTrue(d.wait_for(port_free, 60), "port %d stays taken" % DEBUG_PORT)
        self.out = open(os.path.join(self.tmp, "out.txt"), "w")
        self.err = open(os.path.join(self.tmp, "err.txt"), "w")
        p = subprocess.Popen([self.exe, "--disc", disc], cwd=self.tmp, env=d.env(PSX_DEBUG_SERVER="1"),
                             stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err)
        try:
            return self.answers(p)
        finally:
            if p.poll() is None:
                p.kill()
                self.finish(p, 30)

    def test_a_disc_the_file_does_not_describe_gets_none_of_its_values(self):
        unconfigured, out = self.through_command_line(OUTSIDE)
        self.assertIn("is not this disc's configuration", out)
        # Each value the file sets shows differently without it, so each answer tells who set it.
        for key, value in FILES_VALUES.items():
            self.assertNotEqual(unconfigured[key], value, (key, out[-4000:]))
        for disc, want in ((OUTSIDE, unconfigured), (d.DEMO, FILES_VALUES)):
            with self.subTest(disc=os.path.basename(disc)):
                got, out = self.through_launcher(disc)
                self.assertIn("loaded game config", out)  # the launcher ran as the demo's title
                taken_back = [l for l in out.splitlines() if "is not this disc's configuration" in l and "osd:" not in l]
                self.assertEqual(len(taken_back), 1 if disc == OUTSIDE else 0, out[-4000:])
                self.assertEqual(got, want, out[-4000:])


if __name__ == "__main__":
    unittest.main()
