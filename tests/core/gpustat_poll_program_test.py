#!/usr/bin/env python3
"""A program's waits on GPUSTAT give the same results whether the interpreter's fast path makes
their rounds in one step or runs them one by one: a guest program built at test time waits for the
line flag to change in a 640x480 interlaced display (NTSC and PAL), where the flag changes when
the beam leaves the visible lines, and in a 240-line one, where it changes at the vblank only,
counting each wait's rounds, and waits with a timeout for a bit that never comes. Run headless by
a copy of the real program with the fast path on, off and in verify mode, the counts it prints
and the per-vblank state log (cycles, instruction count, processor and RAM hashes) are the same
in all three, and with the fast path on the bench window's report shows the waits' rounds made
in steps."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import guest_disc  # noqa: E402
import program_folder  # noqa: E402

WINDOW = (2, 20)


class PollRoundsMadeInSteps(unittest.TestCase):
    def test_waits_on_gpustat_count_alike_in_every_mode(self):
        root = program_folder.private_root("cvx_gpustat_poll_")
        with open(os.path.join(guest_disc.GUEST_DIR, "gpustat_poll_rounds.c")) as f:
            disc = guest_disc.build(root, f.read())
        outs, logs = guest_disc.run_in_every_mode(self, root, disc, PSX_RUNTIME_PERF_DIAG="1",
                                                  PSX_BENCH_PLAIN_SITES="1", PSX_BENCH_WINDOW="%d:%d" % WINDOW)
        for mode, out in outs.items():
            self.assertIn("polls done", out, mode)
        counts = {m: re.findall(r"^\S+ (?:flips|timeouts) [\d ]+$", o, re.M) for m, o in outs.items()}
        self.assertEqual(len(counts["off"]), 6, outs["off"][-2000:])
        for mode in ("on", "verify"):
            self.assertEqual(counts[mode], counts["off"], mode)
        guest_disc.assert_logs_alike(self, logs)
        for line in counts["off"]:
            values = [int(v) for v in line.split()[2:]]
            if " flips " in line:
                # Each wait but the first (which starts anywhere in a field) spans a stretch of the
                # frame, thousands of rounds. The flag changes within the interlaced display's
                # fields as well as at their vblanks, so its waits come in two lengths; the
                # 240-line display's are all a frame long.
                waits = values[1:]
                self.assertTrue(all(v > 1000 for v in waits), line)
                spread = max(waits) - min(waits)
                if "480i" in line:
                    self.assertGreater(spread, 1000, line)
                else:
                    self.assertLessEqual(spread, 2, line)
            else:
                self.assertEqual(values, [0, 0], line)  # both timeouts ended by their counts
        self.assertGreater(len(logs["off"]), WINDOW[1])
        m = re.search(r"\[BENCH\] interp plain_steps=\S+ sites=\S+ other=\S+ steady_steps=\+(\d+) "
                      r"steady_rounds=\+(\d+)", outs["on"])
        self.assertIsNotNone(m, outs["on"][-3000:])
        self.assertGreater(int(m.group(2)), 100000, m.group(0))


if __name__ == "__main__":
    unittest.main()
