#!/usr/bin/env python3
"""A debug server nobody talks to costs the game nothing: the real program on the demo disc,
headless, with the server listening. Nothing records before a client reads it (each recorder's
first reply says it started now), a clear starts nothing, the run draws at 1x until a client asks
for a scaled picture, and its peak memory is that of a run without the server."""
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debug_program_test import DEMO, EXE, ProgramCase, ask, ask_json, free_port  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402


def frame(port):
    return json.loads(ask(port, "ping\n"))["frame"]


def wait_frame(port, n, timeout=60):
    t0 = time.time()
    while frame(port) < n and time.time() - t0 < timeout:
        time.sleep(0.02)
    return frame(port) >= n


class IdleServer(ProgramCase):
    def test_recorders_start_when_read_and_the_drawing_scale_when_asked(self):
        p = self.start()
        self.assertTrue(wait_frame(p.port, 200))
        self.assertIn("corvantix: headless run draws at 1x (the player's 4x is for a window)", p.out())
        # Clearing a recorder never started starts none.
        for cmd in ("wtrace_all_reset", "mmio_clear", "wtrace_clear"):
            self.assertNotIn("armed_now", ask_json(p.port, {"cmd": cmd, "id": 1}), cmd)
        # Each recorder's first reader finds it empty and started now; what ran before is not in it.
        armed_at = frame(p.port)
        firsts = [
            ({"cmd": "mmio_dump", "count": 4}, lambda r: r["total"]),
            ({"cmd": "wtrace_all_stats"}, lambda r: r["total"]),
            ({"cmd": "display_ring_stats"}, lambda r: r["valid"]),
            ({"cmd": "frame_fingerprint", "count": 4}, lambda r: r["available"]),
        ]
        for req, held in firsts:
            r = ask_json(p.port, dict(req, id=2))
            self.assertEqual((r.get("armed_now"), held(r)), (True, 0), r)
        h = ask_json(p.port, {"cmd": "history", "id": 3})
        self.assertGreaterEqual(h["oldest"], armed_at, "nothing older than the first read: %s" % h)
        # From then on they fill as the game runs.
        self.assertTrue(wait_frame(p.port, frame(p.port) + 30))
        for req, held in firsts:
            r = ask_json(p.port, dict(req, id=4))
            self.assertNotIn("armed_now", r)
            self.assertGreater(held(r), 0, r)
        got = ask_json(p.port, {"cmd": "get_frame", "id": 5, "frame": frame(p.port) - 2})
        self.assertTrue(got["ok"], got)

        # The first scaled picture switches the drawing to the player's 4x, live.
        hi = ask_json(p.port, {"cmd": "screenshot_hires", "id": 6, "path": "hi1.png"})
        self.assertEqual((hi.get("ok"), hi.get("scale"), hi.get("rescaled_now")), (True, 4, True), hi)
        self.assertIn("corvantix: headless run draws at 4x from now on (a debug client asked for a scaled picture)",
                      p.out())
        self.assertTrue(wait_frame(p.port, frame(p.port) + 5))
        again = ask_json(p.port, {"cmd": "screenshot_hires", "id": 7, "path": "hi2.png"})
        self.assertEqual((again["scale"], again["width"], again.get("rescaled_now")), (4, hi["width"], None), again)
        self.assertEqual(ask_json(p.port, {"cmd": "video_info", "id": 8})["effective_scale"], 4)

    def test_an_idle_server_costs_no_memory(self):
        # Peak resident size of 3,000 frames without the server and with it idle.
        def peak_mb(server):
            root = program_folder.private_root("cvx_idle_")
            self.addCleanup(shutil.rmtree, root, True)
            exe = program_folder.program_copy(root, EXE)
            env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="1" if server else "0",
                       PSX_RUNTIME_PERF_DIAG="1", PSX_BENCH_WINDOW="1:3000", PSX_BENCH_EXIT="1")
            with open(os.path.join(root, "out.txt"), "w") as out:
                proc = subprocess.Popen([exe, "--no-launcher", "--headless", "--disc", DEMO,
                                         "--debug-port", str(free_port())], cwd=root, env=env, stdout=out,
                                        stderr=subprocess.STDOUT)
                _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
            with open(os.path.join(root, "out.txt")) as f:
                self.assertEqual(proc.returncode, 0, f.read()[-2000:])
            return usage.ru_maxrss / 1024.0
        off, on = peak_mb(False), peak_mb(True)
        self.assertLess(on - off, 20.0, "idle server %.1f MB, none %.1f MB" % (on, off))


if __name__ == "__main__":
    unittest.main()
