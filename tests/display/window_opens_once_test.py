"""The game window opens once: with either renderer, the X server sees one game-sized top-level
window created and mapped, the one found by its title, and none destroyed before the run ends. (SDL's
OpenGL 2D renderer, which shows the software picture, replaces a window not made for OpenGL: a player
saw the window open, vanish and open again, and a tool that had found it by its id lost it.)"""
import os
import re
import select
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402


def top_level_events(text):
    """(event, window id, size or None) of each create, map and destroy under the root, in order."""
    events = []
    for m in re.finditer(r"^(CreateNotify|MapNotify|DestroyNotify) event.*\n(.*)$", text, re.M):
        kind, detail = m.group(1), m.group(2)
        wid = re.search(r"window (0x[0-9a-f]+)", detail).group(1)
        size = re.search(r"width (\d+), height (\d+)", detail)
        events.append((kind, wid, (int(size.group(1)), int(size.group(2))) if size else None))
    return events


def xev_listening(watch, timeout=60.0):
    """Returns once `watch` (xev on the root) reports events: a property set on the root until it
    prints the change, so no window the program makes afterwards can come before xev listens."""
    end = time.monotonic() + timeout
    refused = ""
    while time.monotonic() < end:
        # A loaded machine's fresh server can refuse a client for a moment: try again until the
        # time is up, then say what it answered.
        probe = subprocess.run(["xprop", "-root", "-f", "_CVX_XEV_PROBE", "8s", "-set", "_CVX_XEV_PROBE", "1"],
                               capture_output=True, text=True, timeout=30)
        if probe.returncode != 0:
            refused = probe.stderr.strip()
            time.sleep(0.2)
            continue
        if watch.poll() is not None:
            raise AssertionError("xev ended (status %d) before it reported an event" % watch.returncode)
        ready, _, _ = select.select([watch.stdout], [], [], 0.5)
        while ready:
            line = watch.stdout.readline()
            if not line:
                break
            if line.startswith("PropertyNotify"):
                return
            ready, _, _ = select.select([watch.stdout], [], [], 0.05)
    raise AssertionError("xev never reported an event on the root window" + (": xprop said " + refused if refused else ""))


class WindowOpensOnce(unittest.TestCase):
    def test_each_renderer_opens_one_window(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        for renderer in ("software", "opengl"):
            with self.subTest(renderer):
                title = "cvx-once-" + renderer
                watch = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure", "-event",
                                          "property"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                xev_listening(watch)
                p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", renderer, "--window-title", title],
                            tmp)
                try:
                    info = d.wait_window(title, p)
                    self.assertIsNotNone(info, "window did not open")
                    time.sleep(2.0)  # the picture output is up and drawing by now
                    self.assertIsNone(p.poll(), "the run ended early")
                    self.assertIsNotNone(d.window_info_by_id(info["id"]), "the window found by title is gone")
                finally:
                    out, err = d.stop(p)
                    watch.terminate()
                    seen = watch.communicate(timeout=30)[0]
                events = top_level_events(seen)
                game = [e for e in events if e[0] == "CreateNotify" and e[2] == (960, 720)]
                self.assertEqual([e[1] for e in game], [info["id"]], events)
                mapped = [e[1] for e in events if e[0] == "MapNotify"]
                self.assertEqual(mapped, [info["id"]], events)
                # The only destroy of the game window is the one at the end of the run.
                destroyed = [i for i, e in enumerate(events) if e[0] == "DestroyNotify" and e[1] == info["id"]]
                self.assertEqual(destroyed, [len(events) - 1] if destroyed else [], events)


if __name__ == "__main__":
    unittest.main()
