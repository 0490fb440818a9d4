#!/usr/bin/env python3
"""The outside homebrew programs in ../shared/workloads/ beside the repository (or the folder
CVX_WORKLOADS_DIR names), when that folder is there, each run
headless by a copy of the real program for 900 frames with the interpreter's fast path on, off
and in verify mode: every run reaches PSN00B_FRAME 800 with no fatal line, the pictures
captured at frames 300 and 900 are the same in all three runs, and so are the interpreter's
records in the run report each leaves at its end and the state log each writes at every vblank
(cycle, instruction count, processor and RAM hashes). A fourth run asks for the player's default
internal resolution (4x) through PSX_INTERNAL_RESOLUTION: its pictures at the capture size are
the ones the other runs, drawn at 1x as a headless run draws, give. For gte two more runs have a
translation table in translations/ beside the program whose entry matches the disc's frame line
(fast path on, and verify mode): the line is printed translated, and their pictures, run reports
and state logs are the ones each other gives (the pictures the ones without the table give).
Every run goes side by side with its disc's others, bounded by its progress (no new vblank for a
stretch stops it), not by a wall clock: a slow or busy machine is slow, not red. Skips when the
folder is absent."""
import json
import os
import shutil
import subprocess
import sys
import unittest
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402
import progress_wait  # noqa: E402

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
# The translation table's runs: the SDK's frame line ("PSN00B_FRAME %d\n" on the disc) is
# translated, so the hook replaces a string at each of its printf calls and reads every other
# string a dispatch passes; a second entry matches nothing.
TABLE_MODES = {
    "table-on": {"PSX_INTERP_FAST": "1"},
    "table-verify": {"PSX_INTERP_FAST": "1", "PSX_INTERP_FAST_VERIFY": "1"},
}
TABLE_WORKLOADS = ("gte",)
TABLE = ('[[entry]]\nsrc_hex = "%s"\nen = "Frame %%d"\n\n[[entry]]\nsrc_hex = "%s"\nen = "Never met"\n'
         % (b"PSN00B_FRAME %d\n".hex(), b"no such string".hex()))
# "Frame" as the hook writes it: full-width Shift-JIS letters (the table's newline dropped).
TRANSLATED = bytes.fromhex("826582928281828d8285")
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
    if mode in TABLE_MODES:
        os.makedirs(os.path.join(folder, "translations"), mode=0o755)
        with open(os.path.join(folder, "translations", "frame.toml"), "w") as f:
            f.write(TABLE)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    for key in ("PSX_INTERP_FAST_VERIFY", "PSX_INTERNAL_RESOLUTION", "PSX_LANG", "PSX_XLATE_CAPTURE"):
        env.pop(key, None)  # a suite-wide setting must not turn "on" into verify, nor 1x into 4x
    env.update(MODES.get(mode) or TABLE_MODES[mode])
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
                    modes = list(MODES) + (list(TABLE_MODES) if name in TABLE_WORKLOADS else [])
                    runs = {mode: start(iso, mode, root) for mode in modes}
                    try:
                        # Each run's progress: its state log, a line a vblank, and its output.
                        statuses = progress_wait.wait_all({
                            mode: (proc, lambda folder=folder: progress_wait.size_of(
                                *(os.path.join(folder, n) for n in ("vblank.txt", "out.txt", "err.txt"))))
                            for mode, (folder, proc, files) in runs.items()})
                    finally:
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
                        if mode in TABLE_MODES:
                            self.assertIn("apply=on", err, f"{name} {mode}: the table is not armed")
                            with open(os.path.join(folder, "out.txt"), "rb") as f:
                                printed = f.read()
                            # Every frame line the guest printed went through the table.
                            self.assertGreaterEqual(printed.count(TRANSLATED), REACHES.get(name, 800) // 100,
                                                    f"{name} {mode}: the frame line is not translated")
                            self.assertNotIn("PSN00B_FRAME", out + err, f"{name} {mode}")
                        else:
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
                    if name in TABLE_WORKLOADS:
                        # The table's replacement lies in the guest's RAM (its stack), so the
                        # table's runs are compared with each other; their pictures are the plain ones.
                        self.assertEqual(results["table-on"], results["off"], f"{name}: pictures differ with the table")
                        self.assertEqual(results["table-verify"], results["off"], f"{name}: pictures differ with the table")
                        for key in RECORDS:
                            self.assertEqual(reports["table-on"][key], reports["table-verify"][key],
                                             f"{name}: run report's {key} differs with the table, fast path on/verify")
                        on_log = read(os.path.join(runs["table-on"][0], "vblank.txt"))
                        verify_log = read(os.path.join(runs["table-verify"][0], "vblank.txt"))
                        self.assertGreaterEqual(len(on_log.splitlines()), FRAMES[1], name)
                        first = next((a for a, b in zip(on_log.splitlines(), verify_log.splitlines()) if a != b), None)
                        self.assertTrue(on_log == verify_log, f"{name}: vblank state log differs with the table: {first}")
                finally:
                    shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
