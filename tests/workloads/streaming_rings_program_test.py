#!/usr/bin/env python3
"""The streaming outside program (cdstream.iso in ../shared/workloads/, or the folder
CVX_WORKLOADS_DIR names) in a copy of the real program with the debug server listening, while it
plays audio streamed from the disc: the SPU output tap's counts (audio_stats) agree with the frames
the tap holds (its WAV dump, counted here), and the drive's rings cleared while the disc is read
count again from 0. Skips when the disc is absent."""
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask_json, free_port  # noqa: E402
import program_folder  # noqa: E402
import progress_wait  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
SOURCE = os.environ.get("CVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
WORKLOADS = program_folder.workloads_dir()
ISO = os.path.join(WORKLOADS, "cdstream.iso")


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


def wav_counts(path, frames):
    """Nonzero frames, audible frames and the peak over the first `frames` frames of a 16-bit
    stereo WAV, by the tap's rule (the larger magnitude of the two samples)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt ", data[:16]
    pcm = data[44:44 + 4 * frames]
    nz = au = peak = 0
    for l, r in struct.iter_unpack("<hh", pcm):
        m = max(abs(l), abs(r))
        if m:
            nz += 1
            au += m > 256
            peak = max(peak, m)
    return nz, au, peak


@unittest.skipUnless(os.path.isdir(WORKLOADS), "no outside workloads folder beside the repository")
class StreamingRings(unittest.TestCase):
    def setUp(self):
        self.tmp = program_folder.private_root("cvx_rings_")
        copy = program_folder.program_copy(self.tmp, EXE)
        self.port = free_port()
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="1")
        for k in ("PSX_INTERP_FAST", "PSX_INTERP_FAST_VERIFY", "PSX_INTERNAL_RESOLUTION"):
            env.pop(k, None)
        self.out_path = os.path.join(self.tmp, "out.txt")
        self.out = open(self.out_path, "w")
        self.proc = subprocess.Popen([copy, "--no-launcher", "--headless", "--disc", ISO, "--debug-port", str(self.port)],
                                     cwd=self.tmp, env=env, stdout=self.out, stderr=subprocess.STDOUT)

    def tearDown(self):
        self.proc.kill()
        self.proc.wait()
        self.out.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def cmd(self, obj):
        return ask_json(self.port, obj)

    def wait_for(self, text):
        # Bounded by the run's progress (its output grows a line every 100 frames), not a clock.
        if not progress_wait.wait_for(lambda: text in read(self.out_path), self.proc,
                                      lambda: progress_wait.size_of(self.out_path)):
            self.fail(f"no {text!r}\n{read(self.out_path)[-2000:]}")

    def test_tap_counts_match_its_frames_and_cleared_rings_count_again(self):
        self.wait_for("PSN00B_FRAME 300")
        # Two readings of the output tap, then its frames from the first: the counts of the first
        # reading lie between those of the frames it had written and those of the second's.
        s1 = self.cmd({"cmd": "audio_stats"})["taps"][0]
        time.sleep(0.2)
        s2 = self.cmd({"cmd": "audio_stats"})["taps"][0]
        self.assertLess(s1["frames"], s2["frames"])
        self.assertLess(s2["frames"], 4194304, "the tap's ring has not wrapped yet")
        wav = self.cmd({"cmd": "audio_wav", "path": "rings/out.wav", "tap": 0, "start": 0, "count": s2["frames"]})
        self.assertTrue(wav["ok"], wav)
        self.assertEqual(wav["frames"], s2["frames"])
        path = os.path.join(self.tmp, "debug_dumps", "rings", "out.wav")
        lo, hi = wav_counts(path, s1["frames"]), wav_counts(path, s2["frames"])
        self.assertGreater(lo[1], 0, "the stream is audible by guest frame 300")
        for k, name in enumerate(("nonzero", "audible", "peak")):
            self.assertLessEqual(lo[k], s1[name], name)
            self.assertLessEqual(s1[name], hi[k], name)
        # The drive's histories while it streams: cleared, they start again from 0.
        names = ("cdrom_trace_dump", "cdrom_command_history", "cdrom_sector_history")
        before = {n: self.cmd({"cmd": n, "count": 1})["total"] for n in names}
        for n in names:
            self.assertGreater(before[n], 0, n)
        for n in ("cdrom_trace_clear", "cdrom_command_history_clear", "cdrom_sector_history_clear"):
            self.assertTrue(self.cmd({"cmd": n})["ok"], n)
        after = {n: self.cmd({"cmd": n, "count": 8}) for n in names}
        for n in names:
            self.assertLess(after[n]["total"], before[n], n)
            self.assertTrue(all(e["seq"] < after[n]["total"] for e in after[n]["entries"]), after[n])
        progress_wait.wait_for(lambda: self.cmd({"cmd": "cdrom_sector_history", "count": 1})["total"] != 0, self.proc,
                               lambda: progress_wait.size_of(self.out_path))
        again = self.cmd({"cmd": "cdrom_sector_history", "count": 4})
        self.assertGreater(again["total"], 0, "sectors are recorded again after the clear")
        self.assertEqual([e["seq"] for e in again["entries"]],
                         list(range(again["total"] - 1, again["total"] - 1 - len(again["entries"]), -1)))


if __name__ == "__main__":
    unittest.main()
