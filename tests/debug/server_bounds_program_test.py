#!/usr/bin/env python3
"""The debug server of the real program keeps its memory and its dump folder bounded: clients
that ask for large replies and never read them are closed once what their connections hold (in
the process and in the kernel) passes the bound, whatever their receive buffers, and the dump folder takes no more files past its count, whatever the names."""
import json
import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debug_program_test import ProgramCase, ask, ask_json  # noqa: E402

# How far the process's peak may rise while 250 clients each leave a 4 MiB reply unread: the
# server's queue bound (32 MiB), a few replies in the making, and the run's own growth over those
# seconds (its rings fill by some 7 MiB a second). Unbounded, the peak rose by over 1 GiB.
GROWTH_BOUND_KB = 400 * 1024
FRESH_CLIENT_BOUND_S = 3.0  # flood start to a fresh client's answered frame


def flood(port, count, small_buffers):
    """Clients that each ask for a 2 MiB read (a 4 MiB reply) and never read it."""
    request = b'{"cmd":"read_ram","id":1,"addr":"0x80000000","len":2097152}\n'
    idle = []
    for _ in range(count):
        s = socket.socket()
        if small_buffers:
            # A small receive window: the kernel holds almost nothing of the reply for them.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.settimeout(30)
        s.connect(("127.0.0.1", port))
        s.sendall(request)
        idle.append(s)
    return idle


def flood_then_frame(test, port, count, small_buffers):
    """The flood, then a fresh client's frame right behind it: the flood's sockets, and how long
    the two took from the flood's first connection to the frame's answer (every connection is
    taken at once, not left to the kernel's retry a second later)."""
    t0 = time.time()
    idle = flood(port, count, small_buffers)
    try:
        test.assertTrue(ask_json(port, {"cmd": "frame", "id": 3}, timeout=30)["ok"])
    except BaseException:
        for s in idle:
            s.close()
        raise
    return idle, time.time() - t0


def wait_flood_dealt_with(p, closed_at_least, timeout=60):
    """Waits until the server has closed that many of the clients that never read: the rest of the
    flood has been run by then (only the last replies fit under the bound without a close)."""
    t0 = time.time()
    while time.time() - t0 < timeout:
        if p.out().count("corvantix: debug client closed: ") >= closed_at_least:
            return True
        time.sleep(0.1)
    return False


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise KeyError(key)


