#!/usr/bin/env python3
"""The outside homebrew programs in ../shared/workloads/ beside the repository (or the folder
CVX_WORKLOADS_DIR names), when that folder is there, each run
headless by a copy of the real program for 900 frames with the interpreter's fast path on, off
and in verify mode: every run reaches PSN00B_FRAME 800 with no fatal line, the pictures
captured at frames 300 and 900 are the same in all three runs, and so are the interpreter's
records in the run report each leaves at its end and the state log each writes at every vblank
(cycle, instruction count, processor and RAM hashes). A fourth run asks for the player's default
internal resolution (4x) through PSX_INTERNAL_RESOLUTION: its pictures at the capture size are
the ones the other runs, drawn at 1x as a headless run draws, give. Skips when the folder is
absent."""
import json
import os
import shutil
import subprocess
import sys
import unittest
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
SOURCE = os.environ.get("CVX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
WORKLOADS = program_folder.workloads_dir()
# One workload per ctest entry (their runs are independent); all four when none is named.
# The guest frame each reaches by host frame 900: balls counts every other vblank.
REACHES = {"gte": 800, "fpscam": 800, "balls": 400, "cdstream": 800, "n00bdemo": 500}
NAMES = [sys.argv.pop(1)] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else sorted(REACHES)
MODES = {
    "on": {"PSX_INTERP_FAST": "1"},
    "off": {"PSX_INTERP_FAST": "0"},
    "verify": {"PSX_INTERP_FAST": "1", "PSX_INTERP_FAST_VERIFY": "1"},
    "4x": {"PSX_INTERP_FAST": "1", "PSX_INTERNAL_RESOLUTION": "4x"},
}
FRAMES = (300, 900)
# The run report's guest-side records: the CPU, the interpreter's counters and its per-address
# table, the dispatch and block tails, the dispatch misses. (The host's own stack and the time
# the report was written differ from run to run.)
RECORDS = ("cpu", "frame", "interp_detail", "interp_unsupported", "dispatch_tail", "dirty_block_tail",
           "dispatch_depth", "segment_misses", "unknown_dispatch_tail", "last_func_addr", "last_store_pc")


def start(iso, mode, root):
    """Starts one run as a user starts it: the program copied into a fresh folder, its assets
    beside it, run from there with the disc and the capture window on its command line."""
    folder = os.path.join(root, mode)
    os.makedirs(os.path.join(folder, "shots"))
    copy = program_folder.program_copy(folder, EXE)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    env.pop("PSX_INTERP_FAST_VERIFY", None)  # a suite-wide verify setting must not turn "on" into verify
    env.pop("PSX_INTERNAL_RESOLUTION", None)
    env.update(MODES[mode])
    env["PSX_VBLANK_STATE_LOG"] = os.path.join(folder, "vblank.txt")
    args = [copy, "--no-launcher", "--headless", "--disc", iso,
            "--capture-out", os.path.join(folder, "shots"), "--capture-from", str(FRAMES[0]),
            "--capture-every", str(FRAMES[1] - FRAMES[0]), "--capture-to", str(FRAMES[1])]
    out = open(os.path.join(folder, "out.txt"), "w")
    err = open(os.path.join(folder, "err.txt"), "w")
    return folder, subprocess.Popen(args, cwd=folder, env=env, stdout=out, stderr=err), (out, err)


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


def records(folder):
    with open(os.path.join(folder, "psx_last_run_report.json")) as f:
        report = json.load(f)
    return {key: report.get(key) for key in RECORDS}


def pictures(folder):
    shots = os.path.join(folder, "shots")
    found = {}
    for name in sorted(os.listdir(shots)):
        with open(os.path.join(shots, name), "rb") as f:
            found[name] = f.read()
    return found


@unittest.skipUnless(os.path.isdir(WORKLOADS), "no outside workloads folder beside the repository")
class OutsidePrograms(unittest.TestCase):
    def test_fast_path_on_off_and_verify_give_the_same_pictures(self):
        for name in NAMES:
            iso = os.path.join(WORKLOADS, name + ".iso")
            # The folder is there, so each of its discs is: a missing one is a fault, not a pass.
            self.assertTrue(os.path.isfile(iso), "%s is missing from the workloads folder" % iso)
            with self.subTest(workload=name):
                root = program_folder.private_root("cvx_workload_")
                try:
                    runs = {mode: start(iso, mode, root) for mode in MODES}
                    statuses = {}
                    for mode, (folder, proc, files) in runs.items():
                        try:
                            statuses[mode] = proc.wait(timeout=240)
                        except subprocess.TimeoutExpired:
                            statuses[mode] = "timeout"
                    for _, proc, files in runs.values():
                        if proc.poll() is None:
                            proc.kill()
                            proc.wait()
                        for f in files:
                            f.close()
                    results, reports = {}, {}
                    for mode, (folder, proc, files) in runs.items():
                        status = statuses[mode]
                        err = read(os.path.join(folder, "err.txt"))
                        out = read(os.path.join(folder, "out.txt"))
                        self.assertEqual(status, 0, f"{name} fast path {mode}: exit {status}\n{err[-3000:]}")
                        self.assertIn(f"PSN00B_FRAME {REACHES.get(name, 800)}", out + err, f"{name} fast path {mode}")
                        fatal = [l for l in (out + err).splitlines() if "FATAL" in l or "fast interpreter differs" in l]
                        self.assertEqual(fatal, [], f"{name} fast path {mode}")
                        results[mode] = pictures(folder)
                        self.assertEqual(len(results[mode]), len(FRAMES), f"{name} {mode}: {sorted(results[mode])}")
                        reports[mode] = records(folder)
                        self.assertGreater(reports[mode]["interp_detail"]["interpreter"]["insns_run"], 0, f"{name} {mode}")
                    self.assertEqual(results["on"], results["off"], f"{name}: pictures differ, fast path on/off")
                    self.assertEqual(results["verify"], results["off"], f"{name}: pictures differ, verify/off")
                    self.assertEqual(results["4x"], results["on"], f"{name}: pictures differ, 4x/1x")
                    on_out = read(os.path.join(runs["on"][0], "out.txt"))
                    self.assertIn("corvantix: headless run draws at 1x", on_out, name)
                    self.assertIn("supersampling 4x", read(os.path.join(runs["4x"][0], "out.txt")), name)
                    off_log = read(os.path.join(runs["off"][0], "vblank.txt"))
                    self.assertGreaterEqual(len(off_log.splitlines()), FRAMES[1], name)
                    for mode in ("on", "verify"):
                        for key in RECORDS:
                            self.assertEqual(reports[mode][key], reports["off"][key],
                                             f"{name}: run report's {key} differs, fast path {mode}/off")
                        log = read(os.path.join(runs[mode][0], "vblank.txt"))
                        first = next((a for a, b in zip(log.splitlines(), off_log.splitlines()) if a != b), None)
                        self.assertTrue(log == off_log, f"{name}: vblank state log differs, fast path {mode}/off: {first}")
                finally:
                    shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
