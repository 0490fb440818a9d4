#!/usr/bin/env python3
"""What a translation table that applies costs the game: an outside workload disc (gte by default)
headless, drawing at 1x, over a window of guest frames, without a table and with a two-entry table
in translations/ beside the program (one entry matches the disc's frame line, so the hook replaces
a string at every one of its printf calls and looks up every other string it meets), the two kinds
of run alternated so that the machine's drift falls on both alike. Each run is a copy of corvantix
in a fresh folder started as a user starts it; its own "[BENCH] fps=" line gives the frame rate.
One line a run, then the medians and the with/without ratio:

    without run 1: 9120.4 fps
    with run 1: 8810.2 fps
    ...
    median without 9120.4 fps, with 8810.2 fps: with/without 0.966

  bench/xlate_program_bench.py [--exe build/src/corvantix] [--disc ../shared/workloads/gte.iso]
                               [--frames 3000] [--runs 5] [--fast 1]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
# The SDK's frame line as the disc holds it ("PSN00B_FRAME %d\n"), and a string no disc holds.
TABLE = ('[[entry]]\nsrc_hex = "%s"\nen = "Frame %%d"\n\n'
         '[[entry]]\nsrc_hex = "%s"\nen = "Never met"\n') % (b"PSN00B_FRAME %d\n".hex(), b"no such string".hex())


def run_once(program, disc, work, tag, frames, table, fast):
    """The run's fps, or exits with the run's output on a failure."""
    folder = os.path.join(work, tag)
    os.makedirs(folder, mode=0o755)
    exe = os.path.join(folder, "corvantix")
    shutil.copy2(program, exe)
    if table:
        os.makedirs(os.path.join(folder, "translations"), mode=0o755)
        with open(os.path.join(folder, "translations", "bench.toml"), "w") as f:
            f.write(TABLE)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_INTERNAL_RESOLUTION="1x", PSX_RUNTIME_PERF_DIAG="1",
               PSX_BENCH_WINDOW="1:%d" % (frames + 1), PSX_BENCH_EXIT="1", PSX_INTERP_FAST=fast)
    for key in ("PSX_INTERP_FAST_VERIFY", "PSX_LANG", "PSX_XLATE_CAPTURE"):
        env.pop(key, None)
    args = [exe, "--no-launcher", "--headless", "--disc", disc]
    with open(os.path.join(folder, "out.txt"), "w+b") as out:
        p = subprocess.run(args, cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT)
        out.seek(0)
        text = out.read().decode(errors="replace")
    fps = re.findall(r"\[BENCH\] fps=([0-9.]+)", text)
    if p.returncode != 0 or not fps:
        sys.exit("%s: status %d, no [BENCH] fps line:\n%s" % (tag, p.returncode, "\n".join(text.splitlines()[-8:])))
    if table and "apply=on" not in text:
        sys.exit("%s: the table was not armed:\n%s" % (tag, "\n".join(l for l in text.splitlines() if "xlate" in l)))
    return float(fps[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--exe", default=os.path.join(ROOT, "build", "src", "corvantix"))
    ap.add_argument("--disc", default=os.path.join(ROOT, "..", "shared", "workloads", "gte.iso"))
    ap.add_argument("--frames", type=int, default=3000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--fast", default="1", help="PSX_INTERP_FAST for every run (default 1)")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="cvx_xlate_bench_")
    try:
        got = {"without": [], "with": []}
        for i in range(a.runs):
            for tag in ("without", "with"):
                fps = run_once(a.exe, a.disc, work, "%s%d" % (tag, i), a.frames, tag == "with", a.fast)
                got[tag].append(fps)
                print("%s run %d: %.1f fps" % (tag, i + 1, fps), flush=True)
        off, on = statistics.median(got["without"]), statistics.median(got["with"])
        print("median without %.1f fps, with %.1f fps: with/without %.3f" % (off, on, on / off))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
