"""Rewind reached from play, as a player meets it, through real keys (xdotool) into the game window:
F8 first says rewind is off; the in-game menu (F10) has a Rewind page whose first row turns it on
(its buffer row shows each size with the memory it takes); after closing the menu F8 opens the
rewind browser, and the log says what the history costs."""
import os
import signal
import subprocess
import sys
import time
import tomllib
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402


class RewindFromTheMenu(unittest.TestCase):
    def test_menu_turns_rewind_on_and_f8_opens_the_browser(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        out_path, err_path = os.path.join(tmp, "out.txt"), os.path.join(tmp, "err.txt")
        with open(out_path, "w") as out_f, open(err_path, "w") as err_f:
            p = subprocess.Popen([exe, "--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title",
                                  "cvx-rwmenu"], cwd=tmp, env=d.env(), stdin=subprocess.DEVNULL, stdout=out_f,
                                 stderr=err_f, text=True)

        def text(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()

        def osd_lines():
            return [l for l in text(out_path).splitlines() if l.startswith("corvantix: osd: Rewind")]

        try:
            info = d.wait_window("cvx-rwmenu", p)
            self.assertIsNotNone(info, "window did not open")

            def key(*keys):
                # The first window shown at start can be replaced by SDL when the picture output
                # is made: the keys go to the window of that title now.
                now = d.wait_window("cvx-rwmenu", p)
                self.assertIsNotNone(now, "window closed")
                subprocess.run(["xdotool", "windowfocus", "--sync", now["id"], "key", "--clearmodifiers", "--delay",
                                "150"] + list(keys), check=True, timeout=30)

            # F8 until the game takes keys and answers that rewind is off (a slow start takes longer).
            self.assertTrue(d.wait_for(lambda: key("F8") or osd_lines(), timeout=60, step=1.0),
                            "F8 was never answered: " + text(out_path))
            # F10, down to the Rewind page, into it, Right turns the first row on.
            key("F10", "Down", "Down", "Return")
            time.sleep(0.4)
            d.grab(d.wait_window("cvx-rwmenu", p)["id"], os.path.join(tmp, "rewind_page.png"))
            key("Right", "Escape", "Escape")
            self.assertTrue(d.wait_for(lambda: "corvantix: rewind on (" in text(err_path), timeout=60),
                            "the menu's row never turned rewind on: " + text(err_path))
            key("F8")
            self.assertTrue(d.wait_for(lambda: "corvantix: osd: Rewind" in osd_lines(), timeout=60),
                            "F8 with rewind on opened no browser: " + text(out_path))
        finally:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
            p.wait(timeout=60)
        out, err = text(out_path), text(err_path)
        osd = [l for l in out.splitlines() if l.startswith("corvantix: osd: Rewind")]
        self.assertEqual(osd[:1], ["corvantix: osd: Rewind is off \u2014 enable it in Settings"], out)
        self.assertIn("corvantix: osd: Rewind", osd[1:], out)
        self.assertIn("corvantix: rewind on (interval=15 fmv=4 depth=50 ~12.5s)", err)
        self.assertIn("corvantix: rewind history takes ~", err)
        # The menu's "Saved" holds: the choice is the player's setting at the next start.
        with open(os.path.join(os.path.dirname(exe), "settings.toml"), "rb") as f:
            kept = tomllib.load(f)
        self.assertIs(kept.get("video", {}).get("rewind"), True, kept)


if __name__ == "__main__":
    unittest.main()
