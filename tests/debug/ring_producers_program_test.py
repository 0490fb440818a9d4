#!/usr/bin/env python3
"""The debug server's rings filled by a real guest: a cross-compiled program on a genisoimage
disc switches threads five times through the kernel and prints; the thread trace and the
BIOS-call ring hold those events. Rings nothing records into say so in their replies."""
import json
import time
import unittest

from debug_program_test import ask
from guest_stop_program_test import GuestRun


def reply(port, obj):
    return json.loads(ask(port, json.dumps(obj) + "\n").splitlines()[0])


class RingProducers(unittest.TestCase):
    def test_thread_switches_and_kernel_calls_reach_their_rings(self):
        r = GuestRun("ring_events", server=True)
        try:
            listening = "debug server LISTENING on 127.0.0.1:%d" % r.port
            end = time.monotonic() + 30
            while time.monotonic() < end and "rounds 5" not in r.text(r.out_path) + r.text(r.err_path):
                time.sleep(0.05)
            self.assertIn(listening, r.text(r.out_path))
            self.assertIn("rounds 5", r.text(r.out_path) + r.text(r.err_path))

            calls = reply(r.port, {"cmd": "bioscall_dump", "id": 2, "tail": 100})
            pairs = [(int(e["table"], 16) if isinstance(e["table"], str) else e["table"],
                      int(e["index"], 16) if isinstance(e["index"], str) else e["index"]) for e in calls["entries"]]
            # OpenThread once, ChangeThread ten times (five there, five back), printf once.
            self.assertEqual(pairs.count((0xB0, 0x0E)), 1, calls)
            self.assertEqual(pairs.count((0xB0, 0x10)), 10, calls)
            self.assertEqual(pairs.count((0xA0, 0x3F)), 1, calls)

            trace = reply(r.port, {"cmd": "thread_trace", "id": 3, "count": 200})
            self.assertEqual((trace["id"], trace["ok"]), (3, True))
            names = [e["name"] for e in trace["entries"]]
            # Ten ChangeThread calls, each entered and switched, each a save and a restore.
            self.assertEqual(names.count("change_enter"), 10, names)
            self.assertEqual(names.count("switch_to"), 10, names)
            self.assertGreaterEqual(names.count("save"), 10, names)
            self.assertGreaterEqual(names.count("restore"), 10, names)
            # Each restore into the new thread resumes it with the stack it was opened with.
            into_thread = [e for e in trace["entries"] if e["name"] == "restore" and e["saved_sp"] != "0x00000000"]
            self.assertTrue(into_thread, trace["entries"][:4])

            # A ring nothing in this build records into says so.
            stats = ask(r.port, '{"cmd":"fn_stats","id":4}\n')
            self.assertTrue(stats.startswith('{"id":4,"ok":true,"recorded":false,'), stats)
            self.assertTrue(ask(r.port, '{"cmd":"thread_trace","id":5,"count":1}\n').startswith('{"id":5,"ok":true,"total":'))
        finally:
            r.close()


if __name__ == "__main__":
    unittest.main()
