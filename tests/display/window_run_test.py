"""The game window, seen from outside: a visible run on the demo disc opens a mapped 960x720
window with the requested title and the program's icon, shows the demo's picture, prints its
cadence line and ends at the bench frame with status 0; a SIGTERM ends a run through the quit
rule, also one that comes while the window is still opening; a zero-byte icon file leaves the default icon."""
import io
import json
import os
import signal
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402


def icon_png():
    img = Image.new("RGBA", (32, 32))
    for y in range(32):
        for x in range(32):
            img.putpixel((x, y), (x * 8, y * 8, 128, 255 if x < 16 else 200))
    buf = io.BytesIO()
    img.save(buf, "PNG")
    return img, buf.getvalue()


def headless_palette(tmp):
    """Colours the demo shows, from a headless capture of its first two seconds."""
    out = os.path.join(tmp, "hl")
    # A copy of its own, beside the window test's (whose icon it must not replace).
    exe = d.program_copy(os.path.join(tmp, "hl_run"))
    r = subprocess.run([exe, "--no-launcher", "--headless", "--disc", d.DEMO, "--capture-out", out,
                        "--capture-to", "120", "--capture-every", "10"], env=d.env(), capture_output=True,
                       text=True, cwd=tmp, stdin=subprocess.DEVNULL)
    assert r.returncode == 0, r.stderr
    colours = set()
    for name in os.listdir(out):
        colours.update(c for _, c in Image.open(os.path.join(out, name)).convert("RGB").getcolors(1 << 20))
    return colours


class WindowRun(unittest.TestCase):
    def test_visible_window_title_size_icon_picture_and_bench_exit(self):
        tmp = d.tmpdir()
        icon, data = icon_png()
        exe = d.program_copy(tmp, data)
        palette = headless_palette(tmp)
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-win"],
                    tmp, PSX_RUNTIME_PERF_DIAG=1, PSX_BENCH_WINDOW="60:240", PSX_BENCH_EXIT=1)
        try:
            info = d.wait_window("cvx-win", p)
            self.assertIsNotNone(info, "no mapped window titled cvx-win")
            self.assertEqual((info["width"], info["height"]), (960, 720))
            prop = subprocess.run(["xprop", "-id", info["id"], "-f", "_NET_WM_ICON", "32c", " = $0+\\n", "_NET_WM_ICON"], capture_output=True, text=True).stdout
            nums = [int(n) for n in prop.split("=", 1)[1].replace("\n", " ").split(",")]
            self.assertEqual(nums[:2], [32, 32])
            want = []
            for y in range(32):
                for x in range(32):
                    r, g, b, a = icon.getpixel((x, y))
                    want.append(a << 24 | r << 16 | g << 8 | b)
            self.assertEqual(nums[2:2 + 1024], want, "the window icon is the assets/corvantix.png pixels")
            # The demo's first frames are black: look until its picture is up (or the run ends).
            shot = os.path.join(tmp, "win.png")
            shown = []
            for _ in range(100):
                d.grab(info["id"], shot)
                img = Image.open(shot).convert("RGB")
                self.assertEqual(img.size, (960, 720))
                counts = img.getcolors(1 << 22)
                shown = [c for n, c in counts if c in palette and c != (0, 0, 0)]
                if len(shown) > 1 or p.poll() is not None:
                    break
                time.sleep(0.05)
            in_palette = sum(n for n, c in counts if c in palette)
            # Smooth scaling blends colours along edges: most pixels still carry the demo's own.
            self.assertGreater(in_palette, 0.8 * 960 * 720, "the window shows the demo's picture")
            self.assertGreater(len(shown), 1, "more than black: the demo's colours")
            out, err = p.communicate(timeout=120)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("corvantix: present cadence: wall-clock pacer", out)
        self.assertIn("[BENCH] self_exit=normal frame=240", out)

    def test_sigterm_ends_through_the_quit_rule_and_a_75hz_panel_keeps_the_guest_pacing(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-term"],
                    tmp, PSX_HOST_REFRESH_HZ=75)
        try:
            if d.wait_window("cvx-term", p, timeout=60) is None:
                p.kill()
                out, err = p.communicate(timeout=60)
                self.fail("window did not open (status %s)\n%s\n%s" % (p.returncode, out[-3000:], err[-3000:]))
            p.send_signal(signal.SIGTERM)
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 0, err)
        # The window ends through its quit rule, but the ending is named for the signal, not a
        # closed window, in the output and in the run report.
        self.assertIn("corvantix: SIGTERM; shutting down (exit origin signal_sigterm)", out)
        self.assertNotIn("window closed", out)
        with open(os.path.join(os.path.dirname(exe), "psx_last_run_report.json")) as f:
            report = json.load(f)
        self.assertEqual((report["reason"], report["exit_origin"]), ("signal_sigterm", "signal_sigterm"))
        self.assertIn("corvantix: host panel 75.0 Hz does not match guest cadence; keeping 59.94 Hz pacing", out)

    def test_a_sigterm_while_the_window_opens_ends_the_run_at_once(self):
        # 50 ms after the start, and at the moment the session takes signals but its window is
        # not open yet: nothing had sent the window its quit event, so the run went on until the
        # signal thread's fallback ended it 10 s later, without the shutdown line.
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        report_path = os.path.join(os.path.dirname(exe), "psx_last_run_report.json")
        for when in (0.05, "host:overlay_join"):
            with self.subTest(when=when):
                if os.path.exists(report_path):
                    os.remove(report_path)
                p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software"], tmp,
                            PSX_LAUNCHER_BOOT_TIMING=1)
                try:
                    seen = ""
                    if isinstance(when, float):
                        time.sleep(when)
                    else:
                        for line in p.stderr:
                            seen += line
                            if line.startswith("[boot-timing]") and line.split()[-1] == when:
                                break
                    p.send_signal(signal.SIGTERM)
                    sent = time.time()
                    out, err = p.communicate(timeout=60)
                    took = time.time() - sent
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.communicate()
                self.assertEqual(p.returncode, 0, seen + err)
                self.assertLess(took, 3.0)
                self.assertIn("corvantix: SIGTERM; shutting down (exit origin signal_sigterm)", out)
                with open(report_path) as f:
                    self.assertEqual(json.load(f)["exit_origin"], "signal_sigterm")

    def test_zero_byte_icon_leaves_the_default(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp, b"")
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-noicon"],
                    tmp)
        try:
            info = d.wait_window("cvx-noicon", p)
            self.assertIsNotNone(info)
            prop = subprocess.run(["xprop", "-id", info["id"], "-f", "_NET_WM_ICON", "32c", " = $0+\\n", "_NET_WM_ICON"], capture_output=True, text=True).stdout
            self.assertIn("not found", prop)
        finally:
            p.send_signal(signal.SIGTERM)
            p.communicate(timeout=60)


if __name__ == "__main__":
    unittest.main()
