"""A fatal halt in a window, as a player meets it: on fpscam, Select (Right Shift) makes the guest call
a kernel service the native kernel does not provide. The program, started as a player starts it,
keeps its window with the reason drawn over the stopped picture (the on-screen display's box at the
top left, three lines of text: how to leave, then the reason), and then, with status 1 on every road:
- without the debug server, a key ends the run, with the render thread on as well; so do the
  close button, SIGTERM and the bounded wait running out (shortened here);
- with the debug server listening (a key leaves the halted run to the tools), the window's close
  button ends the halted run at once.
Every way out goes through the session's shutdown: the replay recorded from power-on is kept and
the report keeps the halt's reason and names what ended it. Headless (as a capture's hidden
window is), with nobody to wait for, the halt ends the run at once the same way, the --capture-wav
file finished with a whole header, and the replay of that halted run, played back, halts again
with a verdict that says so."""
import json
import os
import struct
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cvx_display as d  # noqa: E402
from debug_client import free_port  # noqa: E402
import osd_pixels  # noqa: E402

FPSCAM = os.path.join(d.program_folder.workloads_dir(), "fpscam.iso")
REASON = "native BIOS service unavailable: a0:a0"
BOX = (0x20, 0x20, 0x20)  # the on-screen display's background


def osd_rows(img):
    """Rows of the on-screen display's box at the top left (its background down column 9)."""
    return sum(1 for y in range(0, 120) if img.getpixel((9, y)) == BOX)


def white_in_box(img):
    return sum(1 for y in range(8, 8 + osd_rows(img)) for x in range(8, 600) if img.getpixel((x, y)) == (255, 255, 255))


def wav_is_whole(test, path):
    """The RIFF size and the data chunk's size say what the file holds, and it holds sound."""
    with open(path, "rb") as f:
        b = f.read()
    test.assertEqual(b[:4], b"RIFF")
    test.assertEqual(struct.unpack("<I", b[4:8])[0], len(b) - 8, "RIFF size")
    at = 12
    while at + 8 <= len(b) and b[at:at + 4] != b"data":
        at += 8 + struct.unpack("<I", b[at + 4:at + 8])[0]
    test.assertEqual(b[at:at + 4], b"data", "no data chunk")
    size = struct.unpack("<I", b[at + 4:at + 8])[0]
    test.assertEqual(size, len(b) - at - 8, "data size")
    test.assertGreater(size, 0, "no sound written")


def kept_replay(test, out, path):
    test.assertIn("replay_recorded: path=%s frames=" % path, out)
    test.assertGreater(os.path.getsize(path), 0)


