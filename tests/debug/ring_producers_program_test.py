#!/usr/bin/env python3
"""The debug server's rings filled by a real guest: a cross-compiled program on a genisoimage
disc switches threads five times through the kernel and prints; the thread trace and the
BIOS-call ring hold those events. Rings nothing records into say so in their replies. The demo
in a window (software and OpenGL presenters, under Xvfb) fills the present image ring once a
client has asked for it, and not before."""
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import time
import unittest
import zlib

from debug_program_test import DEMO, EXE, Program, ask, free_port
from guest_stop_program_test import GuestRun
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402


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


class SerialPortRings(unittest.TestCase):
    def test_a_card_sector_read_reaches_the_serial_port_rings(self):
        r = GuestRun("card_raw_read", server=True)
        try:
            out = lambda: r.text(r.out_path) + r.text(r.err_path)
            end = time.monotonic() + 30
            while time.monotonic() < end and "go at " not in out():
                time.sleep(0.05)
            go = int(re.search(r"go at ([0-9a-f]+)", out()).group(1), 16)
            # Nothing armed the recorders before this first command: the guest's port resets
            # come after it.
            self.assertEqual(reply(r.port, {"cmd": "sio_ctrl_reg_trace", "id": 1})["total"], 0)
            self.assertTrue(reply(r.port, {"cmd": "write_bulk", "id": 2, "addr": "0x%08X" % go,
                                           "hex": "01000000"})["ok"])
            while time.monotonic() < end and "card read " not in out():
                time.sleep(0.05)
            self.assertRegex(out(), r"card read 5a 5d [0-9a-f]+ 47")
            dest = int(re.search(r"sector at ([0-9a-f]+)", out()).group(1), 16)

            ctrl = reply(r.port, {"cmd": "sio_ctrl_reg_trace", "id": 3, "count": 10})
            self.assertNotIn("recorded", ctrl)
            self.assertEqual([e["value"] for e in ctrl["entries"]],
                             ["0x00000040", "0x00001003", "0x00000000"], ctrl)
            self.assertEqual((ctrl["total"], ctrl["available"]), (3, 3))
            # Each write carries the writer's context: the port reset came before any byte, the
            # deselect after the 140 bytes of the exchange.
            first, last = ctrl["entries"][0], ctrl["entries"][-1]
            self.assertLess(first["byte_seq"] + 140, last["byte_seq"] + 1, ctrl)
            self.assertTrue(int(first["sp"], 16) & 0x80000000, first)
            window = reply(r.port, {"cmd": "sio_ctrl_reg_window", "id": 4, "byte_seq": last["byte_seq"],
                                    "before": 0, "after": 0})
            self.assertEqual([e["value"] for e in window["entries"]], ["0x00000000"], window)
            self.assertEqual(reply(r.port, {"cmd": "sio_ctrl_reg_clear", "id": 5}), {"id": 5, "ok": True})
            self.assertEqual(reply(r.port, {"cmd": "sio_ctrl_reg_trace", "id": 6})["total"], 0)

            summary = reply(r.port, {"cmd": "card_read_summary", "id": 7})
            self.assertEqual(summary["count"], 1, summary)
            # The sector went where the guest stored its bytes (a RAM address as the bus sees it).
            self.assertEqual(summary["entries"][0]["dest_ram"], "0x%08X" % (dest & 0x1FFFFFFF), summary)
            self.assertEqual(summary["entries"][0]["cmd"], "0x52")

            burst = reply(r.port, {"cmd": "sio_burst_stats", "id": 8})
            # Each of the 140 bytes is one walk of the port's timing with its shift and its
            # acknowledge; the last byte of a read is not acknowledged.
            self.assertGreaterEqual(burst["calls"], 140, burst)
            self.assertGreaterEqual(burst["iters_total"], 279, burst)
            self.assertGreaterEqual(burst["fires_in_burst"], 139, burst)
            self.assertEqual(burst["calls"], burst["break_idle"] + burst["break_mode_clear"] + burst["break_capped"])
            self.assertIn(burst["last_break_reason"], ("idle", "capped"))
        finally:
            r.close()


