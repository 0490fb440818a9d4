"""The folder a program test runs the real program in, shared by every test that copies it.

A run reads files beside the program and, for its game configuration, in the folders above it:
a copy under the system's temporary folder sees whatever anyone left there (a stray
/tmp/game.toml once started every copy as that game). So each test gets a private root, a fresh
folder of its own whose parents up to / hold none of the files the program looks for, and the
copy in it is laid out as the build lays the program out in build/src/ and an install in bin/:
the executable and the folders it reads beside itself, nothing a player does not get."""
import atexit
import os
import shutil
import tempfile

# What the program looks for in the folders above its own; one of them above a test's root would
# configure the test's run.
SEARCHED_ABOVE = ("game.toml", "settings.toml")
# The folders the build puts beside the program and an install puts beside it in bin/ (not the
# whole of mods/: a run of build/src/corvantix in place writes its mods/state.toml there).
BESIDE_PROGRAM = ("assets", os.path.join("mods", "bundled"))

SOURCE = os.environ.get("CVX_SOURCE_DIR") or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def program_exe():
    return os.environ["CORVANTIX_EXE"]


def strays_above(folder):
    """The searched-for files in `folder` and every folder above it, up to /."""
    found = []
    d = os.path.abspath(folder)
    while True:
        found += [os.path.join(d, n) for n in SEARCHED_ABOVE if os.path.lexists(os.path.join(d, n))]
        up = os.path.dirname(d)
        if up == d:
            return found
        d = up


def _bases():
    # The build tree first (its parents are the checkout's), then the system's temporary folder;
    # CVX_TEST_ROOT names another when neither will do.
    if os.environ.get("CVX_TEST_ROOT"):
        yield os.environ["CVX_TEST_ROOT"]
    exe = os.environ.get("CORVANTIX_EXE")
    if exe:
        yield os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(exe))), "test-roots")
    yield tempfile.gettempdir()


def private_root(prefix="cvx-", keep=False):
    """A fresh, empty folder of the test's own (removed when the test script exits unless `keep`)
    under a base none of whose folders up to / holds a file the program searches upward for."""
    refused = []
    for base in _bases():
        try:
            os.makedirs(base, exist_ok=True)
        except OSError as e:
            refused.append("%s (%s)" % (base, e))
            continue
        strays = strays_above(base)
        if strays:
            refused.append("%s (above it: %s)" % (base, ", ".join(strays)))
            continue
        path = tempfile.mkdtemp(prefix=prefix, dir=base)
        if not keep:
            atexit.register(shutil.rmtree, path, True)
        return path
    raise RuntimeError("no private folder for the program: " + "; ".join(refused))


def program_copy(folder, exe=None):
    """Lays the program out in `folder` (made when missing) as the build and an install do: the
    executable (`exe`, else the built one) named corvantix and the folders beside it. Returns the
    copy's path."""
    src = exe or program_exe()
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, "corvantix")
    shutil.copy2(src, copy)
    here = os.path.dirname(os.path.abspath(program_exe()))
    for name in BESIDE_PROGRAM:
        beside = os.path.join(here, name)
        if os.path.isdir(beside):
            shutil.copytree(beside, os.path.join(folder, name), dirs_exist_ok=True,
                            ignore=shutil.ignore_patterns(".made"))
    return copy


def long_parent(top, install_length=1015):
    """A folder below `top` (made) whose "bin" beside the program's copy is `install_length`
    characters long, in names of at most 200: an install deep enough that a path the program
    makes from it would run past any fixed buffer."""
    folder = top
    while len(folder) < install_length - len("/bin") - 200:
        folder = os.path.join(folder, "f" * 200)
    folder = os.path.join(folder, "g" * (install_length - len("/bin") - len(folder) - 1))
    os.makedirs(folder, exist_ok=True)
    return folder


def workloads_dir():
    """The outside discs: CVX_WORKLOADS_DIR, else shared/workloads beside the checkout (the
    checkout as given and, when it is reached through a link, where it really lies)."""
    if os.environ.get("CVX_WORKLOADS_DIR"):
        return os.environ["CVX_WORKLOADS_DIR"]
    near = os.path.normpath(os.path.join(SOURCE, "..", "shared", "workloads"))
    real = os.path.join(os.path.dirname(os.path.realpath(SOURCE)), "shared", "workloads")
    return near if os.path.isdir(near) or not os.path.isdir(real) else real
