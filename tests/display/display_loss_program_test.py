"""The X server going away under a running game: the program, started as a player starts it on a
display of its own (an Xvfb this test starts and then kills), recording a replay from power-on,
ends the run in order with the render thread on and off: not an abort, the run report beside the
program names the lost display, and the replay being recorded is written and plays back in sync
(the run ends at a frame boundary, as a signal ends it). A run halted on a fatal guest error whose
display then goes away keeps the halt's reason and ends with status 1. The display going away
while the launcher is up ends the program at once with status 1, its report naming the loss."""
import json
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cvx_display as d  # noqa: E402
from debug_client import ask_json, free_port  # noqa: E402

FPSCAM = os.path.join(d.program_folder.workloads_dir(), "fpscam.iso")
REASON = "native BIOS service unavailable: a0:a0"


def own_xvfb(tmp):
    """A private X server (it picks its own number); returns the process and its DISPLAY."""
    fd_path = os.path.join(tmp, "display")
    with open(fd_path, "w") as out:
        x = subprocess.Popen(["Xvfb", "-displayfd", str(out.fileno()), "-screen", "0", "1024x768x24", "-nolisten",
                              "tcp", "-noreset"], pass_fds=(out.fileno(),), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    number = d.wait_for(lambda: open(fd_path).read().strip(), timeout=30)
    if not number:
        x.kill()
        raise AssertionError("Xvfb did not start")
    return x, ":" + number


def lose_display(x, p):
    """Kills the X server under the running program: its output, and how long it took to end."""
    x.kill()
    x.wait()
    t0 = time.monotonic()
    out, err = p.communicate(timeout=30)
    return out, err, time.monotonic() - t0


def reap(p, x):
    """Whatever is still running of the program and its server is ended."""
    if p.poll() is None:
        p.kill()
        p.communicate()
    if x.poll() is None:
        x.kill()
        x.wait()


class DisplayLoss(unittest.TestCase):
    def test_lost_display_ends_the_run_in_order(self):
        for render_thread in ("1", "0"):
            with self.subTest(render_thread=render_thread):
                tmp = d.tmpdir()
                exe = d.program_copy(tmp)
                replay = os.path.join(tmp, "run.crvnpl")
                report = os.path.join(tmp, "bin", "psx_last_run_report.json")
                x, display = own_xvfb(tmp)
                port = free_port()
                p = d.start(exe, ["--no-launcher", "--renderer", "opengl", "--disc", d.DEMO, "--debug-port", str(port)],
                            tmp, DISPLAY=display, PSX_DEBUG_SERVER=1, PSX_RENDER_THREAD=render_thread,
                            PSX_REPLAY_RECORD_FILE=replay, PSX_REPLAY_RECORD_BOOT=1, PSX_INTERNAL_RESOLUTION="1x")
                try:
                    d.wait_debug_server(ask_json, port)
                    self.assertTrue(d.wait_frames(ask_json, port, 60), "the game does not run")
                    out, err, took = lose_display(x, p)
                finally:
                    reap(p, x)
                self.assertLess(took, 10, "the run lingered after the display went")
                self.assertEqual(p.returncode, 1, "status %d\n%s" % (p.returncode, err[-1500:]))
                self.assertIn("the display went away; shutting down (exit origin display_lost)", out)
                with open(report) as f:
                    r = json.load(f)
                self.assertEqual((r["reason"], r["exit_origin"]), ("display_lost", "display_lost"))
                m = re.search(r"replay_recorded: path=(\S+) frames=(\d+)", out + err)
                self.assertIsNotNone(m, out[-1500:] + err[-1500:])
                self.assertEqual(m.group(1), replay)
                frames = int(m.group(2))
                self.assertGreaterEqual(frames, 60)
                self.assertGreater(os.path.getsize(replay), 0)
                # Played back, it is the run it recorded, to its last frame.
                verdict = os.path.join(tmp, "verdict.json")
                play = subprocess.run([exe, "--no-launcher", "--headless", "--disc", d.DEMO, "--replay", replay,
                                       "--replay-verdict", verdict], cwd=tmp, env=d.env(PSX_REPLAY_EXIT_AT_END=1),
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
                self.assertEqual(play.returncode, 0, play.stdout[-2000:] + play.stderr[-2000:])
                with open(verdict) as f:
                    v = json.load(f)
                self.assertEqual((v["result"], v["frames_played"], v["frames_total"]), ("in_sync", frames, frames),
                                 json.dumps(v)[:1500])

    @unittest.skipUnless(os.path.isfile(FPSCAM), "no outside workloads beside the repository")
    def test_a_halted_run_keeps_its_reason_when_the_display_goes(self):
        # On fpscam Select (Right Shift) makes the guest call a kernel service the native kernel
        # lacks: the run halts with the reason in its window; then the display goes away.
        for render_thread in ("0", "1"):
            with self.subTest(render_thread=render_thread):
                tmp = d.tmpdir()
                exe = d.program_copy(tmp)
                report = os.path.join(tmp, "bin", "psx_last_run_report.json")
                x, display = own_xvfb(tmp)
                title = "cvx-halt-gone-%d-%s" % (os.getpid(), render_thread)
                p = d.start(exe, ["--no-launcher", "--renderer", "opengl", "--disc", FPSCAM, "--window-title", title],
                            tmp, DISPLAY=display, PSX_RENDER_THREAD=render_thread, PSX_INTERNAL_RESOLUTION="1x")
                try:
                    x_env = dict(os.environ, DISPLAY=display)
                    info = None
                    for _ in range(900):
                        r = subprocess.run(["xdotool", "search", "--name", title], env=x_env, capture_output=True,
                                           text=True, timeout=30)
                        if r.stdout.strip():
                            info = r.stdout.split()[0]
                            break
                        self.assertIsNone(p.poll(), "the run ended before its window opened")
                        time.sleep(0.1)
                    self.assertIsNotNone(info, "no window")

                    def halted():
                        try:
                            with open(report) as f:
                                return REASON in json.load(f)["reason"]
                        except (OSError, ValueError, KeyError):
                            return False
                    # Held for a few frames, pressed again until the guest has read it.
                    for _ in range(10):
                        subprocess.run(["xdotool", "windowfocus", "--sync", info, "keydown", "Shift_R", "sleep", "0.3",
                                        "keyup", "Shift_R"], env=x_env, check=True, timeout=30)
                        if d.wait_for(halted, timeout=3):
                            break
                    self.assertTrue(halted(), "Select did not halt the guest")
                    time.sleep(0.5)
                    self.assertIsNone(p.poll(), "the halted run waits in its window")
                    out, err, took = lose_display(x, p)
                finally:
                    reap(p, x)
                self.assertLess(took, 10, "the halted run lingered after the display went")
                self.assertEqual(p.returncode, 1, "status %d\n%s" % (p.returncode, err[-1500:]))
                self.assertIn("corvantix: the display went away after the fatal halt; shutting down (exit origin "
                              "display_lost_after_fatal_halt)", out)
                with open(report) as f:
                    r = json.load(f)
                self.assertIn(REASON, r["reason"])
                self.assertEqual(r["exit_origin"], "display_lost_after_fatal_halt")

    def test_lost_display_under_the_launcher_is_named(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        report = os.path.join(tmp, "bin", "psx_last_run_report.json")
        x, display = own_xvfb(tmp)
        # The launcher's boot marks go to standard error, kept in a file to be read while it runs:
        # the display goes only once the launcher has drawn its first frame (its window watched).
        err_path = os.path.join(tmp, "launcher.err")
        err_file = open(err_path, "w")
        p = subprocess.Popen([exe, "--disc", d.DEMO], cwd=tmp,
                             env=d.env_for_launcher(DISPLAY=display, PSX_LAUNCHER_BOOT_TIMING="1"),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err_file, text=True)

        def drawn():
            with open(err_path) as f:
                return "tui:first_swap" in f.read() or p.poll() is not None
        try:
            self.assertTrue(d.wait_for(drawn, timeout=90), "the launcher drew no frame")
            self.assertIsNone(p.poll(), "the program ended before its launcher opened")
            out, _, took = lose_display(x, p)
        finally:
            reap(p, x)
            err_file.close()
        with open(err_path) as f:
            err = f.read()
        self.assertLess(took, 10, "the launcher lingered after the display went")
        self.assertEqual(p.returncode, 1, "status %d\n%s" % (p.returncode, err[-1500:]))
        self.assertIn("corvantix: the display went away while the launcher was open; shutting down (exit origin "
                      "display_lost_in_launcher)", out)
        with open(report) as f:
            r = json.load(f)
        self.assertEqual((r["reason"], r["exit_origin"], r["exit_status"]),
                         ("display_lost_in_launcher", "display_lost_in_launcher", 1))


if __name__ == "__main__":
    unittest.main()
