"""Helpers for the window tests: a private copy of the program laid out as the build lays it out
(its `assets` and `mods` folders beside it), runs of it, and outside views of its window through
the X tools."""
import ctypes
import os
import re
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from proc_stats import cpu_seconds  # noqa: E402,F401  (the window tests take it from here)
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]


def demo_game_toml(supersampling):
    """A game.toml for the demo disc at the given internal scale."""
    return """[game]
name = "Demo"
id = "DEMO.EXE"
exe = "DEMO.EXE"
load_address = "80010000"
text_size = "1000"
disc = "%s"
[reriduiler]
seeds = "seeds.txt"
[video]
supersampling = %d
""" % (DEMO, supersampling)


def hd_pack_manifest(package_id, name, options=""):
    """The manifest of a package whose one feature is an HD texture pack folder, chosen as its
    resource and drawn by the built-in plugin; `options` adds [[option]] tables to the feature."""
    return """format_version = 14
id = "%s"
version = "1.0.0"
name = "%s"

[[target]]
game_id = "*"

[[feature]]
id = "hd"
name = "HD textures"
default_enabled = true

[[resource]]
feature = "hd"
id = "pack"
label = "Texture pack folder"
format = "directory"
%s
[[plugin]]
feature = "hd"
id = "psx.hd-textures"
""" % (package_id, name, options)


def fresh_path(path):
    """`path` with the file an earlier run left there gone: a test that waits for a file its run
    writes must never take a stale one for it."""
    try:
        os.remove(path)
    except FileNotFoundError:
        pass
    return path


def drawn_rows(path):
    """The texts the launcher drew in its last frame (LNG_TEXTS_OUT), each with its rectangle:
    [(text, (x0, y0, x1, y1)), ...]."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    rows = []
    for line in lines:
        parts = line.split("\t")
        if len(parts) == 5:
            rows.append((parts[0], tuple(int(float(v)) for v in parts[1:])))
    return rows


def program_copy(tmp, icon=None):
    """The program as built, in tmp/bin (its assets and mods beside it); icon: bytes that replace
    assets/corvantix.png, or None for the icon the build draws."""
    bindir = os.path.join(tmp, "bin")
    exe = program_folder.program_copy(bindir, EXE)
    if icon is not None:
        os.makedirs(os.path.join(bindir, "assets"), exist_ok=True)
        with open(os.path.join(bindir, "assets", "corvantix.png"), "wb") as f:
            f.write(icon)
    return exe


def env(**extra):
    e = dict(os.environ)
    # A software GL on a busy machine often runs below full speed: the once-a-session notice
    # would cover the top-left corner that tests read back, so only its own test turns it on.
    e.update({"LIBGL_ALWAYS_SOFTWARE": "1", "SDL_AUDIODRIVER": "dummy", "PSX_NO_LAUNCHER": "1",
              "PSX_SLOW_NOTICE": "0"})
    for k, v in extra.items():
        e[k] = str(v)
    return e


def start(exe, args, cwd, **extra):
    return subprocess.Popen([exe] + args, cwd=cwd, env=env(**extra), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def window_info(name):
    """xwininfo of the window titled `name` as a dict, or None while there is none."""
    return _xwininfo(["-name", name])


def window_info_by_id(window_id):
    """xwininfo of the window with the X id `window_id` (text, as xwininfo prints it), or None."""
    return _xwininfo(["-id", str(window_id)])


def _xwininfo(args):
    # Bounded, as every call to the X server here: a stalled one fails its test naming the command
    # instead of running it into CTest's timeout without a word.
    r = subprocess.run(["xwininfo"] + args, capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        return None
    info = {}
    m = re.search(r"Window id: (0x[0-9a-f]+)", r.stdout)
    if not m:
        return None
    info["id"] = m.group(1)
    for key, pat in (("width", r"Width: (\d+)"), ("height", r"Height: (\d+)")):
        m = re.search(pat, r.stdout)
        info[key] = int(m.group(1)) if m else 0
    m = re.search(r"Map State: (\w+)", r.stdout)
    info["map_state"] = m.group(1) if m else ""
    return info


def wait_window(name, proc, timeout=30.0, viewable=True):
    end = time.time() + timeout
    while time.time() < end:
        info = window_info(name)
        if info and (not viewable or info["map_state"] == "IsViewable"):
            return info
        if proc.poll() is not None:
            return None
        time.sleep(0.1)
    return None


def wait_for(pred, timeout=15.0, step=0.1):
    """Polls pred until it answers something true (returned), or answers it once more at the end."""
    end = time.time() + timeout
    while time.time() < end:
        v = pred()
        if v:
            return v
        time.sleep(step)
    return pred()


def debug_line(port, line, timeout=10):
    """One request line to the program's debug server on 127.0.0.1 and its whole reply line."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        s.sendall(line.encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        return data.decode()
    finally:
        s.close()


