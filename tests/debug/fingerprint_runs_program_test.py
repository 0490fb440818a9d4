#!/usr/bin/env python3
"""Per-frame write fingerprints of the real program on the demo disc, compared across runs by a
loopback client: identical runs must give identical fingerprints frame by frame (all nine values
and the guest cycle count), and a run that differs by one store must differ from the first
fingerprint taken after that store on, and not before."""
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debug_program_test import ProgramCase, ask, ask_json  # noqa: E402

FRAMES = 300
# The nine accumulators in ring order, then the guest cycle count of the sample.
VALUES = ("wr", "pc", "wc", "ws", "mmio", "mc", "sp", "sc", "qc", "cyc")
# A RAM byte the demo leaves alone.
POKE = 0x801C0000


def frame_of(port):
    return json.loads(ask(port, "ping\n"))["frame"]


class FingerprintRuns(ProgramCase):
    def run_demo(self, poke_at=None):
        """Runs the demo to FRAMES frames; with poke_at, one extra byte store (write_ram) lands in the
        first poll at or after that frame. Answers the fingerprints by frame and the poked store's
        all-writes record."""
        # Runs compared from their first frame on record from it.
        p = self.start(env={"PSX_DEBUG_RECORD_ALL": "1"})
        poked = None
        t0 = time.time()
        while time.time() - t0 < 120:
            f = frame_of(p.port)
            if poke_at is not None and poked is None and f >= poke_at:
                self.assertEqual(ask_json(p.port, {"cmd": "write_ram", "id": 1, "addr": "0x%08X" % POKE, "val": "0x5A"}),
                                 {"id": 1, "ok": True})
                poked = f
            if f >= FRAMES:
                break
            time.sleep(0.01)
        self.assertGreaterEqual(f, FRAMES, "the demo did not reach frame %d" % FRAMES)
        listing = ask_json(p.port, {"cmd": "frame_fingerprint", "id": 2, "count": 32768})
        self.assertEqual(len(listing["entries"]), listing["available"])
        record = None
        if poke_at is not None:
            phys = POKE & 0x1FFFFFFF
            found = ask_json(p.port, {"cmd": "wtrace_all_dump", "id": 3, "count": 4, "addr_lo": "0x%X" % phys,
                                      "addr_hi": "0x%X" % (phys + 1)})
            self.assertEqual(found["emitted"], 1, found)
            record = found["entries"][0]
        self.assertEqual(ask(p.port, "quit\n"), '{"id":0,"ok":true}\n')
        self.assertEqual(p.wait(), 0)
        return {e["frame"]: e for e in listing["entries"]}, record

    def test_identical_runs_match_and_one_store_is_found_at_its_frame(self):
        a, _ = self.run_demo()
        b, _ = self.run_demo()
        common = sorted(set(a) & set(b))
        self.assertGreaterEqual(len(common), FRAMES - 10)
        self.assertEqual(common[0], 1, "sampled from the first frame on")
        self.assertEqual(common, list(range(1, common[-1] + 1)), "one sample per frame")
        for f in common:
            self.assertEqual([a[f][k] for k in VALUES], [b[f][k] for k in VALUES], "frame %d" % f)
        # The runs did real work: RAM stores and device writes grew from frame to frame.
        self.assertGreater(a[common[-1]]["wc"], a[common[0]]["wc"])
        self.assertGreater(a[common[-1]]["mc"], a[common[0]]["mc"])

        c, store = self.run_demo(poke_at=150)
        self.assertEqual((store["addr"], store["new"], store["w"]), ("0x%08X" % (POKE & 0x1FFFFFFF), "0x0000005A", 1))
        at = store["frame"]
        self.assertGreaterEqual(at, 150)
        # The fingerprint of frame N is sampled as frame N begins (right after the counter moved
        # to N), so a store made during frame `at` first shows in the sample of frame at + 1.
        first = at + 1
        self.assertIn(first, c)
        shared = sorted(set(a) & set(c))
        differing = [f for f in shared if [a[f][k] for k in VALUES] != [c[f][k] for k in VALUES]]
        self.assertTrue(differing, "the extra store changed no fingerprint")
        self.assertEqual(differing[0], first)
        self.assertEqual(differing, [f for f in shared if f >= first], "differs from that frame on, not before")
        # Exactly one more RAM store: the store count is one higher, the RAM hashes differ, and
        # the device-write, scratchpad and quiet values and the guest time are untouched.
        x, y = a[first], c[first]
        self.assertEqual(y["wc"], x["wc"] + 1)
        self.assertNotEqual(y["wr"], x["wr"])
        self.assertNotEqual(y["ws"], x["ws"])
        self.assertEqual([x[k] for k in ("mmio", "mc", "sp", "sc", "qc", "cyc")],
                         [y[k] for k in ("mmio", "mc", "sp", "sc", "qc", "cyc")])


class ReadWatch(ProgramCase):
    def test_the_read_watch_takes_physical_ram_addresses(self):
        # The bus reports physical RAM addresses: a KSEG0 range matches nothing, the same range
        # written physically matches the recorded frame's word reads.
        cases = (("0x0,0x200000", True), ("0x80000000,0x80200000", False), ("0x10000", False))
        for watch, matches in cases:
            p = self.start(env={"PSX_READ_WATCH": watch, "PSX_RECORD_FRAME": "60"})
            t0 = time.time()
            while frame_of(p.port) <= 61 and time.time() - t0 < 60:
                time.sleep(0.02)
            r = ask_json(p.port, {"cmd": "record_frame_dump", "id": 1, "kind": 4, "count": 4000})
            self.assertEqual(r["frame"], 60)
            self.assertGreater(r["total"], 0, "the recorded frame holds the other accesses")
            self.assertEqual(bool(r["entries"]), matches, watch)
            for e in r["entries"]:
                self.assertEqual(e["kind"], "ramr")
                self.assertLess(int(e["addr"], 16), 0x200000)
            ask(p.port, "quit\n")
            self.assertEqual(p.wait(), 0)


if __name__ == "__main__":
    unittest.main()