class DemoProbes(unittest.TestCase):
    def test_pc_probes_count_what_the_cycle_watch_sees_and_the_report_lists_recent_functions(self):
        p = Program()
        try:
            self.assertTrue(p.wait_listening(), p.out())
            pc = "0x80010044"  # a block the demo's main loop enters every frame
            self.assertTrue(reply(p.port, {"cmd": "cyc_watch", "id": 1, "pc": pc, "n": 16})["ok"])
            armed = reply(p.port, {"cmd": "pc_probe_arm", "id": 2, "pcs": pc + " 0x80010044", "n": 8})
            self.assertEqual((armed["n_pcs"], armed["sample_max"]), (1, 8), armed)
            end = time.monotonic() + 20
            while time.monotonic() < end and reply_all(p.port, {"cmd": "cyc_watch_dump", "id": 3})["hits"] < 16:
                time.sleep(0.1)
            dump = reply_all(p.port, {"cmd": "pc_probe_dump", "id": 4})
            self.assertNotIn("recorded", dump)
            slot = dump["slots"][0]
            self.assertEqual(slot["pc"], "0x00010044")
            self.assertGreaterEqual(slot["count"], 16, dump)
            self.assertEqual(slot["t0_zero"] + slot["t0_nonzero"], slot["count"])
            self.assertGreater(slot["last_frame"], 0)
            # Samples stop at the asked-for number; each is the probe PC at a frame not after the last.
            self.assertEqual(dump["samples_n"], 8)
            self.assertEqual([s["pc"] for s in dump["samples"]], ["0x00010044"] * 8)
            self.assertLessEqual(dump["samples"][-1]["frame"], slot["last_frame"])
            self.assertTrue(reply(p.port, {"cmd": "pc_probe_clear", "id": 5})["ok"])
            self.assertEqual(reply_all(p.port, {"cmd": "pc_probe_dump", "id": 6})["n_pcs"], 0)

            ask(p.port, '{"cmd":"quit","id":7}\n')
            self.assertEqual(p.wait(), 0)
            with open(os.path.join(p.tmp, "bin", "psx_last_run_report.json")) as f:
                report = json.load(f)
            recent = report["recent_fn"]
            self.assertEqual(recent["count"], 64, recent)
            self.assertGreaterEqual(recent["total"], 64)
            self.assertEqual(len(recent["addrs"]), 64)
            self.assertTrue(all(a.startswith("0x") and len(a) == 10 for a in recent["addrs"]), recent)
            self.assertEqual(report["recursion_func"], "0x00000000")
        finally:
            p.close()


def reply_all(port, obj):
    """A reply sent as several lines that together form one JSON object."""
    return json.loads("".join(ask(port, json.dumps(obj) + "\n").splitlines()))


def read_png_rgb(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB PNG with unfiltered rows."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = 1 + 3 * w
    rows = []
    for y in range(h):
        assert raw[y * stride] == 0, "row filter"
        rows.append(raw[y * stride + 1:(y + 1) * stride])
    return w, h, rows


def mean_rgb(rows, y0, y1, x1):
    total, n = [0, 0, 0], 0
    for row in rows[y0:y1]:
        for x in range(0, min(len(row), 3 * x1), 3):
            for c in range(3):
                total[c] += row[x + c]
            n += 1
    return [t / max(n, 1) for t in total]


class WindowRun:
    """The demo in a window of its own X server, with the debug server listening."""

    def __init__(self, renderer):
        self.tmp = program_folder.private_root("cvx_pir_")
        os.makedirs(os.path.join(self.tmp, "bin"))
        exe = program_folder.program_copy(os.path.join(self.tmp, "bin"), EXE)
        self.port = free_port()
        # xvfb-run's own folder (its server's authority file) goes into the test's folder.
        env = dict(os.environ, PSX_DEBUG_SERVER="1", SDL_AUDIODRIVER="dummy", LIBGL_ALWAYS_SOFTWARE="1",
                   PSX_NO_LAUNCHER="1", TMPDIR=self.tmp)
        self.out_path = os.path.join(self.tmp, "out.txt")
        args = [exe, "--no-launcher", "--renderer", renderer, "--disc", DEMO, "--debug-port", str(self.port)]
        if not os.environ.get("DISPLAY"):
            args = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24"] + args
        with open(self.out_path, "w") as out:
            self.p = subprocess.Popen(args, cwd=self.tmp, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=subprocess.STDOUT, start_new_session=True)

    def out(self):
        with open(self.out_path, errors="replace") as f:
            return f.read()

    def wait_listening(self, timeout=60):
        want = "debug server LISTENING on 127.0.0.1:%d" % self.port
        end = time.monotonic() + timeout
        while time.monotonic() < end and want not in self.out() and self.p.poll() is None:
            time.sleep(0.05)
        return want in self.out()

    def close(self):
        if self.p.poll() is None:
            # xvfb-run, its server and the program: asked to end first, so the server removes its
            # lock and socket; killed only when that does not do within a few seconds.
            os.killpg(self.p.pid, signal.SIGTERM)
            try:
                self.p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.p.pid, signal.SIGKILL)
        self.p.wait()
        if os.environ.get("CVX_KEEP"):
            print(self.tmp)
            return
        shutil.rmtree(self.tmp, ignore_errors=True)


