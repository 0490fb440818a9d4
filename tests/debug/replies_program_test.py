#!/usr/bin/env python3
"""Replies of the real program's debug server that say why or what: host input refused on a
headless run with its reason, every refusal and empty answer with its reason (debug keys, sound
RAM, frame probes, an open menu, a port in use), rings nothing records into marked
"recorded":false, the dispatcher's tail served (and written to the run report) under the name dispatch_tail, and
limits said and kept (a rewind depth cut, dumps without a count), and an empty first sample
file explained."""
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debug_program_test import Program, ProgramCase, ask, ask_json  # noqa: E402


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


class Reasons(ProgramCase):
    def test_numbers_a_request_cannot_mean_are_refused_by_name(self):
        # What a client sent but the server could not take as written: refused with the key and
        # its text, never answered as a saturated or leading-digits value; an id past 32 bits is
        # refused under the id as sent (the fast ping, which needs nothing of it, echoes it).
        p = self.start()
        big_id = "is out of range: ids are 32-bit signed integers (-2147483648 to 2147483647)"
        cases = [
            ('{"cmd":"fntrace_arm","id":1,"target":"0xZZ"}', {"id": 1, "ok": False, "error": "target is not a number: 0xZZ"}),
            ('{"cmd":"read_ram","id":2,"addr":"0x80000000","len":99999999999}',
             {"id": 2, "ok": False, "error": "len is out of range (32 bits): 99999999999"}),
            ('{"cmd":"thread_trace","id":3,"count":4294967297}',
             {"id": 3, "ok": False, "error": "count is out of range (32 bits): 4294967297"}),
            ('{"cmd":"frame","id":99999999999}', {"id": 99999999999, "ok": False, "error": "id " + big_id}),
            ('{"cmd":"frame","id":-4294967296}', {"id": -4294967296, "ok": False, "error": "id " + big_id}),
            ('{"cmd":"ping","id":99999999999}', {"id": 99999999999, "ok": True, "pong": True, "io_thread": True}),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                self.assertEqual(json.loads(ask(p.port, line + "\n")), want)
        # Nothing was armed by the refused target; a good one arms, and an over-long read says its cut.
        self.assertEqual(ask_json(p.port, {"cmd": "fntrace_armed", "id": 4})["count"], 0)
        self.assertEqual(ask_json(p.port, {"cmd": "fntrace_arm", "id": 5, "target": "0x80010000"})["armed"], 1)
        read = ask_json(p.port, {"cmd": "read_ram", "id": 6, "addr": "0x80000000", "len": 99999999})
        self.assertEqual((read["len"], len(read["hex"])), (2097152, 2 * 2097152))

    def test_every_refusal_and_empty_answer_names_its_reason(self):
        p = self.start()
        keys = "(debug keys are 0 to 9 and 110 to 112)"
        for req, error in (({"cmd": "debug_key"}, "missing key " + keys),
                           ({"cmd": "debug_key", "key": 50}, "unknown key " + keys),
                           ({"cmd": "spu_ram", "addr": 0x80000}, "addr is past sound RAM (512 KiB: 0x00000 to 0x7FFFF)"),
                           ({"cmd": "spu_ram", "addr": 0x7FFFFFFF}, "addr is past sound RAM (512 KiB: 0x00000 to 0x7FFFF)"),
                           ({"cmd": "frame_perf"},
                            "no OpenGL frames in this run: frame_perf measures the OpenGL renderer's frames")):
            with self.subTest(req=req):
                self.assertEqual(ask_json(p.port, dict(req, id=3)), {"id": 3, "ok": False, "error": error})
        # A key the build has no tool behind is refused with the reason, not an empty state.
        r = ask_json(p.port, {"cmd": "debug_key", "id": 4, "key": 5})
        self.assertEqual((r["ok"], r["error"]), (False, "debug key 5: " + r["state"]), r)
        self.assertTrue(r["state"], r)
        for name in ("guest_tty_dump", "gpu_ring_stats"):
            r = ask_json(p.port, {"cmd": name, "id": 5})
            self.assertEqual((r["ok"], r.get("recorded")), (True, False), name)
        # The last byte of sound RAM still reads.
        self.assertEqual(ask_json(p.port, {"cmd": "spu_ram", "id": 6, "addr": 0x7FFFF, "len": 16})["len"], 1)
        # The F10 menu open is a menu open.
        self.assertTrue(ask_json(p.port, {"cmd": "runtime_menu", "id": 7, "op": "open"})["open"])
        host = ask_json(p.port, {"cmd": "menu_host", "id": 8})
        self.assertEqual(host["open"], 1, host)
        ask_json(p.port, {"cmd": "runtime_menu", "id": 9, "op": "close"})
        self.assertEqual(ask_json(p.port, {"cmd": "menu_host", "id": 10})["open"], 0)
        # A window without a count holds the default count of the other dumps.
        reply = ask(p.port, '{"cmd":"restore_trace_window","id":11,"byte_seq":0,"after":100000000}\n')
        r = json.loads(reply)
        self.assertEqual(r["count"], 200)
        self.assertLessEqual(r["emitted"], 200)
        self.assertEqual(r["emitted"], min(200, r["matched"]))
        self.assertLess(len(reply), 200 * 512 + 1024)

    def test_a_second_program_on_the_port_says_it_is_in_use_and_how_to_choose_another(self):
        p = self.start()
        q = Program(port=p.port, frames=30)
        self.progs.append(q)
        self.assertEqual(q.wait(), 0, q.out() + q.err())
        self.assertIn("corvantix: debug server bind(%d) FAILED: the port is in use (another corvantix or another "
                      "program listens on it); start with --debug-port N to choose another port" % p.port, q.out())


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) // 1024
    return 0


