#!/usr/bin/env python3
"""What a debug server nobody talks to costs the game: the demo disc headless, drawing at 1x, over
a window of guest frames, with the server off and with it on and idle, the two kinds of run
alternated so that the machine's drift falls on both alike. Each run is a copy of corvantix in a
fresh folder started as a user starts it; its own "[BENCH] fps=" line gives the frame rate and the
kernel's peak resident size of the finished process (VmHWM) its memory. One line a run, then the
medians and the on/off ratio:

    off run 1: 17650.2 fps, 61.3 MB
    ...
    median off 17650.2 fps 61.3 MB, on 17420.8 fps 63.0 MB: on/off 0.987, +1.7 MB

  bench/idle_server_bench.py [--exe build/src/corvantix] [--disc build/demo/demo.iso]
                             [--frames 20000] [--runs 5] [--player-scale]
"""
import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_once(program, disc, work, tag, frames, server, player_scale):
    """(fps, peak resident MB) of one run, or exits with the run's output on a failure."""
    folder = os.path.join(work, tag)
    os.makedirs(folder)
    exe = os.path.join(folder, "corvantix")
    shutil.copy2(program, exe)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_INTERNAL_RESOLUTION="1x", PSX_RUNTIME_PERF_DIAG="1",
               PSX_BENCH_WINDOW="1:%d" % (frames + 1), PSX_BENCH_EXIT="1", PSX_DEBUG_SERVER="1" if server else "0")
    if player_scale:
        del env["PSX_INTERNAL_RESOLUTION"]
    args = [exe, "--no-launcher", "--headless", "--disc", disc]
    if server:
        args += ["--debug-port", str(free_port())]
    with open(os.path.join(folder, "out.txt"), "w+b") as out:
        p = subprocess.Popen(args, cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            _, status, usage = os.wait4(p.pid, 0)
        except KeyboardInterrupt:
            p.kill()
            raise
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read().decode(errors="replace")
    fps = re.findall(r"\[BENCH\] fps=([0-9.]+)", text)
    if p.returncode != 0 or not fps:
        sys.exit("%s: status %d, no [BENCH] fps line:\n%s" % (tag, p.returncode, "\n".join(text.splitlines()[-8:])))
    return float(fps[-1]), usage.ru_maxrss / 1024.0  # ru_maxrss is in KiB on Linux


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--exe", default=os.path.join(ROOT, "build", "src", "corvantix"))
    ap.add_argument("--disc", default=os.path.join(ROOT, "build", "demo", "demo.iso"))
    ap.add_argument("--frames", type=int, default=20000)
    ap.add_argument("--runs", type=int, default=5, help="runs of each kind")
    ap.add_argument("--player-scale", action="store_true",
                    help="leave the drawing scale to the program (a headless run's own choice) instead of 1x")
    a = ap.parse_args()
    for path in (a.exe, a.disc):
        if not os.path.isfile(path):
            sys.exit("%s: not found" % path)
    got = {False: [], True: []}
    with tempfile.TemporaryDirectory(prefix="cvx_idle_server_bench_") as work:
        for n in range(a.runs):
            # Alternated, and the order flipped every round, so neither kind always runs first.
            for server in ((False, True) if n % 2 == 0 else (True, False)):
                tag = "%s%d" % ("on" if server else "off", n + 1)
                fps, mb = run_once(a.exe, a.disc, work, tag, a.frames, server, a.player_scale)
                got[server].append((fps, mb))
                print("%s run %d: %.1f fps, %.1f MB" % ("on " if server else "off", n + 1, fps, mb), flush=True)
    med = {k: (statistics.median(f for f, _ in v), statistics.median(m for _, m in v)) for k, v in got.items()}
    print("median off %.1f fps %.1f MB, on %.1f fps %.1f MB: on/off %.3f, %+.1f MB" %
          (med[False][0], med[False][1], med[True][0], med[True][1], med[True][0] / med[False][0],
           med[True][1] - med[False][1]))


if __name__ == "__main__":
    main()
