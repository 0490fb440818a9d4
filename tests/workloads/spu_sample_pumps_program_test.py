#!/usr/bin/env python3
"""The streaming outside program (cdstream.iso in ../shared/workloads/, or the folder
CVX_WORKLOADS_DIR names), whose SPU interrupt is on while it streams, in copies of the real
program headless for 900 frames: run as a user runs it, the SPU is serviced only where its
interrupt can come and before each vblank, and everything the run leaves is what pumping the
host's audio at every sample boundary leaves (PSX_SPU_SAMPLE_EVENTS=every): the pictures at
frames 300 and 900, the WAV capture's bytes, the state log of every vblank and the run report's
guest records. With the debug server listening, its SPU status shows the interrupt on and the pump
run at a small share of the frames rendered. Skips when the disc is absent."""
import json
import os
import shutil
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
FRAMES = (300, 900)
RECORDS = ("cpu", "frame", "interp_detail", "interp_unsupported", "dispatch_tail", "dirty_block_tail",
           "dispatch_depth", "segment_misses", "unknown_dispatch_tail", "last_func_addr", "last_store_pc")


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def clean_env(**extra):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    for k in ("PSX_INTERP_FAST", "PSX_INTERP_FAST_VERIFY", "PSX_INTERNAL_RESOLUTION", "PSX_SPU_SAMPLE_EVENTS",
              "PSX_DEBUG_SERVER"):
        env.pop(k, None)
    env.update(extra)
    return env


@unittest.skipUnless(os.path.isdir(WORKLOADS), "no outside workloads folder beside the repository")
class SpuSamplePumps(unittest.TestCase):
    def setUp(self):
        self.tmp = program_folder.private_root("cvx_pumps_")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, name, every):
        folder = os.path.join(self.tmp, name)
        os.makedirs(os.path.join(folder, "shots"))
        copy = program_folder.program_copy(folder, EXE)
        env = clean_env(PSX_VBLANK_STATE_LOG=os.path.join(folder, "vblank.txt"))
        if every:
            env["PSX_SPU_SAMPLE_EVENTS"] = "every"
        args = [copy, "--no-launcher", "--headless", "--disc", ISO, "--capture-out", os.path.join(folder, "shots"),
                "--capture-from", str(FRAMES[0]), "--capture-every", str(FRAMES[1] - FRAMES[0]),
                "--capture-to", str(FRAMES[1]), "--capture-wav", os.path.join(folder, "audio.wav")]
        out = open(os.path.join(folder, "out.txt"), "w")
        return folder, subprocess.Popen(args, cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT), out

    def left(self, folder):
        shots = sorted(os.listdir(os.path.join(folder, "shots")))
        report = json.loads(read(os.path.join(folder, "psx_last_run_report.json")))
        return {
            "pictures": {n: read(os.path.join(folder, "shots", n), "rb") for n in shots},
            "wav": read(os.path.join(folder, "audio.wav"), "rb"),
            "vblank": read(os.path.join(folder, "vblank.txt")),
            "records": {k: report.get(k) for k in RECORDS},
        }

    def test_lazy_rendering_leaves_what_pumping_at_every_boundary_leaves(self):
        runs = {name: self.start(name, name == "every") for name in ("default", "every")}
        got = {}
        for name, (folder, proc, out) in runs.items():
            try:
                # Bounded by the run's progress: its state log grows a line every vblank.
                status = progress_wait.wait_one(proc, lambda folder=folder: progress_wait.size_of(
                    os.path.join(folder, "vblank.txt"), os.path.join(folder, "out.txt")))
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                out.close()
            text = read(os.path.join(folder, "out.txt"))
            self.assertEqual(status, 0, f"{name}: exit {status}\n{text[-3000:]}")
            self.assertIn("PSN00B_FRAME 800", text, name)
            got[name] = self.left(folder)
        self.assertEqual(len(got["default"]["pictures"]), len(FRAMES), sorted(got["default"]["pictures"]))
        self.assertGreater(len(got["default"]["wav"]), 44 + 4 * 44100 * 10, "ten seconds of audio or more")
        for what in ("pictures", "wav", "records"):
            self.assertTrue(got["default"][what] == got["every"][what], f"{what} differ from pumping at every boundary")
        a, b = got["default"]["vblank"].splitlines(), got["every"]["vblank"].splitlines()
        self.assertGreaterEqual(len(a), FRAMES[1])
        first = next((f"{x} | {y}" for x, y in zip(a, b) if x != y), None)
        self.assertEqual(a, b, f"vblank state logs differ from pumping at every boundary: {first}")

    def test_the_pump_runs_at_a_small_share_of_the_frames_while_the_interrupt_is_on(self):
        copy = program_folder.program_copy(self.tmp, EXE)
        port = free_port()
        out_path = os.path.join(self.tmp, "out.txt")
        with open(out_path, "w") as out:
            proc = subprocess.Popen([copy, "--no-launcher", "--headless", "--disc", ISO, "--debug-port", str(port)],
                                    cwd=self.tmp, env=clean_env(PSX_DEBUG_SERVER="1"), stdout=out,
                                    stderr=subprocess.STDOUT)
            try:
                progress_wait.wait_for(lambda: "PSN00B_FRAME 400" in read(out_path), proc,
                                       lambda: progress_wait.size_of(out_path))
                self.assertIn("PSN00B_FRAME 400", read(out_path))
                s1 = ask_json(port, {"cmd": "spu_status"})
                time.sleep(0.3)
                s2 = ask_json(port, {"cmd": "spu_status"})
                # The program acknowledges each interrupt by turning the enable bit off and on
                # again: one look can fall between the two, so it is asked a few times.
                ctrl = [s2["ctrl"]]
                while not int(ctrl[-1], 16) & 0x40 and len(ctrl) < 20:
                    time.sleep(0.02)
                    ctrl.append(ask_json(port, {"cmd": "spu_status"})["ctrl"])
            finally:
                proc.kill()
                proc.wait()
        self.assertTrue(int(ctrl[-1], 16) & 0x40, f"the program streams with the SPU interrupt on: {ctrl}")
        frames = s2["render_frames"] - s1["render_frames"]
        pumps = s2["sample_pumps"] - s1["sample_pumps"]
        self.assertGreater(frames, 4410, s2)
        # A frame period is about 735 output frames: a pump before each vblank and one where each
        # interrupt can come (the stream's refills) are a few a period, not one a frame.
        self.assertLess(pumps * 50, frames, f"{pumps} pumps for {frames} frames")
        self.assertGreater(pumps, 0)


if __name__ == "__main__":
    unittest.main()
