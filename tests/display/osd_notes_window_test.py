"""The game's notes as a player reads them in the window (read back through the X server, the text
decoded glyph by glyph from the note box):
- F6 pressed three times quickly: the note on screen says "Scanlines on" over a picture with
  scanlines until its time is up, and never "Scanlines off" (the toggle's notes replace each other;
  they used to queue as two subjects, the stale one shown last);
- a start with a settings.toml every user may write: the note names the file and why it was not
  taken on its first lines, the folder last."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cvx_display as d  # noqa: E402
import osd_pixels  # noqa: E402
from ingame_window_test import Run, dark_rows, every_line_has_a_gap, row_profile  # noqa: E402


class OsdNotesWindow(unittest.TestCase):
    def test_a_toggle_pressed_three_times_shows_the_state_it_left(self):
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", "opengl"], "cvx-notes-f6",
                PSX_INTERNAL_RESOLUTION="1x")
        # The start's own notes go first: the box must be the toggle's.
        self.assertTrue(d.wait_for(lambda: osd_pixels.box(r.shot("start.png")) is None, timeout=40),
                        "the start's notes stay: %r" % osd_pixels.lines(r.shot("start.png")))
        img = r.shot("before.png")
        band = (0, 40, img.height // 2 - 20, img.height // 2 + 20)
        self.assertEqual(dark_rows(row_profile(img, *band)), [], "no scanlines before F6")
        r.key("F6", "F6", "F6")  # 120 ms apart
        pressed = time.monotonic()
        self.assertTrue(d.wait_for(lambda: r.output().count("osd: Scanlines") == 3, timeout=10), r.output()[-2000:])
        seen = []
        while time.monotonic() - pressed < 2.6:
            shot = r.shot("after.png")
            seen.append((round(time.monotonic() - pressed, 2), osd_pixels.lines(shot), shot))
        texts = [(t, lines) for t, lines, _ in seen]
        self.assertNotIn(["Scanlines off"], [lines for _, lines in texts], texts)
        on = [(t, shot) for t, lines, shot in seen if lines == ["Scanlines on"]]
        self.assertTrue(on, texts)
        # Once the note's time is up the box is gone: no stale note of the toggle follows it.
        self.assertTrue(any(t > on[-1][0] and not lines for t, lines in texts), texts)
        self.assertTrue(every_line_has_a_gap(row_profile(on[-1][1], *band)), "the picture has its scanlines")

    def test_a_refused_settings_file_is_named_with_its_reason(self):
        tmp = d.tmpdir()
        d.program_copy(tmp)
        settings = os.path.join(tmp, "bin", "settings.toml")
        with open(settings, "w") as f:
            f.write("[audio]\nvolume = 7\n")
        os.chmod(settings, 0o666)
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", "opengl"], "cvx-notes-refused", tmp,
                PSX_INTERNAL_RESOLUTION="1x")
        want = ["settings.toml (the file is writable by", "every user) not used: another user"]

        def named():
            shown = osd_pixels.lines(r.shot("refused.png"))
            return shown if shown[:2] == want else None
        self.assertTrue(d.wait_for(named, timeout=40), osd_pixels.lines(r.shot("refused.png")))
        self.assertIn("corvantix: osd: settings.toml (the file is writable by every user) not used: another user could "
                      "have put it there (in %s)\n" % os.path.join(tmp, "bin"), r.output())


if __name__ == "__main__":
    unittest.main()
