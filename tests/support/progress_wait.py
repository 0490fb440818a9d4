"""Waiting for long program runs by their progress, not by a wall clock near their run time.

A whole-program run of an outside disc takes a minute on a fast quiet machine and several times
that on a slow or a busy one (the three heaviest workloads' tests at once on one core). A fixed
budget near the run's own time turns a slow machine red; so a run fails here only when it makes
no progress for a stretch (no new frame: the file it writes at every vblank, or its output, did
not grow) or passes a generous outer limit. Progress is what the run writes where a user sees
it: its per-vblank state log or its output.
"""
import os
import time

# A run that writes nothing new for this long is stuck, however slow the machine: a frame of the
# heaviest run on one core shared with eleven others takes a few seconds.
STALL_SECONDS = float(os.environ.get("CVX_STALL_SECONDS", "180"))
# The outer limit: far beyond any machine the suite is meant for.
LIMIT_SECONDS = float(os.environ.get("CVX_RUN_LIMIT_SECONDS", "3000"))


def size_of(*paths):
    """The progress measure of files a run appends to: their total size (absent: 0)."""
    total = 0
    for p in paths:
        try:
            total += os.path.getsize(p)
        except OSError:
            pass
    return total


def lines_in(path, text):
    """The count of lines holding `text` in the file at `path` (absent: 0)."""
    try:
        with open(path, errors="replace") as f:
            return sum(1 for line in f if text in line)
    except OSError:
        return 0


def wait_all(runs, stall=None, limit=None, poll=0.5):
    """Waits for every run, each given as name -> (process, progress), `progress` a callable
    answering a number that grows while the run goes on. Answers name -> the exit status, or a
    text saying why the run was stopped ("no progress for 180 s", "past the outer limit of
    3000 s"); a stopped run is killed and reaped."""
    stall = STALL_SECONDS if stall is None else stall
    limit = LIMIT_SECONDS if limit is None else limit
    start = time.monotonic()
    seen = {name: (progress(), start) for name, (_, progress) in runs.items()}
    status = {}
    while len(status) < len(runs):
        now = time.monotonic()
        for name, (proc, progress) in runs.items():
            if name in status:
                continue
            code = proc.poll()
            if code is not None:
                status[name] = code
                continue
            value = progress()
            if value != seen[name][0]:
                seen[name] = (value, now)
            elif now - seen[name][1] > stall:
                status[name] = "no progress for %d s (after %d s)" % (stall, now - start)
            if name not in status and now - start > limit:
                status[name] = "past the outer limit of %d s" % limit
            if name in status:
                proc.kill()
                proc.wait()
        if len(status) < len(runs):
            time.sleep(poll)
    return status


def wait_one(proc, progress, stall=None, limit=None):
    """wait_all for one run: its exit status or why it was stopped."""
    return wait_all({"run": (proc, progress)}, stall, limit)["run"]


def wait_for(condition, proc, progress, stall=None, limit=None, poll=0.05):
    """Waits until `condition()` holds while the run is still going (so the caller may ask the
    running program at once), as long as the run makes progress. Answers True when it held; False
    when the run ended first, made no progress for the stretch or passed the limit."""
    stall = STALL_SECONDS if stall is None else stall
    limit = LIMIT_SECONDS if limit is None else limit
    start = last = time.monotonic()
    value = progress()
    while True:
        if proc.poll() is not None:
            return False
        if condition():
            return True
        now = time.monotonic()
        v = progress()
        if v != value:
            value, last = v, now
        if now - last > stall or now - start > limit:
            return False
        time.sleep(poll)
