"""A fatal halt in a window, as a player meets it: on fpscam, Select (Right Shift) makes the guest call
a kernel service the native kernel does not provide. The program, started as a player starts it,
keeps its window with the reason drawn over the stopped picture (the on-screen display's box at the
top left, three lines of text: how to leave, then the reason), and then, with status 1 on every road:
- without the debug server, a key ends the run (and without one it would end by itself after a
  bounded wait), with the render thread on as well; so does SIGTERM, through the session's shutdown;
- with the debug server listening (a key leaves the halted run to the tools), the window's close
  button ends the halted run at once, the report keeping the halt's reason and naming the close
  after the halt."""
import json
import os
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
                                            (False, "0", "sigterm")):
            with self.subTest(debug_server=debug, render_thread=render_thread, leave=leave):
                tmp = d.tmpdir()
                exe = d.program_copy(tmp)
                title = "cvx-fatal-%d-%d-%s-%s" % (os.getpid(), debug, render_thread, leave)
                args = ["--no-launcher", "--renderer", "opengl", "--disc", FPSCAM, "--window-title", title]
                extra = {}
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
                    # Held for a few frames: the game reads the pad once a frame.
                    subprocess.run(["xdotool", "windowfocus", "--sync", info["id"], "keydown", "Shift_R", "sleep",
                                    "0.3", "keyup", "Shift_R"], check=True, timeout=30)
                    halted = d.wait_for(lambda: (lambda r: r and REASON in r["reason"])(report(tmp)), timeout=30)
                    self.assertTrue(halted, "Select did not halt the guest")
                    # The window stays, with the reason over the stopped picture.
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
                    else:
                        d.key(info, "Return")
                    out, err = p.communicate(timeout=30)
                    took = time.monotonic() - t0
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.communicate()
                self.assertLess(took, 5, "the halted run did not end at once")
                self.assertIn("FATAL: " + REASON, err)
                self.assertIn("osd: Game stopped - ", out)
                r = report(tmp)
                self.assertIn(REASON, r["reason"])
                self.assertEqual(p.returncode, 1, err[-1500:])
                origin = {"close": "sdl_window_close_after_fatal_halt", "sigterm": "signal_sigterm_after_fatal_halt",
                          "key": "fatal_halt"}[leave]
                self.assertEqual(r["exit_origin"], origin)


if __name__ == "__main__":
    unittest.main()
