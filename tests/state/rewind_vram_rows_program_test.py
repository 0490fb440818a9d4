#!/usr/bin/env python3
"""Rewind in a copy of the real program, headless on the demo disc with the debug server and the
VRAM mirror's verification on (PSX_NET_VRAM_DIRTY_VERIFY=1): VRAM dirty-row tracking is switched
on with rewind, once the ring hands its buffers back a snapshot copies fewer VRAM rows than the
whole VRAM (the debug server's rewind_status), and the mirror never differs from VRAM."""
import os
import subprocess
import tempfile
import time
import unittest
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask_json, free_port  # noqa: E402
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]


class RewindVramRows(unittest.TestCase):
    def test_snapshots_copy_only_the_rows_drawn_since(self):
        with tempfile.TemporaryDirectory(dir=program_folder.private_root()) as root:
            exe = program_folder.program_copy(root, EXE)
            port = free_port()
            env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="1", PSX_REWIND="1",
                       PSX_REWIND_INTERVAL="1", PSX_REWIND_DEPTH="4", PSX_NET_VRAM_DIRTY_VERIFY="1")
            env.pop("PSX_INTERNAL_RESOLUTION", None)
            out_path, err_path = os.path.join(root, "out.txt"), os.path.join(root, "err.txt")
            with open(out_path, "w") as out, open(err_path, "w") as err:
                p = subprocess.Popen([exe, "--no-launcher", "--headless", "--disc", DEMO, "--debug-port", str(port)],
                                     cwd=root, env=env, stdout=out, stderr=err)
            try:
                want = "corvantix: debug server LISTENING on 127.0.0.1:%d" % port
                deadline = time.monotonic() + 60
                while want not in open(out_path).read():
                    self.assertIsNone(p.poll(), open(err_path).read()[-2000:])
                    self.assertLess(time.monotonic(), deadline, "the server never listened")
                    time.sleep(0.025)
                seen = []
                while time.monotonic() < deadline:
                    r = ask_json(port, {"id": 1, "cmd": "rewind_status"})
                    seen.append(r)
                    if r["snaps"] >= 4 and r["vram_rows_copied"] < 512:
                        break
                    time.sleep(0.05)
                last = seen[-1]
                self.assertTrue(last["enabled"], last)
                self.assertTrue(last["vram_dirty_tracking"], last)
                self.assertGreaterEqual(last["snaps"], 4, last)
                self.assertLess(last["vram_rows_copied"], 512, seen[-5:])
            finally:
                p.kill()
                p.wait()
            self.assertNotIn("VRAM dirty VERIFY FAIL", open(err_path).read())


if __name__ == "__main__":
    unittest.main()