def wait_debug_server(ask, port, timeout=90):
    """The debug server listens a little after the window shows: ping until it answers."""
    end = time.time() + timeout
    while True:
        try:
            return ask(port, {"cmd": "ping", "id": 0})
        except OSError:
            if time.time() > end:
                raise
            time.sleep(0.1)


def wait_frames(ask, port, frames, timeout=60):
    """Waits until the game has run `frames` more frames (the debug server's frame count): a
    change asked for now is then in the pictures the window shows, however slowly a loaded
    machine draws them. Returns the frame reached."""
    start = ask(port, {"cmd": "frame", "id": 0})["frame"]
    return wait_for(lambda: (lambda f: f if f >= start + frames else 0)(ask(port, {"cmd": "frame", "id": 0})["frame"]),
                    timeout)


def stop(proc):
    """Ends a run as a closed session would (SIGTERM), killing it only when it hangs."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        return proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.communicate()


def key(info, *keys):
    """Types keys into the window; other windows may share the X server, so focus and type in one
    command."""
    subprocess.run(["xdotool", "windowfocus", "--sync", info["id"], "key", "--clearmodifiers"] + list(keys),
                   check=True, timeout=30)


def two_disc_set(tmp):
    """Two copies of the demo disc as one program set: game.toml lists both as the program's discs
    (its in-game menu then offers the disc change and the launcher)."""
    with open(DEMO, "rb") as f:
        data = f.read()
    paths = []
    for n in (1, 2):
        path = os.path.join(tmp, "disc%d.iso" % n)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    toml = os.path.join(tmp, "game.toml")
    with open(toml, "w") as f:
        f.write('[game]\nname = "Two"\nexe = "x.exe"\nload_address = "80010000"\ntext_size = "1000"\n'
                'discs = ["%s", "%s"]\nprogram_discs = [1, 2]\n[reriduiler]\nseeds = "seeds.txt"\n' % tuple(paths))
    return toml, paths


def three_disc_set_with_a_cut_second(tmp):
    """Three discs as one program set, the second cut to half the demo disc (a disc the program
    refuses when it is changed to): game.toml lists all three as the program's discs."""
    with open(DEMO, "rb") as f:
        data = f.read()
    discs = []
    for n, size in ((1, len(data)), (2, len(data) // 2), (3, len(data))):
        discs.append(os.path.join(tmp, "disc%d.iso" % n))
        with open(discs[-1], "wb") as f:
            f.write(data[:size])
    toml = os.path.join(tmp, "game.toml")
    with open(toml, "w") as f:
        f.write('[game]\nname = "Three"\nexe = "x.exe"\nload_address = "80010000"\ntext_size = "1000"\n'
                'discs = ["%s", "%s", "%s"]\nprogram_discs = [1, 2, 3]\n[reriduiler]\nseeds = "seeds.txt"\n'
                % tuple(discs))
    return toml, discs


def return_to_launcher(info):
    """In a two-disc set's game window: F10, then the System section's "Return to launcher",
    accepted twice."""
    key(info, "F10")
    time.sleep(0.7)
    for k in ("Down", "Down", "Return", "Down", "Down", "Return", "Return"):
        key(info, k)
        time.sleep(0.3)


def relaunched_with_launcher(pid):
    """True once the process has replaced its image with one whose last argument is --launcher."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")[-2:-1] == [b"--launcher"]
    except OSError:
        return False


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
                ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormaps", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_x11_lib = None
_x_errors = []


def _x11():
    """libX11 through ctypes, with an error handler that notes an error instead of ending the test
    (Xlib's own handler exits the process on a BadMatch from a window that is not viewable)."""
    global _x11_lib
    if _x11_lib is None:
        lib = ctypes.CDLL("libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        lib.XGetImage.restype = ctypes.POINTER(_XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
            lambda dpy, ev: _x_errors.append(1) or 0)
        lib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        lib.XSetErrorHandler(ctypes.cast(handler, ctypes.c_void_p))
        lib._cvx_handler = handler  # kept alive as long as the library
        _x11_lib = lib
    return _x11_lib


def grab_image(window_id):
    """What the window shows, as the X server has it, read straight from the server: no process
    is started and no file written, so a test can look many times while a note is up even on a
    loaded machine. None when the server gives no 24-bit picture of it (grab then uses import)."""
    from PIL import Image
    x11 = _x11()
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        return None
    try:
        wid = int(window_id, 0) if isinstance(window_id, str) else int(window_id)
        del _x_errors[:]
        attrs = _XWindowAttributes()
        if not x11.XGetWindowAttributes(dpy, wid, ctypes.byref(attrs)) or _x_errors:
            return None
        img = x11.XGetImage(dpy, wid, 0, 0, attrs.width, attrs.height, ~0 & 0xFFFFFFFFFFFFFFFF, 2)  # ZPixmap
        x11.XSync(dpy, 0)
        if not img or _x_errors:
            return None
        try:
            xi = img.contents
            if (xi.bits_per_pixel != 32 or xi.byte_order != 0 or xi.red_mask != 0xFF0000 or
                    xi.green_mask != 0xFF00 or xi.blue_mask != 0xFF):
                return None
            data = ctypes.string_at(xi.data, xi.bytes_per_line * xi.height)
            return Image.frombuffer("RGBX", (xi.width, xi.height), data, "raw", "BGRX", xi.bytes_per_line,
                                    1).convert("RGB")
        finally:
            x11.XDestroyImage(img)
    finally:
        x11.XCloseDisplay(dpy)


def grab(window_id, path):
    """What the window shows, as the X server has it, written to path as a PNG."""
    img = grab_image(window_id)
    if img is not None:
        img.save(path, compress_level=1)
        return
    try:
        subprocess.run(["import", "-window", window_id, path], check=True, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        # import asks for a click on a window when it finds none with that id, and waits for it.
        gone = window_info_by_id(window_id) is None
        raise AssertionError("import waited on window %s, which %s" %
                             (window_id, "no longer exists" if gone else "still exists")) from None


def close_button(window_id):
    """Asks the window to close as a window manager's close button does (a WM_DELETE_WINDOW
    message; the test servers run no window manager and xdotool has no such command)."""
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    dpy = x11.XOpenDisplay(None)
    if not dpy:
        raise AssertionError("no X display to send the close request on")
    try:
        ev = ClientMessage()
        ev.type = 33  # ClientMessage
        ev.window = int(window_id, 0) if isinstance(window_id, str) else window_id
        ev.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.format = 32
        ev.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(dpy, ev.window, 0, 0, ctypes.byref(ev))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


def tmpdir(prefix="cvx-display-"):
    """A private folder removed when the test script exits (each holds a copy of the program):
    nothing above it configures the program."""
    return program_folder.private_root(prefix)


class LauncherRun:
    """A test's run of its program copy with the launcher first: `self.tmp`, `self.exe` and
    `self.texts` (the launcher's text log) are the test's own; output goes to files in tmp."""

    def launch(self, script, args=(), **extra):
        env = env_for_launcher(LNG_SCRIPT=script, LNG_TEXTS_OUT=self.texts, **extra)
        if os.path.exists(self.texts):
            os.remove(self.texts)
        self.out = open(os.path.join(self.tmp, "out.txt"), "w")
        self.err = open(os.path.join(self.tmp, "err.txt"), "w")
        return subprocess.Popen([self.exe] + list(args), cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                                stdout=self.out, stderr=self.err)

    def logs(self):
        for f in (self.out, self.err):
            if not f.closed:
                f.flush()
        with open(os.path.join(self.tmp, "out.txt")) as a, open(os.path.join(self.tmp, "err.txt")) as b:
            return a.read() + b.read()

    def finish(self, p, timeout=120):
        try:
            p.wait(timeout=timeout)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            self.out.close()
            self.err.close()
        return p.returncode


def env_for_launcher(**extra):
    """env() with the launcher shown first."""
    e = env(**extra)
    e.pop("PSX_NO_LAUNCHER", None)
    return e