def report(tmp):
    try:
        with open(os.path.join(tmp, "bin", "psx_last_run_report.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


@unittest.skipUnless(os.path.isfile(FPSCAM), "no outside workloads beside the repository")
class FatalHaltWindow(unittest.TestCase):
    def test_reason_on_screen_and_the_window_ends_the_halt(self):
        # (debug server, render thread): the render thread stopped before the halt's exit keeps
        # its status 1 (not an abort from the exit handlers).
        for debug, render_thread, leave in ((False, "0", "key"), (True, "0", "close"), (False, "1", "key"),
                                            (False, "0", "sigterm"), (False, "0", "close"), (False, "0", "timeout")):
            with self.subTest(debug_server=debug, render_thread=render_thread, leave=leave):
                tmp = d.tmpdir()
                exe = d.program_copy(tmp)
                title = "cvx-fatal-%d-%d-%s-%s" % (os.getpid(), debug, render_thread, leave)
                replay = os.path.join(tmp, "run.crvnpl")
                args = ["--no-launcher", "--renderer", "opengl", "--disc", FPSCAM, "--window-title", title]
                # Nobody presses a key on the timeout's road: a short wait (the other roads' a long one).
                extra = {"PSX_REPLAY_RECORD_FILE": replay, "PSX_REPLAY_RECORD_BOOT": "1",
                         "PSX_FATAL_WINDOW_WAIT_MS": "2000" if leave == "timeout" else "600000"}
                if debug:
                    args += ["--debug-port", str(free_port())]
                    extra["PSX_DEBUG_SERVER"] = "1"
                p = d.start(exe, args, tmp, PSX_INTERNAL_RESOLUTION="1x", PSX_RENDER_THREAD=render_thread, **extra)
                shot = os.path.join(tmp, "shot.png")

                def grab():
                    d.grab(info["id"], shot)
                    return Image.open(shot).convert("RGB")

                try:
                    info = d.wait_window(title, p, timeout=90)
                    self.assertIsNotNone(info, "no window")
                    # The start's own note (no game.toml) goes first: the box must be the halt's.
                    self.assertTrue(d.wait_for(lambda: osd_rows(grab()) == 0, timeout=30), "the start note stays")
                    # Held for a few frames (the game reads the pad once a frame), pressed again until
                    # the guest has read it: a loaded machine may run fewer frames than the hold.
                    def halted():
                        r = report(tmp)
                        return bool(r and REASON in r["reason"])
                    for _ in range(10):
                        subprocess.run(["xdotool", "windowfocus", "--sync", info["id"], "keydown", "Shift_R", "sleep",
                                        "0.3", "keyup", "Shift_R"], check=True, timeout=30)
                        if d.wait_for(halted, timeout=3):
                            break
                    self.assertTrue(halted(), "Select did not halt the guest")
                    # The window stays, with the reason over the stopped picture (read on the roads
                    # a player takes from it; the timeout's road only waits, however slow the machine).
                    if leave != "timeout":
                        self.assertTrue(d.wait_for(lambda: osd_rows(grab()) >= 60, timeout=10), "no reason on screen")
                        time.sleep(0.5)
                        img = grab()
                        self.assertIsNone(p.poll(), "the run ended before the reason could be read")
                        self.assertGreater(white_in_box(img), 1000, "the box holds no text")
                        # It says how to leave, then why the game stopped.
                        shown = osd_pixels.lines(img)
                        self.assertEqual(shown[:1], ["Game stopped - %s to quit:" % ("close window" if debug else
                                                                                      "press a key")], shown)
                        self.assertIn(REASON, " ".join(shown[1:]), shown)
                    t0 = time.monotonic()
                    if leave == "close":
                        d.close_button(info["id"])
                    elif leave == "sigterm":
                        p.send_signal(15)
                    elif leave == "key":
                        d.key(info, "Return")
                    out, err = p.communicate(timeout=60)
                    took = time.monotonic() - t0
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.communicate()
                if leave != "timeout":
                    self.assertLess(took, 5, "the halted run did not end at once")
                self.assertIn("FATAL: " + REASON, err)
                self.assertIn("osd: Game stopped - ", out)
                r = report(tmp)
                self.assertIn(REASON, r["reason"])
                self.assertEqual(p.returncode, 1, err[-1500:])
                origin = {"close": "sdl_window_close_after_fatal_halt", "sigterm": "signal_sigterm_after_fatal_halt",
                          "key": "key_after_fatal_halt", "timeout": "timeout_after_fatal_halt"}[leave]
                self.assertEqual((r["exit_origin"], r["exit_status"]), (origin, 1))
                self.assertIn("shutting down (exit origin %s)" % origin, out)
                kept_replay(self, out, replay)

    def test_a_headless_halt_ends_through_the_shutdown_and_its_replay_halts_again(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        wav = os.path.join(tmp, "a.wav")
        replay = os.path.join(tmp, "run.crvnpl")
        # Select held from power-on: the game's first pad read calls the missing kernel service.
        run = subprocess.run([exe, "--no-launcher", "--headless", "--disc", FPSCAM, "--capture-wav", wav], cwd=tmp,
                             env=d.env(PSX_HOLD_PADS="fffe", PSX_REPLAY_RECORD_FILE=replay, PSX_REPLAY_RECORD_BOOT=1,
                                       PSX_DEBUG_SERVER=0),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 1, run.stderr[-1500:])
        self.assertIn("FATAL: " + REASON, run.stderr)
        self.assertIn("corvantix: the run halted; shutting down (exit origin fatal_halt)", run.stdout)
        r = report(tmp)
        self.assertIn(REASON, r["reason"])
        self.assertEqual((r["exit_origin"], r["exit_status"]), ("fatal_halt", 1))
        kept_replay(self, run.stdout, replay)
        wav_is_whole(self, wav)
        verdict = os.path.join(tmp, "verdict.json")
        play = subprocess.run([exe, "--no-launcher", "--headless", "--disc", FPSCAM, "--replay", replay,
                               "--replay-verdict", verdict], cwd=tmp, env=d.env(PSX_DEBUG_SERVER=0),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        self.assertEqual(play.returncode, 1, play.stderr[-1500:])
        with open(verdict) as f:
            v = json.load(f)
        self.assertEqual(v["result"], "halted", v)
        self.assertIn("the game halted at frame", v["reason"])
        self.assertIn(REASON, v["reason"])


if __name__ == "__main__":
    unittest.main()
