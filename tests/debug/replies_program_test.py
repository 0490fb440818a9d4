#!/usr/bin/env python3
"""Replies of the real program's debug server that say why or what: host input refused on a
headless run with its reason, rings nothing records into marked "recorded":false, and the
dispatcher's tail served (and written to the run report) under the name dispatch_tail."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debug_program_test import ProgramCase, ask, ask_json  # noqa: E402


class Replies(ProgramCase):
    def test_refusals_rings_and_the_dispatch_tail(self):
        p = self.start()
        headless = "no window: host input reaches only a game window (this run is headless)"
        for i, req in enumerate(({"cmd": "host_key", "name": "F7"}, {"cmd": "host_key", "name": "NoSuchKey"},
                                 {"cmd": "host_button", "name": "start"}, {"cmd": "host_mouse", "x": 1, "y": 2})):
            self.assertEqual(ask_json(p.port, dict(req, id=i)), {"id": i, "ok": False, "error": headless})
        for name in ("sio_pc_trace", "chain_trace", "frame_trace"):
            r = ask_json(p.port, {"cmd": name, "id": 9})
            self.assertEqual((r["ok"], r.get("recorded")), (True, False), name)
        tail = ask_json(p.port, {"cmd": "dispatch_tail", "id": 10})
        self.assertNotIn("recorded", tail)
        self.assertGreater(tail["total"], 128)
        self.assertEqual((tail["count"], len(tail["addrs"])), (128, 128))
        self.assertTrue(all(len(a) == 10 and a.startswith("0x") and int(a, 16) % 4 == 0 for a in tail["addrs"]),
                        tail["addrs"])
        self.assertGreater(len(set(tail["addrs"])), 4, "the tail of a running game")
        few = ask_json(p.port, {"cmd": "dispatch_tail", "id": 11, "count": 4})
        self.assertEqual(len(few["addrs"]), 4)
        # disp_ring shows the same tail with more columns.
        ring = ask_json(p.port, {"cmd": "disp_ring", "id": 12, "count": 128})
        self.assertEqual(len(ring["entries"]), 128)
        self.assertEqual(ask(p.port, "quit\n"), '{"id":0,"ok":true}\n')
        self.assertEqual(p.wait(), 0)
        self.assertGreater(int(p.report(".dispatch_tail.total")), 128)
        self.assertEqual(p.report(".dispatch_tail.addrs | length"), "128")


if __name__ == "__main__":
    unittest.main()