class ServerBounds(ProgramCase):
    def test_clients_that_never_read_are_closed_and_memory_stays_bounded(self):
        p = self.start()
        first = ask_json(p.port, {"cmd": "read_ram", "id": 1, "addr": "0x80000000", "len": 2097152})
        self.assertEqual(len(first["hex"]), 2 * 2097152)
        before = status_kb(p.p.pid, "VmHWM")
        idle = []
        try:
            # A small request is not held up behind the flood's large ones.
            idle, seconds = flood_then_frame(self, p.port, 250, small_buffers=True)
            # Well under a second alone; the bound leaves room for a loaded machine and still
            # catches a small request served after the flood (over 7 s).
            self.assertLess(seconds, FRESH_CLIENT_BOUND_S)
            # Everyone but the last few (whose replies fit under the bound) is closed in the end.
            self.assertTrue(wait_flood_dealt_with(p, 250 - 16), p.out()[-2000:])
            grown = status_kb(p.p.pid, "VmHWM") - before
        finally:
            for s in idle:
                s.close()
        self.assertLess(grown, GROWTH_BOUND_KB, "the peak grew by %d KiB" % grown)
        self.assertIn("corvantix: debug client closed: ", p.out())
        # A client that reads still gets the whole reply.
        again = ask_json(p.port, {"cmd": "read_ram", "id": 2, "addr": "0x80000000", "len": 2097152})
        self.assertEqual(len(again["hex"]), 2 * 2097152)

    def test_clients_with_ordinary_buffers_are_closed_too_and_a_fresh_client_is_answered(self):
        # Sockets as the system makes them: the kernel takes most of each 4 MiB reply at once, so
        # a bound that counted only the unsent rest never closed anyone while every connection
        # (and the kernel for it) still held its whole reply: 200 such clients grew the process
        # by some 880 MB.
        p = self.start()
        before = status_kb(p.p.pid, "VmRSS")
        idle = []
        try:
            idle, seconds = flood_then_frame(self, p.port, 200, small_buffers=False)
            self.assertLess(seconds, FRESH_CLIENT_BOUND_S)
            self.assertTrue(wait_flood_dealt_with(p, 200 - 16), p.out()[-2000:])
            grown = status_kb(p.p.pid, "VmRSS") - before
            # Once they are dealt with, a fresh client is answered at once.
            t0 = time.time()
            self.assertTrue(ask_json(p.port, {"cmd": "frame", "id": 3}, timeout=5)["ok"])
            self.assertLess(time.time() - t0, 1.0)
        finally:
            for s in idle:
                s.close()
        self.assertLess(grown, 256 * 1024, "resident memory grew by %d KiB" % grown)
        self.assertGreater(p.out().count("corvantix: debug client closed: "), 100, p.out()[-2000:])

    def test_a_small_request_is_answered_behind_a_flood_of_any_large_command(self):
        # 200 clients that never read, each asking a large reply of one command, then a fresh
        # client's frame: it waits for at most one large command, not for the flood, whichever
        # command floods (a dump that knows its size from its count, a read that asks its room,
        # and one answered from what it made last time).
        p = self.start()
        floods = [
            {"cmd": "thread_trace", "count": 2048},
            {"cmd": "read_ram", "addr": "0x80000000", "len": 2097152},
            {"cmd": "mmio_dump", "count": 4096},
        ]
        # The recorders start with the first command that reads them: armed, then left to fill.
        for req in floods:
            ask(p.port, json.dumps(dict(req, id=1, count=1)) + "\n")
        time.sleep(2)
        for req in floods:
            with self.subTest(cmd=req["cmd"]):
                first = ask(p.port, json.dumps(dict(req, id=1)) + "\n")
                self.assertGreater(len(first), 65536, "a large reply: %d bytes" % len(first))
                line = (json.dumps(dict(req, id=1)) + "\n").encode()
                idle = []
                try:
                    for _ in range(200):
                        s = socket.socket()
                        s.settimeout(30)
                        s.connect(("127.0.0.1", p.port))
                        s.sendall(line)
                        idle.append(s)
                    t0 = time.time()
                    self.assertTrue(ask_json(p.port, {"cmd": "frame", "id": 3}, timeout=30)["ok"])
                    self.assertLess(time.time() - t0, 1.0)
                finally:
                    for s in idle:
                        s.close()
                # The flood's clients gone, a reading client gets its whole large reply.
                again = ask_json(p.port, dict(req, id=2), timeout=30)
                self.assertTrue(again["ok"])
                self.assertGreater(len(json.dumps(again)), 65536)

    def test_the_dump_folder_takes_a_bounded_count_of_files(self):
        p = self.start()
        full = "the dump folder is full (256 files or 1 GiB): delete old files in debug_dumps"
        for i in range(256):
            r = ask_json(p.port, {"cmd": "event_ring_dump", "id": i, "path": "many/r%03d.json" % i})
            self.assertTrue(r["ok"], r)
        # Files written whole and files opened by name are both held back.
        for cmd in ({"cmd": "event_ring_dump", "path": "one_more.json"}, {"cmd": "present_shot", "path": "one_more.png"}):
            self.assertEqual(ask_json(p.port, dict(cmd, id=900)), {"id": 900, "ok": False, "error": full})
        self.assertFalse(os.path.exists(os.path.join(p.tmp, "debug_dumps", "one_more.json")))
        # A file already there may be replaced; room made by the player is used again.
        self.assertTrue(ask_json(p.port, {"cmd": "event_ring_dump", "id": 901, "path": "many/r000.json"})["ok"])
        os.remove(os.path.join(p.tmp, "debug_dumps", "many", "r001.json"))
        self.assertTrue(ask_json(p.port, {"cmd": "event_ring_dump", "id": 902, "path": "one_more.json"})["ok"])

    def test_in_a_long_install_folder_dumps_land_whole_at_the_paths_named(self):
        # The run's working folder is a 1,015-character install folder, and each client path is
        # some 600 characters more: every file lands at the very path named (none cut into a
        # shorter one beside it) and every reply quotes the path whole.
        p = self.start(install_length=1015)
        self.assertEqual(len(p.install), 1015)
        dumps = os.path.join(p.install, "debug_dumps")

        def tree(top):
            found = set()
            for folder, dirs, files in os.walk(top):
                found.update(os.path.join(folder, n) for n in dirs + files)
            return found

        # Some frames into the demo (its display on), however long a loaded machine takes.
        while ask_json(p.port, {"cmd": "frame", "id": 1})["frame"] < 30:
            time.sleep(0.05)
        before = tree(p.tmp)
        deep = "/".join(c * 200 for c in "pqr")
        named = []
        for i, (cmd, answer) in enumerate((("screenshot_file", "path"), ("dump_buffer", "path"),
                                           ("event_ring_dump", "file"), ("dirty_insn_dump_file", "file"),
                                           ("overlay_fp_dump", "file"), ("hr_profile_dump", None),
                                           ("audio_wav", None), ("gcp_ring", None))):
            rel = "%s/%s.%d.out" % (deep, cmd, i)
            r = ask_json(p.port, {"cmd": cmd, "id": i, "path": rel, "tap": 0})
            self.assertTrue(r["ok"], (cmd, r))
            if answer:
                self.assertEqual(r[answer], rel, cmd)
            named.append(os.path.join(dumps, rel))
        # The presenter takes a name of any length whole; a headless run has no presenter, so it
        # is refused for that, and the name it was checked under is let go (no empty file left).
        shot = "%s/%s/%s/shot.png" % (deep, "s" * 200, "t" * 200)
        r = ask_json(p.port, {"cmd": "present_shot", "id": 20, "path": shot})
        self.assertEqual(r, {"id": 20, "ok": False, "error": "present_shot unavailable (headless, or the Vulkan "
                                                              "backend which has no present readback)"})
        # A name past the system's own bound for one name is refused: nothing is made for it.
        r = ask_json(p.port, {"cmd": "event_ring_dump", "id": 21, "path": "%s/%s.json" % (deep, "s" * 300)})
        self.assertFalse(r["ok"], r)
        # A request line past the server's 8,191 bytes, its path running past the cut: refused
        # whole, never run as its first bytes (which would write under another name).
        longer = "/".join([deep] * 14) + "/x.json"
        r = ask_json(p.port, {"cmd": "event_ring_dump", "id": 22, "path": longer})
        self.assertEqual(r, {"id": 22, "ok": False,
                             "error": "the request line is longer than 8191 bytes; it is not run"})
        self.assertEqual(ask(p.port, "quit\n"), '{"id":0,"ok":true}\n')
        self.assertEqual(p.wait(), 0, p.err()[-3000:])
        made = tree(p.tmp) - before
        files = sorted(m for m in made if m.startswith(dumps + os.sep) and not os.path.isdir(m))
        self.assertEqual(files, sorted(named))
        for f in named[:2]:
            with open(f, "rb") as png:
                self.assertEqual(png.read(8), b"\x89PNG\r\n\x1a\n", f)
        self.assertEqual(sorted(m for m in made if not m.startswith(p.install + os.sep)), [])
        # The run report beside the program, under its whole name.
        self.assertEqual(p.report(".exit_origin"), "tcp_quit")


if __name__ == "__main__":
    unittest.main()
