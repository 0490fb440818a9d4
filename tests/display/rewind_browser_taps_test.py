"""The rewind browser as a player meets it, through real keys (xdotool) into the game window: with
rewind on, F8 opens the browser on the newest entry; single taps of Left and Return, each pressed
and released at once (far inside one 8 ms loop iteration), move exactly one entry back and load it."""
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

DEPTH = 50  # the smallest depth rewind offers


def key(info, *keys):
    # xdotool's key sends each press and its release back to back: a tap far shorter than 2 ms.
    subprocess.run(["xdotool", "windowfocus", "--sync", info["id"], "key", "--clearmodifiers", "--delay", "120"]
                   + list(keys), check=True, timeout=30)


class RewindBrowserTaps(unittest.TestCase):
    def test_single_taps_move_one_entry_and_load_it(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-rewind"],
                    tmp, PSX_REWIND=1, PSX_REWIND_INTERVAL=1, PSX_REWIND_DEPTH=DEPTH)
        try:
            info = d.wait_window("cvx-rewind", p)
            self.assertIsNotNone(info, "window did not open")
            time.sleep(3.0)  # more than DEPTH captures: the ring is full
            key(info, "F8", "Left", "Return")
            time.sleep(1.5)
        finally:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
            out, err = p.communicate(timeout=60)
        self.assertIn("corvantix: osd: Rewind\n", out, "F8 opened the browser")
        m = re.search(r"corvantix: rewind loaded entry (\d+) of (\d+) \(frame \d+\)", err)
        self.assertIsNotNone(m, "Return loaded an entry:\n" + err[-2000:])
        entry, count = int(m.group(1)), int(m.group(2))
        self.assertEqual(count, DEPTH)
        self.assertEqual(entry, count - 1, "one Left from the newest entry, then Return loads it")
        self.assertIn("corvantix: osd: Rewind loaded", out)


if __name__ == "__main__":
    unittest.main()
