#!/usr/bin/env python3
"""The OpenGL window against the software one: each run copies corvantix into a fresh folder and
starts it on a disc in a window of its own Xvfb server (Mesa's software GL, SDL's dummy audio),
as a user starts it, presses F9 (fast forward, at PSX_FAST_FORWARD_SPEED=max) once the window is
up, and reads the program's own "[BENCH] fps=" line over guest frames 300..900. The two renderers
run in alternated pairs, so a shared machine's load falls on both alike. One line a run, then a
table of medians:

    disc          opengl fps  software fps  ratio
    balls.iso          612.3         801.9   0.76

  bench/window_renderers_bench.py [--exe build/src/corvantix] [--discs ../shared/workloads, or
                                  $CVX_WORKLOADS_DIR when set] [--baseline other/corvantix]
                                  [--pairs 3] [--scale 1x] [--window 300:900] [disc.iso ...]

With --baseline another build's OpenGL window joins each pair (run first), for before/after
figures taken under the same load.

The internal resolution is given as the program reads it ("1x", "2x", ... or "native"): a
value it does not understand leaves the player's saved one (4x by default) in force, so the
run checks the program's line naming the resolution it took.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
DISCS = ["gte.iso", "fpscam.iso", "balls.iso", "cdstream.iso", "n00bdemo.iso"]
TITLE = "cvx-window-bench"


def one_run(exe, disc, renderer, scale, window, timeout):
    """Inside the Xvfb server: the run's fps, from the program's own measurement."""
    folder = tempfile.mkdtemp(prefix="cvx_winbench_")
    try:
        prog = os.path.join(folder, "corvantix")
        shutil.copy2(exe, prog)
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", LIBGL_ALWAYS_SOFTWARE="1", HOME=folder,
                   XDG_CONFIG_HOME=os.path.join(folder, "cfg"), XDG_DATA_HOME=os.path.join(folder, "data"),
                   PSX_RUNTIME_PERF_DIAG="1", PSX_BENCH_WINDOW=window, PSX_BENCH_EXIT="1",
                   PSX_INTERNAL_RESOLUTION=scale, PSX_FAST_FORWARD_SPEED="max", PSX_SLOW_NOTICE="0")
        log = os.path.join(folder, "out.txt")
        with open(log, "wb") as out:
            p = subprocess.Popen([prog, "--no-launcher", "--disc", disc, "--renderer", renderer,
                                  "--window-title", TITLE], cwd=folder, env=env, stdout=out,
                                 stderr=subprocess.STDOUT)
            try:
                win = ""
                end = time.monotonic() + 30
                while not win and time.monotonic() < end and p.poll() is None:
                    r = subprocess.run(["xdotool", "search", "--name", TITLE], capture_output=True, text=True)
                    win = r.stdout.split()[0] if r.stdout.split() else ""
                    if not win:
                        time.sleep(0.05)
                if not win:
                    return None, "no window"
                subprocess.run(["xdotool", "key", "--window", win, "F9"], capture_output=True)
                p.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                return None, "no [BENCH] line within %g s" % timeout
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
        text = open(log, errors="replace").read()
        took = [ln for ln in text.splitlines() if "internal resolution" in ln and "requested" in ln]
        fps = [ln for ln in text.splitlines() if "[BENCH] fps=" in ln]
        if not fps:
            return None, "no [BENCH] line: " + " | ".join(text.splitlines()[-3:])
        return float(fps[-1].split("fps=")[1].split()[0]), took[-1] if took else ""
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--exe", default=os.path.join(ROOT, "build", "src", "corvantix"))
    ap.add_argument("--discs", default=os.environ.get("CVX_WORKLOADS_DIR") or
                    os.path.normpath(os.path.join(ROOT, "..", "shared", "workloads")))
    ap.add_argument("--pairs", type=int, default=3)
    ap.add_argument("--baseline", metavar="EXE",
                    help="another build whose OpenGL window runs in each pair too (before/after figures)")
    ap.add_argument("--scale", default="1x")
    ap.add_argument("--window", default="300:900")
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--one", nargs=2, metavar=("DISC", "RENDERER"), help=argparse.SUPPRESS)
    ap.add_argument("disc", nargs="*")
    a = ap.parse_args()
    if a.one:
        fps, note = one_run(a.exe, a.one[0], a.one[1], a.scale, a.window, a.timeout)
        print("FPS %s" % fps if fps is not None else "FAIL %s" % note)
        if note and fps is not None:
            print("NOTE %s" % note)
        return
    discs = a.disc or [os.path.join(a.discs, d) for d in DISCS if os.path.exists(os.path.join(a.discs, d))]
    if not discs:
        sys.exit("no disc found in %s" % a.discs)
    got = {}
    runs = [("opengl", a.exe, "opengl"), ("software", a.exe, "software")]
    if a.baseline:
        runs.insert(0, ("baseline", os.path.abspath(a.baseline), "opengl"))
    for n in range(1, a.pairs + 1):
        for disc in discs:
            for renderer, exe, chosen in runs:
                cmd = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", sys.executable, os.path.abspath(__file__),
                       "--exe", exe, "--scale", a.scale, "--window", a.window, "--timeout", str(a.timeout),
                       "--one", disc, chosen]
                r = subprocess.run(cmd, capture_output=True, text=True)
                lines = r.stdout.splitlines()
                fps = next((float(ln[4:]) for ln in lines if ln.startswith("FPS ")), None)
                note = next((ln[5:] for ln in lines if ln.startswith("NOTE ")), "")
                if fps is None:
                    sys.exit("pair %d, %s, %s: %s" % (n, os.path.basename(disc), renderer,
                                                      " ".join(lines) or r.stderr.strip()[-300:]))
                if a.scale.lower() not in note.lower():
                    sys.exit("%s: the program did not take --scale %s (%s)" % (os.path.basename(disc), a.scale, note))
                got.setdefault((disc, renderer), []).append(fps)
                load = os.getloadavg()[0]
                print("pair %d %-13s %-8s %8.1f fps  (load %.1f)" % (n, os.path.basename(disc), renderer, fps, load),
                      flush=True)
    if a.baseline:
        print("%-13s %13s %11s %13s %15s %6s" % ("disc", "baseline fps", "opengl fps", "software fps",
                                                 "baseline ratio", "ratio"))
    else:
        print("%-13s %11s %13s %6s" % ("disc", "opengl fps", "software fps", "ratio"))
    for disc in discs:
        g = statistics.median(got[(disc, "opengl")])
        s = statistics.median(got[(disc, "software")])
        if a.baseline:
            b = statistics.median(got[(disc, "baseline")])
            print("%-13s %13.1f %11.1f %13.1f %15.2f %6.2f" % (os.path.basename(disc), b, g, s, b / s if s else 0.0,
                                                              g / s if s else 0.0))
        else:
            print("%-13s %11.1f %13.1f %6.2f" % (os.path.basename(disc), g, s, g / s if s else 0.0))


if __name__ == "__main__":
    main()
