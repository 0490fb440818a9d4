"""The game's notes as a player reads them in the window (read back through the X server, the text
decoded glyph by glyph from the note box):
- F6 pressed three times quickly: the note on screen says "Scanlines on" over a picture with
  scanlines until its time is up, and never "Scanlines off" (the toggle's notes replace each other;
  they used to queue as two subjects, the stale one shown last);
- a start with a settings.toml every user may write: the note names the file and why it was not
  taken on its first lines, the folder last;
- a recording from power-on (OpenGL) and its playback (software): "Recording replay from
  power-on", "Replay saved", "Replay playing" and "Replay finished (in sync)" are read on screen;
- both card files folders: each card's refusal is on screen in turn, its reason whole down to
  "the file is left alone" (a note too long for three lines takes more, it is not cut);
- a three-disc set whose disc 2 is cut short and disc 3 removed after the start, both asked for
  at once: each disc's refusal is on screen in turn;
- a two-disc set whose disc 2 is removed after the start, changed to in each in-game menu (the
  provider's, and the fallback one with PSX_OVERLAY=0): the drive keeps disc 1, the menu that
  opens again says "Mounted: Disc 1", and the note says disc 1 stays in the drive."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
import osd_pixels  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402
from ingame_window_test import Run, dark_rows, every_line_has_a_gap, row_profile  # noqa: E402


def notes_read(r, wanted, name, timeout=60):
    """The notes read off the window, in the order they came up, until every text of `wanted`
    (each a note's lines joined by spaces) was read or `timeout` seconds passed."""
    seen = []
    end = time.monotonic() + timeout
    while time.monotonic() < end and not all(w in seen for w in wanted):
        text = " ".join(osd_pixels.lines(r.shot(name)))
        if text and (not seen or seen[-1] != text):
            seen.append(text)
        if r.p.poll() is not None:
            break
    return seen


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

    def test_replay_notes_are_read_on_screen(self):
        tmp = d.tmpdir()
        d.program_copy(tmp)
        replay = os.path.join(tmp, "run.crvnpl")
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", "opengl"], "cvx-notes-rec", tmp,
                PSX_INTERNAL_RESOLUTION="1x", PSX_REPLAY_RECORD_BOOT="1", PSX_REPLAY_RECORD_FILE=replay,
                PSX_REPLAY_RECORD_FRAMES="120")
        wanted = ["Recording replay from power-on", "Replay saved"]
        seen = notes_read(r, wanted, "rec.png")
        self.assertEqual([t for t in seen if t in wanted], wanted, (seen, r.output()[-2000:]))
        self.assertTrue(os.path.isfile(replay), r.output()[-2000:])
        r.stop()
        # The software presenter scales its 1280x960 picture to the window: a window of that size
        # shows the notes at a whole scale, as the glyph reader reads them.
        settings = os.path.join(tmp, "bin", "settings.toml")
        text = open(settings).read() if os.path.exists(settings) else ""
        size = "window_width = 1280\nwindow_height = 960\n"
        text = text.replace("[video]\n", "[video]\n" + size, 1) if "[video]\n" in text else text + "\n[video]\n" + size
        with open(settings, "w") as f:
            f.write(text)
        p = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software"], "cvx-notes-play", tmp,
                PSX_REPLAY_FILE=replay)
        self.assertEqual((p.info["width"], p.info["height"]), (1280, 960), p.info)
        wanted = ["Replay playing", "Replay finished (in sync)"]
        seen = notes_read(p, wanted, "play.png")
        self.assertEqual([t for t in seen if t in wanted], wanted, (seen, p.output()[-2000:]))

    def test_both_refused_cards_are_shown_in_turn_and_whole(self):
        tmp = d.tmpdir()
        d.program_copy(tmp)
        for n in (1, 2):
            os.mkdir(os.path.join(tmp, "bin", "card%d.mcd" % n))
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--renderer", "opengl"], "cvx-notes-cards", tmp,
                PSX_INTERNAL_RESOLUTION="1x")
        said = ("Memory card card%d.mcd: is not a regular file (a folder, FIFO, socket or device); the slot has no "
                "card this run and the file is left alone")
        wanted = [said % 1, said % 2]
        seen = notes_read(r, wanted, "cards.png")
        self.assertEqual([t for t in seen if t in wanted], wanted, (seen, r.output()[-3000:]))
        self.assertFalse([t for t in seen if t.startswith("Memory card") and t not in wanted], seen)

    def test_two_refused_discs_are_shown_in_turn(self):
        tmp = d.tmpdir()
        d.program_copy(tmp)
        toml, discs = d.three_disc_set_with_a_cut_second(tmp)
        port = free_port()
        r = Run(self, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl",
                       "--debug-port", str(port)], "cvx-notes-discs", tmp, PSX_DEBUG_SERVER=1,
                PSX_INTERNAL_RESOLUTION="1x")
        d.wait_debug_server(ask, port)
        self.assertTrue(d.wait_for(lambda: osd_pixels.box(r.shot("discs_start.png")) is None, timeout=40),
                        "the start's notes stay: %r" % osd_pixels.lines(r.shot("discs_start.png")))
        os.remove(discs[2])
        # Disc 2 refused (cut short), then disc 3 (gone), one right after the other: both are said.
        self.assertFalse(ask(port, {"cmd": "disc_select", "n": 2, "id": 1})["ok"])
        self.assertFalse(ask(port, {"cmd": "disc_select", "n": 3, "id": 2})["ok"])
        wanted = ["Disc 2 was not inserted: The disc image is cut short: it holds %d sectors, its volume declares "
                  "%d. Disc 1 stays in the drive." % (
                      os.path.getsize(discs[1]) // 2048, os.path.getsize(discs[0]) // 2048),
                  "Disc 3 was not inserted: its image could not be opened. Disc 1 stays in the drive."]
        seen = notes_read(r, wanted, "discs.png")
        self.assertEqual([t for t in seen if t in wanted], wanted, (seen, r.output()[-3000:]))

    def check_failed_disc_change(self, renderer, title, keys, **env):
        tmp = d.tmpdir()
        d.program_copy(tmp)
        toml, discs = d.two_disc_set(tmp)
        port = free_port()
        r = Run(self, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", renderer,
                       "--debug-port", str(port)], title, tmp, PSX_DEBUG_SERVER=1, **env)
        d.wait_debug_server(ask, port)
        d.wait_frames(ask, port, 60)
        drive = ask(port, {"cmd": "disc_select", "n": 0, "id": 1})
        self.assertEqual((drive["selected"], drive["has_disc"]), (1, True), drive)
        os.remove(discs[1])  # disc 2's file goes away while the game runs
        r.key("F10")
        time.sleep(0.7)
        for k in keys:
            r.key(k)
            time.sleep(0.3)
        said = "Disc 2 was not inserted: its image could not be opened. Disc 1 stays in the drive."
        self.assertTrue(d.wait_for(lambda: "osd: " + said in r.output(), timeout=20), r.output()[-3000:])
        host = {}

        def reopened():
            host.update(ask(port, {"cmd": "menu_host", "id": 2}))
            return host["open"] == 1
        self.assertTrue(d.wait_for(reopened, timeout=20), host)
        self.assertEqual((host["menu_subtitle"], host["disc_mounted"]), ("Mounted: Disc 1", 1), host)
        after = ask(port, {"cmd": "disc_select", "n": 0, "id": 3})
        self.assertEqual((after["selected"], after["has_disc"], after["sectors"]),
                         (1, True, drive["sectors"]), after)
        log = ask(port, {"cmd": "disc_tray_log", "id": 4})["events"][-1]
        self.assertEqual((log["requested"], log["from"], log["to"], log["result"]), (2, 1, 1, "open_failed"), log)
        self.assertNotIn("Disc 2 inserted", r.output())

    def test_a_failed_disc_change_keeps_disc_1_in_the_provider_menu(self):
        # Disc section (fifth): "Selected disc" 1 -> 2, then "Insert disc and resume".
        self.check_failed_disc_change("opengl", "cvx-notes-provdisc",
                                      ("Down", "Down", "Down", "Down", "Return", "Right", "Down", "Return"))

    def test_a_failed_disc_change_keeps_disc_1_in_the_fallback_menu(self):
        # Disc page (first): "Selected disc" 1 -> 2, then "Insert disc and resume".
        self.check_failed_disc_change("software", "cvx-notes-falldisc", ("Return", "Right", "Down", "Return"),
                                      PSX_OVERLAY="0")


if __name__ == "__main__":
    unittest.main()