class Memory(ProgramCase):
    CLEARS = ("call_focus_reset", "sreg_trace_clear", "fn_clear", "thread_trace_clear", "restore_trace_clear",
              "event_ring_clear", "probe_clear", "card_data_writes_reset", "wtrace_clear", "wtrace_all_reset",
              "mmio_clear", "rtrace_clear")

    def test_clearing_the_rings_gives_memory_back_and_takes_none(self):
        p = self.start()
        ask_json(p.port, {"cmd": "frame", "id": 1})
        # The game's own start-up grows the program for a while (more slowly on a loaded
        # machine): the reading before the clears waits until that has settled.
        before, steady = rss_mb(p.p.pid), 0
        for _ in range(50):
            time.sleep(0.2)
            now = rss_mb(p.p.pid)
            steady = steady + 1 if now - before <= 1 else 0
            before = now
            if steady == 2:
                break
        # A clear gives back the pages of what it empties and touches none that nothing wrote
        # (one that zeroed by writing made 280 MB of unused rings resident).
        for i, name in enumerate(self.CLEARS):
            self.assertTrue(ask_json(p.port, {"cmd": name, "id": 2 + i})["ok"], name)
        after = rss_mb(p.p.pid)
        self.assertLess(after - before, 24, "the clears made %d MB resident" % (after - before))


class FirstProfile(ProgramCase):
    def test_the_first_sample_file_says_why_it_is_empty(self):
        p = self.start()
        first = ask_json(p.port, {"cmd": "hr_profile_dump", "id": 1, "path": "first.bin"})
        if not first["supported"]:
            self.skipTest("no host sampler on this machine")
        self.assertEqual((first["ok"], first["written"], first["sampled"]), (True, 0, False), first)
        self.assertEqual(first["reason"],
                         "the sampler starts with the first profile request; nothing was sampled yet: ask again")
        # Asked again once samples exist, the file holds them and the reply says nothing more.
        for _ in range(200):
            again = ask_json(p.port, {"cmd": "hr_profile_dump", "id": 2, "path": "again.bin"})
            if again["written"]:
                break
            time.sleep(0.025)
        self.assertGreater(again["written"], 0)
        self.assertNotIn("sampled", again)
        self.assertEqual(os.path.getsize(os.path.join(p.tmp, "debug_dumps", "again.bin")), 24 * again["written"])


class Limits(ProgramCase):
    def test_cuts_are_said_and_dumps_default_to_a_sensible_count(self):
        p = self.start(env={"PSX_REWIND": "1", "PSX_REWIND_DEPTH": "2000"})
        # The server listens before the session sets up rewind.
        for _ in range(400):
            if "corvantix: rewind on" in p.err():
                break
            time.sleep(0.025)
        self.assertIn("corvantix: PSX_REWIND_DEPTH=2000 taken as 200 (depths are 50, 100, 150 or 200 snapshots)",
                      p.err())
        self.assertIn("corvantix: rewind on (interval=15 fmv=4 depth=200", p.err())
        for name in ("mmio_dump", "rtrace_dump"):
            reply = ask(p.port, '{"cmd":"%s","id":1}\n' % name)
            r = json.loads(reply)
            self.assertEqual(r["count"], 1024, name)
            self.assertLessEqual(r["emitted"], 1024, name)
            self.assertLess(len(reply), 1 << 20, name)
        # The first dump started the trace; the demo writes its devices often.
        t0 = time.time()
        while True:
            mmio = ask_json(p.port, {"cmd": "mmio_dump", "id": 2, "count": 5000})
            if mmio["total"] > 1024 or time.time() - t0 > 30:
                break
            time.sleep(0.05)
        self.assertGreater(mmio["total"], 1024, "the demo writes its devices often")
        self.assertEqual((mmio["count"], mmio["emitted"]), (5000, min(5000, mmio["available"])))


if __name__ == "__main__":
    unittest.main()
