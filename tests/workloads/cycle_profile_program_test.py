#!/usr/bin/env python3
"""The guest cycle profile of a copy of the real program running outside homebrew programs in
../shared/workloads/ (or the folder CVX_WORKLOADS_DIR names) headless with the debug server
listening: with the interpreter's fast path on, which takes its samples between its runs (a
sample standing for every period it passed), the profile over guest frames 100-300
covers the same guest time as with the fast path off, which samples every 4,096 cycles exactly,
and names the same places. Skips when the folder is absent."""
import csv
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask_json, free_port  # noqa: E402
import program_folder  # noqa: E402
import progress_wait  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
SOURCE = os.environ.get("CVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
WORKLOADS = program_folder.workloads_dir()
NAMES = ("fpscam", "gte")
LO, HI = 100, 300


def profile(iso, folder, fast):
    os.makedirs(folder)
    copy = program_folder.program_copy(folder, EXE)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="1", PSX_INTERP_FAST="1" if fast else "0")
    for k in ("PSX_INTERP_FAST_VERIFY", "PSX_GCP_PERIOD", "PSX_IDLE_SKIP"):
        env.pop(k, None)
    port = free_port()
    with open(os.path.join(folder, "out.txt"), "w") as out:
        proc = subprocess.Popen([copy, "--no-launcher", "--headless", "--disc", iso, "--debug-port", str(port),
                                 "--capture-to", "100000"], cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        reply = None

        def past_the_window():
            try:
                summary = ask_json(port, {"id": 1, "cmd": "gcp_ring"})
            except OSError:
                return False
            return summary["newest_frame"] > HI + 1

        # Bounded by the run's progress (its output grows a line every 100 frames), not a clock.
        if progress_wait.wait_for(past_the_window, proc, lambda: progress_wait.size_of(os.path.join(folder, "out.txt")),
                                  poll=0.05):
            reply = ask_json(port, {"id": 2, "cmd": "gcp_ring", "path": "gcp.csv", "frame_lo": LO, "frame_hi": HI})
    finally:
        proc.kill()
        proc.wait()
    if reply is None:
        with open(os.path.join(folder, "out.txt"), errors="replace") as f:
            raise AssertionError("no profile past frame %d\n%s" % (HI, f.read()[-2000:]))
    with open(os.path.join(folder, "debug_dumps", "gcp.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    return reply, rows


def shares(rows, key):
    total = sum(int(r["weight"]) for r in rows)
    by = {}
    for r in rows:
        by[r[key]] = by.get(r[key], 0) + int(r["weight"])
    return {k: v / total for k, v in by.items()}


@unittest.skipUnless(os.path.isdir(WORKLOADS), "no outside workloads folder beside the repository")
class CycleProfile(unittest.TestCase):
    def test_fast_path_profile_covers_the_same_time_and_places(self):
        for name in NAMES:
            iso = os.path.join(WORKLOADS, name + ".iso")
            # The folder is there, so each of its discs is: a missing one is a fault, not a pass.
            self.assertTrue(os.path.isfile(iso), "%s is missing from the workloads folder" % iso)
            with self.subTest(workload=name):
                root = program_folder.private_root("cvx_gcp_")
                try:
                    got = {fast: profile(iso, os.path.join(root, "on" if fast else "off"), fast) for fast in (True, False)}
                finally:
                    shutil.rmtree(root, ignore_errors=True)
                (on_reply, on), (off_reply, off) = got[True], got[False]
                self.assertEqual(on_reply["period"], 4096)
                self.assertTrue(on and off, (on_reply, off_reply))
                # Every sample's weight is the periods since the one before it: the sampled
                # cycles of frames 100-300 are the same guest time either way.
                w_on, w_off = (sum(int(r["weight"]) for r in x) for x in (on, off))
                self.assertLess(abs(w_on - w_off), 0.01 * w_off + 8, (w_on, w_off))
                for r0, r1 in zip(on, on[1:]):
                    periods = (int(r1["cycle"]) - int(r0["cycle"])) / 4096
                    self.assertLess(abs(int(r1["weight"]) - periods), 1.01, (r0, r1))
                # The places the time went: each return address and function with a share of
                # at least 2% either way has the same share within 2%.
                for key in ("ra", "fn"):
                    a, b = shares(on, key), shares(off, key)
                    for addr in set(a) | set(b):
                        if max(a.get(addr, 0), b.get(addr, 0)) >= 0.02:
                            self.assertLess(abs(a.get(addr, 0) - b.get(addr, 0)), 0.02, (key, addr, a, b))


if __name__ == "__main__":
    unittest.main()
