"""The save-state menu (F7) in a real window over a slot whose thumbnail is a FIFO: the menu opens,
the thumbnail is named as not a regular file on standard error, and the program keeps answering
while the menu is shown and after it is closed (nothing waits on the FIFO)."""
import glob
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402


class SlotThumbnailFifo(unittest.TestCase):
    def quick(self, port, req):
        t0 = time.time()
        r = ask(port, req)
        self.assertLess(time.time() - t0, 2.0, (req, r))
        self.assertTrue(r.get("ok"), (req, r))
        return r

    def test_a_fifo_thumbnail_is_named_and_never_waited_on(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        port = free_port()
        title = "cvx-thumbfifo-%d" % os.getpid()
        err_path = os.path.join(tmp, "err.txt")
        with open(err_path, "w") as err:
            import subprocess
            p = subprocess.Popen([exe, "--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title",
                                  title, "--debug-port", str(port)], cwd=tmp, env=d.env(PSX_DEBUG_SERVER=1),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        try:
            self.assertIsNotNone(d.wait_window(title, p, timeout=90), "no window")
            d.wait_debug_server(ask, port)
            generation = self.quick(port, {"cmd": "savestate_status", "id": 1})["generation"]
            self.quick(port, {"cmd": "savestate", "op": "save", "slot": 1, "id": 2})
            self.assertTrue(d.wait_for(lambda: ask(port, {"cmd": "savestate_status", "id": 3})["generation"] > generation,
                                       timeout=30))
            thumb, = glob.glob(os.path.join(tmp, "bin", "openbios", "state_*_slot01.thumb"))
            os.remove(thumb)
            os.mkfifo(thumb)

            self.quick(port, {"cmd": "host_key", "id": 4, "name": "F7"})
            status = {"cmd": "overlay_status", "id": 5}
            self.assertTrue(d.wait_for(lambda: self.quick(port, status).get("save_menu_open") is True, timeout=15))

            def said():
                with open(err_path, errors="replace") as f:
                    return "savestate: thumbnail %s: is not a regular file" % thumb in f.read()
            self.assertTrue(d.wait_for(said, timeout=2), open(err_path, errors="replace").read()[-2000:])
            for i in range(3):
                self.quick(port, {"cmd": "ping", "id": 10 + i})
            self.quick(port, {"cmd": "host_key", "id": 20, "name": "Escape"})
            self.assertTrue(d.wait_for(lambda: self.quick(port, status).get("save_menu_open") is False, timeout=15))
            frame = self.quick(port, {"cmd": "frame", "id": 21})["frame"]
            self.assertTrue(d.wait_for(lambda: self.quick(port, {"cmd": "frame", "id": 22})["frame"] > frame + 30,
                                       timeout=15), "the game runs on")
        finally:
            d.stop(p)


if __name__ == "__main__":
    unittest.main()
