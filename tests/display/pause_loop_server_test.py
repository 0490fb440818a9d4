"""The debug server in a real window while a menu holds the game: with the save-state menu (F7),
the rewind browser (F8) or the in-game menu (F10) open, a tool's requests are answered at once
(not after 30 seconds with "emu busy or frozen"), overlay_image writes the open panel's picture,
and the Escape key a tool sends with host_key closes the menu again."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402


class PauseLoopServer(unittest.TestCase):
    def quick(self, port, req):
        """A request answered within a second (a menu being open changes nothing)."""
        t0 = time.time()
        r = ask(port, req)
        self.assertLess(time.time() - t0, 1.0, (req, r))
        self.assertTrue(r.get("ok"), (req, r))
        return r

    def wait_state(self, port, req, key, want):
        end = time.time() + 15
        r = self.quick(port, req)
        while r.get(key) != want and time.time() < end:
            time.sleep(0.05)
            r = self.quick(port, req)
        self.assertEqual(r.get(key), want, r)
        return r

    def png_size(self, path):
        with open(path, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")

    def test_menus_open_in_a_window_answer_and_close_by_host_key(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        port = free_port()
        title = "cvx-pauseserver-%d" % os.getpid()
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", title,
                          "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1, PSX_REWIND=1)
        try:
            self.assertIsNotNone(d.wait_window(title, p, timeout=90), "no window")
            d.wait_debug_server(ask, port)
            status = {"cmd": "overlay_status", "id": 1}
            r = ask(port, {"cmd": "host_key", "id": 20, "name": "NoSuchKey"})
            self.assertEqual(r, {"id": 20, "ok": False,
                                 "error": "unknown key name (SDL key names: Return, Escape, F7, Left ...)"})

            # The save-state menu.
            self.quick(port, {"cmd": "host_key", "id": 2, "name": "F7"})
            self.wait_state(port, status, "save_menu_open", True)
            frame = self.quick(port, {"cmd": "frame", "id": 3})["frame"]
            self.quick(port, {"cmd": "overlay_image", "id": 4, "panel": "save_states", "path": "save_menu.png"})
            w, h = self.png_size(os.path.join(tmp, "debug_dumps", "save_menu.png"))
            self.assertGreater(w * h, 0)
            self.assertEqual(self.quick(port, {"cmd": "frame", "id": 5})["frame"], frame, "the game stands still")
            self.quick(port, {"cmd": "host_key", "id": 6, "name": "Escape"})
            self.wait_state(port, status, "save_menu_open", False)

            # The rewind browser (rewind is on; its history needs a few snapshots first).
            d.wait_for(lambda: self.quick(port, {"cmd": "rewind_status", "id": 7})["snaps"] >= 2)
            self.quick(port, {"cmd": "host_key", "id": 8, "name": "F8"})
            self.wait_state(port, {"cmd": "rewind_status", "id": 9}, "open", True)
            # The panel slides in: it has a picture once the slide has begun.
            img = {"cmd": "overlay_image", "id": 10, "panel": "rewind", "path": "rewind.png"}
            self.assertTrue(d.wait_for(lambda: ask(port, img).get("ok"), timeout=5), ask(port, img))
            w, h = self.png_size(os.path.join(tmp, "debug_dumps", "rewind.png"))
            self.assertGreater(w * h, 0)
            self.quick(port, {"cmd": "host_key", "id": 11, "name": "Escape"})
            self.wait_state(port, {"cmd": "rewind_status", "id": 12}, "open", False)

            # The in-game menu.
            menu = {"cmd": "runtime_menu", "id": 13, "op": "status"}
            self.quick(port, {"cmd": "host_key", "id": 14, "name": "F10"})
            self.wait_state(port, menu, "open", True)
            held = self.quick(port, {"cmd": "frame", "id": 15})["frame"]
            self.quick(port, {"cmd": "host_key", "id": 16, "name": "Escape"})
            self.wait_state(port, menu, "open", False)
            self.assertGreater(d.wait_for(lambda: self.quick(port, {"cmd": "frame", "id": 17})["frame"] > held), 0)
        finally:
            out, err = d.stop(p)
        self.assertEqual(p.returncode, 0, err[-3000:])


if __name__ == "__main__":
    unittest.main()
