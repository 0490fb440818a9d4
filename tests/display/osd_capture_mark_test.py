"""Real key events into the game window and the on-screen display as the window shows it: Ctrl+M
typed with xdotool shows "Capture mark needs a debug-tools build" in the OSD's dark box at the top
left margin (read back with ImageMagick's import), with both presenters; a config.ini beside the
program that binds CaptureMark to F2 makes F2 do the same while Ctrl+M does nothing."""
import os
import signal
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

TEXT = "Capture mark needs a debug-tools build"
BOX = (0x20, 0x20, 0x20)


def osd_box_shown(tmp, info):
    """Whether the OSD's box is at the top-left margin of the window now (a few grabs). The
    presenters may scale the OSD (the software one through its logical size, with smoothing), so
    the box is found as a long run of its exact colour in a row near the top, starting within the
    margin: one line of 38 characters is 616 pixels wide before scaling."""
    path = os.path.join(tmp, "grab.png")
    for _ in range(6):
        d.grab(info["id"], path)
        img = Image.open(path).convert("RGB")
        w, h = img.size
        px = img.load()
        for y in range(min(h, 120)):
            x = 0
            while x < min(w, 48) and px[x, y] != BOX:
                x += 1
            start = x
            while x < w and px[x, y] == BOX:
                x += 1
            if start < 48 and x - start >= 600:
                return True
        time.sleep(0.15)
    return False


class OsdCaptureMark(unittest.TestCase):
    def run_keys(self, renderer, keys, config=None):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        if config is not None:
            with open(os.path.join(tmp, "bin", "config.ini"), "w") as f:
                f.write(config)
        title = "cvx-osd-" + renderer
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", renderer, "--window-title", title], tmp)
        shown = []
        try:
            info = d.wait_window(title, p)
            self.assertIsNotNone(info, "window did not open")
            time.sleep(1.0)  # the first frames drain the events of the window's opening
            before = osd_box_shown(tmp, info)
            self.assertFalse(before, "the OSD box is there before any key")
            for key in keys:
                subprocess.run(["xdotool", "windowfocus", "--sync", info["id"], "key", "--clearmodifiers", key],
                               check=True, timeout=30)
                shown.append(osd_box_shown(tmp, info))
                time.sleep(2.2)  # the message lasts 2000 ms
            p.send_signal(signal.SIGTERM)
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 0, err)
        return shown, out

    def test_ctrl_m_shows_the_capture_mark_text(self):
        for renderer in ("software", "opengl"):
            with self.subTest(renderer=renderer):
                shown, out = self.run_keys(renderer, ["ctrl+m"])
                self.assertIn("corvantix: osd: " + TEXT, out)
                self.assertEqual(shown, [True])

    def test_config_binding_moves_the_key(self):
        shown, out = self.run_keys("software", ["ctrl+m", "F2"], config="[KeyMap]\nCaptureMark = F2\n")
        self.assertEqual(out.count("corvantix: osd: " + TEXT), 1, out)
        self.assertEqual(shown, [False, True])


if __name__ == "__main__":
    unittest.main()