@unittest.skipUnless(shutil.which("xvfb-run") or os.environ.get("DISPLAY"), "needs an X server")
class PresentImageRing(unittest.TestCase):
    def test_presented_frames_reach_the_ring_once_a_client_asked_for_it(self):
        for renderer in ("software", "opengl"):
            with self.subTest(renderer=renderer):
                r = WindowRun(renderer)
                try:
                    self.assertTrue(r.wait_listening(), r.out()[-3000:])
                    # Frames presented while nobody had spoken, then while a client spoke of
                    # something else: the ring takes memory only once it is asked for.
                    spoke_at = reply(r.port, {"cmd": "frame", "id": 8})["frame"]
                    end = time.monotonic() + 30
                    while reply(r.port, {"cmd": "frame", "id": 8})["frame"] < spoke_at + 30 and time.monotonic() < end:
                        time.sleep(0.1)
                    first = reply(r.port, {"cmd": "present_image_ring_stats", "id": 1})
                    # Not one of the frames shown before this ask (a present the render thread
                    # still had queued may land after the arming).
                    self.assertLessEqual(first["count"], 2, first)
                    self.assertNotIn("recorded", first)
                    armed_at = reply(r.port, {"cmd": "frame", "id": 9})["frame"]
                    # Wait for presented frames, not wall time: a loaded machine presents the
                    # OpenGL window at a few frames a second.
                    end = time.monotonic() + 30
                    while True:
                        time.sleep(0.5)
                        stats = reply(r.port, {"cmd": "present_image_ring_stats", "id": 2})
                        if stats.get("count", 0) > 10 or time.monotonic() > end:
                            break
                    self.assertGreater(stats["count"], 10, stats)
                    self.assertEqual((stats["capacity"], stats["height"], stats["frozen"]), (600, 120, 0), stats)
                    self.assertEqual(stats["newest_sequence"] - stats["oldest_sequence"] + 1, stats["count"], stats)
                    self.assertGreaterEqual(stats["newest"], stats["oldest"], stats)
                    self.assertGreaterEqual(stats["oldest"] + 3, armed_at, stats)
                    frame = reply(r.port, {"cmd": "frame", "id": 3})
                    # Frames are the server's frame counter: the newest thumbnail is recent.
                    self.assertLessEqual(stats["newest"], frame["frame"], (stats, frame))

                    got = reply(r.port, {"cmd": "present_image_ring_get", "id": 4,
                                         "sequence": stats["newest_sequence"], "path": "thumb.png"})
                    self.assertTrue(got["ok"], got)
                    self.assertEqual(got["height"], 120)
                    w, h, rows = read_png_rgb(os.path.join(r.tmp, "debug_dumps", "thumb.png"))
                    self.assertEqual((w, h), (got["width"], 120))
                    # The window's aspect: a 4:3 picture is 160 wide, and not one flat colour.
                    self.assertTrue(150 <= w <= 220, w)
                    self.assertGreater(len(set(bytes(row) for row in rows)), 4)
                    # Upright: the demo's backdrop runs from dark blue at the top to purple at
                    # the bottom (its left edge holds nothing else).
                    top, bottom = mean_rgb(rows, 0, 8, w // 8), mean_rgb(rows, 112, 120, w // 8)
                    self.assertLess(top[0] + 16, bottom[0], (top, bottom))
                finally:
                    r.close()


if __name__ == "__main__":
    unittest.main()
