"""A slot load of a damaged state file as a player meets it: the program's own slot file is damaged
in several ways, the run is started from that slot (PSX_LOAD_SLOT), and the on-screen display in
the window (read back through the X server) shows the slot and the reason, not only "Load failed":
the message box is wider and taller than one line, and the text the OSD was given names the reason."""
import glob
import os
import signal
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

BOX = (0x20, 0x20, 0x20)


def osd_box(path):
    """(top, bottom, widest run) of the OSD's box colour near the top of the window, or None."""
    img = Image.open(path).convert("RGB")
    w, h = img.size
    px = img.load()
    rows = []
    for y in range(min(h, 240)):
        run = best = 0
        for x in range(w):
            run = run + 1 if px[x, y] == BOX else 0
            best = max(best, run)
        if best >= 150:
            rows.append((y, best))
    if not rows:
        return None
    return rows[0][0], rows[-1][0], max(r[1] for r in rows)


class SlotLoadReason(unittest.TestCase):
    def test_damaged_slot_files_show_their_reason(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        r = subprocess.run([exe, "--no-launcher", "--headless", "--disc", d.DEMO, "--exit-at-frame", "31"],
                           env=d.env(CORVANTIX_TEST_SAVE_AT="30:1"), cwd=tmp, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        # The demo boots without a game configuration: its slot names carry the disc token.
        slot, = glob.glob(os.path.join(tmp, "bin", "openbios", "state_80010000_id*_slot01.pst"))
        with open(slot, "rb") as f:
            good = f.read()

        def flipped(b):
            b = bytearray(b)
            b[200] ^= 0x01
            return bytes(b)

        rows = [
            ("flipped byte", flipped(good), "checksum mismatch: the file is damaged"),
            ("truncated", good[:-9], "truncated: section"),
            ("trailing bytes", good + b"\0" * 5, "5 bytes follow its last section"),
            # Every header word of a slot file lies under its checksum.
            ("wrong magic", b"XXXX" + good[4:], "checksum mismatch: the file is damaged"),
        ]
        for name, data, reason in rows:
            with self.subTest(name):
                with open(slot, "wb") as f:
                    f.write(data)
                title = "cvx-slot-" + name.replace(" ", "-")
                p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", title],
                            tmp, PSX_LOAD_SLOT=1)
                box = None
                try:
                    info = d.wait_window(title, p)
                    self.assertIsNotNone(info, "window did not open")
                    end = time.time() + 6
                    shot = os.path.join(tmp, title + ".png")
                    while time.time() < end and not box:
                        d.grab(info["id"], shot)
                        box = osd_box(shot)
                        time.sleep(0.1)
                finally:
                    if p.poll() is None:
                        p.send_signal(signal.SIGTERM)
                    out, err = p.communicate(timeout=60)
                # The player's words first, then what the check found.
                self.assertIn("corvantix: osd: Load failed slot 1: the file is damaged (" + reason, out)
                self.assertIsNotNone(box, "the OSD showed the refusal")
                top, bottom, width = box
                # One line of "Load failed slot 1" is 18 characters (296 pixels before the window's
                # scale, 24 high); the reason makes the message wider and wrap onto more lines.
                self.assertGreater(bottom - top, 2 * 24, (name, box))
                self.assertGreater(width, 1.2 * 296, (name, box))
                self.assertIn("savestate: Load failed slot 1: the file is damaged (" + reason, err)


if __name__ == "__main__":
    unittest.main()
