#!/usr/bin/env python3
"""Times the real program on the CPU-bound benchmark's disc (guest/cpu_bench_disc.c): a copy of
corvantix in a fresh folder boots the disc headless, as a user starts it, and the time from the
guest's "CVXB start" line to its "CVXB end" line is set against the console time the guest
measured with its hblank counter. Each run's checksum is checked against the same C built for
this machine. One line a run, then the median:

    run 1: 1.392 s for 8.720 s of console time, 6.27x real time

  bench/program_cpu_bench.py [--exe build/src/corvantix] [--guest build/bench/guest/cpu_bench_disc.exe]
                             [--rounds 400] [--runs 3]
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
MARKER = b"CRND"
# The console's clocks as the machine models them: an NTSC line is 2,146 CPU cycles.
CPU_HZ = 33868800.0
LINE_CYCLES = 2146.0


def host_checksum(rounds, work):
    """cpu_bench_run(rounds) of the same C, compiled for this machine."""
    src = os.path.join(work, "host.c")
    with open(src, "w") as f:
        f.write('#define HOST_BUILD 1\n#include "bench/guest/cpu_bench.c"\n#include <stdio.h>\n'
                'int main(void) { printf("%%x\\n", cpu_bench_run(%du)); return 0; }\n' % rounds)
    exe = os.path.join(work, "host")
    subprocess.run(["cc", "-O2", "-I", ROOT, "-o", exe, src], check=True)
    return subprocess.run([exe], check=True, capture_output=True, text=True).stdout.strip()


def make_disc(guest, rounds, work):
    with open(guest, "rb") as f:
        image = bytearray(f.read())
    at = image.find(MARKER)
    if at < 0 or image.find(MARKER, at + 1) >= 0:
        sys.exit("%s: expected one round-count marker" % guest)
    image[at + 4:at + 8] = struct.pack("<I", rounds)
    exe = os.path.join(work, "cpu_bench_disc.exe")
    with open(exe, "wb") as f:
        f.write(image)
    subprocess.run([sys.executable, os.path.join(ROOT, "tests", "disc", "fixtures", "make_disc.py"),
                    os.path.join(work, "disc"), "--file-from", "ABCD_123.45=" + exe],
                   check=True, capture_output=True)
    return os.path.join(work, "disc", "disc.iso")


def run_once(program, disc, work, n, timeout):
    """Seconds from the start line to the end line, and the end line's fields."""
    folder = os.path.join(work, "run%d" % n)
    os.makedirs(folder)
    exe = os.path.join(folder, "corvantix")
    shutil.copy2(program, exe)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    p = subprocess.Popen([exe, "--no-launcher", "--headless", "--disc", disc], cwd=folder, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    started = ended = None
    fields = None
    # A program that hangs without printing is ended by the timer, which ends the read too.
    timer = threading.Timer(timeout, p.kill)
    timer.start()
    try:
        for raw in p.stdout:
            line = raw.decode(errors="replace")
            if "CVXB start" in line:
                started = time.monotonic()
            elif "CVXB end" in line:
                ended = time.monotonic()
                fields = line.split("CVXB end", 1)[1].split()
                break
    finally:
        timer.cancel()
        p.kill()
        p.wait()
    if started is None or ended is None or fields is None or len(fields) != 3:
        sys.exit("run %d: the program did not print the guest's start and end lines within %g s" % (n, timeout))
    return ended - started, fields


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--exe", default=os.path.join(ROOT, "build", "src", "corvantix"))
    ap.add_argument("--guest", default=os.path.join(ROOT, "build", "bench", "guest", "cpu_bench_disc.exe"))
    ap.add_argument("--rounds", type=int, default=400)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=300.0)
    a = ap.parse_args()
    if a.rounds < 1 or a.runs < 1:
        sys.exit("--rounds and --runs take a count of 1 or more")
    work = tempfile.mkdtemp(prefix="cvx_cpu_disc_")
    try:
        want = host_checksum(a.rounds, work)
        disc = make_disc(a.guest, a.rounds, work)
        ratios = []
        for n in range(1, a.runs + 1):
            secs, (got, rounds, lines) = run_once(a.exe, disc, work, n, a.timeout)
            if got != want or int(rounds) != a.rounds:
                sys.exit("run %d: checksum %s for %s rounds, expected %s for %d" % (n, got, rounds, want, a.rounds))
            console = int(lines) * LINE_CYCLES / CPU_HZ
            ratios.append(console / secs)
            print("run %d: %.3f s for %.3f s of console time, %.2fx real time" % (n, secs, console, ratios[-1]),
                  flush=True)
        print("median: %.2fx real time over %d runs" % (statistics.median(ratios), a.runs))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
