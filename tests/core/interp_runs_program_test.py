#!/usr/bin/env python3
"""The CPU-bound benchmark's loops run in the interpreter's decoded runs, seen from a copy of the
real program: the benchmark's disc (CRC table lookups, quicksort's compare-and-swap, recursion
through jal/jr ra), built at test time, runs headless with a bench window over its rounds, and
the window's "[BENCH] interp" line says how many instructions the plain path ran while the fast
path was on and where. A loop that left the decoded runs would put its every instruction there;
what remains are the few instructions at which a device service falls due (the plain path
services at their exact cycle), well under a thousandth of the window's instructions. The runs
that stop short of a service are checked too: the per-vblank state log (cycles, instruction
count, processor and RAM hashes) is the same with the fast path on, off and in verify mode."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import guest_disc  # noqa: E402
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
SOURCE = program_folder.SOURCE
# Frames of the window: the rounds (400 by default, some 500 frames) are well under way by the first.
WINDOW = (20, 80)
LOOPS = ("quicksort.constprop.0", "fib", "cpu_bench_round")


def interp_line(text):
    m = re.search(r"\[BENCH\] interp plain_steps=\+(\d+) sites=(\S+) other=\+(\d+)", text)
    if not m:
        return None
    sites = [] if m.group(2) == "none" else [tuple(int(v, 0) for v in s.split(":")) for s in m.group(2).split(",")]
    return int(m.group(1)), sites, int(m.group(3))


class DecodedRunsServeTheLoops(unittest.TestCase):
    def test_the_benchmark_loops_stay_in_decoded_runs(self):
        root = program_folder.private_root("cvx_interp_runs_")
        disc = guest_disc.build(root, '#include "%s"\n' % os.path.join(SOURCE, "bench", "guest", "cpu_bench_disc.c"),
                                cflags=["-I" + SOURCE])
        # The functions holding the loops, each up to the next symbol.
        starts = sorted(disc.labels.values())
        spans = {n: (disc.labels[n], next(a for a in starts if a > disc.labels[n])) for n in LOOPS}
        # The bench window's end ends the run.
        outs, logs = guest_disc.run_in_every_mode(self, root, disc, PSX_RUNTIME_PERF_DIAG="1",
                                                  PSX_BENCH_PLAIN_SITES="1", PSX_BENCH_WINDOW="%d:%d" % WINDOW,
                                                  PSX_BENCH_EXIT="1")
        self.assertGreaterEqual(len(logs["off"]), WINDOW[1] // 2)
        guest_disc.assert_logs_alike(self, logs)
        out = outs["on"]
        self.assertIn("CVXB start", out)
        self.assertNotIn("CVXB end", out, "the window must lie inside the rounds")
        insns = int(re.search(r"\[BENCH\] window=\S+ .*dirty_insns=\+(\d+)", out).group(1))
        line = interp_line(out)
        self.assertIsNotNone(line, out[-3000:])
        plain, sites, other = line
        self.assertGreater(insns, 1000000, out[-2000:])
        self.assertLess(plain * 1000, insns, "plain-path steps in the window: %s" % (line,))
        for name, (lo, hi) in spans.items():
            at = sum(n for pc, n in sites if lo <= pc < hi)
            self.assertLess(at * 1000, insns, "%s ran %d instructions on the plain path: %s" % (name, at, sites))


if __name__ == "__main__":
    unittest.main()
