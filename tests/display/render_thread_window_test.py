"""The render thread in the real program: a windowed OpenGL run on the demo disc with
PSX_RENDER_THREAD=1 says the thread is on with two frames in flight, and the debug server's
render_thread report shows frames and presents going through the ring; with the software
renderer the same setting says the thread was requested but not started."""
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json, free_port  # noqa: E402

ON = "corvantix: render thread on (OpenGL, 2 frame(s) in flight)"
NOT_STARTED = ("corvantix: render thread requested but not started (needs the OpenGL backend without netplay, "
               "frame interpolation or a 24-bit display)")






def run(tmp, renderer, port, **extra):
    out_path = os.path.join(tmp, "out_%s.txt" % renderer)
    out = open(out_path, "w")
    p = d.subprocess.Popen([d.program_copy(tmp), "--no-launcher", "--disc", d.DEMO, "--renderer", renderer, "--window-title",
                            "cvx-rt-" + renderer, "--debug-port", str(port)], cwd=tmp,
                           env=d.env(PSX_RENDER_THREAD=1, PSX_DEBUG_SERVER=1, **extra), stdin=d.subprocess.DEVNULL,
                           stdout=out, stderr=d.subprocess.DEVNULL)
    return p, out, out_path


def wait_line(path, proc, text, timeout=60.0):
    end = time.time() + timeout
    while time.time() < end:
        with open(path) as f:
            if any(line.rstrip("\n") == text for line in f):
                return True
        if proc.poll() is not None:
            return False
        time.sleep(0.2)
    return False


def text(path):
    with open(path) as f:
        return f.read()


def stop(p, out):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=30)
        except d.subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    out.close()


class RenderThreadWindow(unittest.TestCase):
    def test_opengl_run_starts_the_thread_and_reports_it(self):
        tmp = d.tmpdir()
        port = free_port()
        p, out, path = run(tmp, "opengl", port)
        try:
            self.assertTrue(wait_line(path, p, ON), text(path))
            self.assertIsNotNone(d.wait_window("cvx-rt-opengl", p))
            # Frames keep going through the ring: two reports some frames apart.
            time.sleep(2)
            first = ask_json(port, {"cmd": "render_thread", "id": 1})
            time.sleep(2)
            second = ask_json(port, {"cmd": "render_thread", "id": 2})
            self.assertTrue(first["ok"])
            self.assertEqual(second["active"], 1)
            self.assertEqual(second["max_frames"], 2)
            self.assertGreater(second["frames_produced"], first["frames_produced"])
            self.assertGreater(second["records"], 0)
            self.assertGreater(second["presents"] + second["acquires"], 0)
            self.assertIsInstance(second["recent_acquires"], list)
        finally:
            stop(p, out)
        with open(path) as f:
            self.assertEqual(sum(1 for line in f if line.startswith("corvantix: render thread")), 1)

    def test_present_thread_swaps_the_frames(self):
        tmp = d.tmpdir()
        port = free_port()
        p, out, path = run(tmp, "opengl", port, PSX_PRESENT_THREAD=1)
        try:
            self.assertTrue(wait_line(path, p, ON), text(path))
            self.assertTrue(wait_line(path, p, "corvantix: present thread on (3 slots)"), text(path))
            time.sleep(2)
            r = ask_json(port, {"cmd": "render_thread", "id": 1})
            self.assertEqual(r["present_thread"]["active"], 1)
            self.assertEqual(r["present_thread"]["slots"], 3)
            self.assertGreater(r["present_thread"]["presents"], 0)
        finally:
            stop(p, out)

    def test_the_host_does_not_hold_the_thread_every_frame(self):
        # A game sets its display mode every frame and the debug server asks for the scale and the
        # native-wide counters: none of that may stop the thread, or nothing would overlap. The
        # frames then go through the ring as recorded presents, swapped by the present thread.
        tmp = d.tmpdir()
        port = free_port()
        p, out, path = run(tmp, "opengl", port, PSX_PRESENT_THREAD=1)
        try:
            self.assertTrue(wait_line(path, p, ON), text(path))
            self.assertIsNotNone(d.wait_for(
                lambda: ask_json(port, {"cmd": "render_thread", "id": 1})["frames_produced"] > 120, 60))
            first = ask_json(port, {"cmd": "render_thread", "id": 2})
            for i in range(20):
                self.assertTrue(ask_json(port, {"cmd": "video_info", "id": 10 + i})["ok"])
                self.assertTrue(ask_json(port, {"cmd": "ws_nw", "id": 40 + i})["ok"])
            self.assertIsNotNone(d.wait_for(
                lambda: ask_json(port, {"cmd": "render_thread", "id": 3})["frames_produced"] >
                first["frames_produced"] + 60, 60))
            second = ask_json(port, {"cmd": "render_thread", "id": 4})
            frames = second["frames_produced"] - first["frames_produced"]
            self.assertLessEqual(second["acquires"] - first["acquires"], 2, second["recent_acquires"])
            self.assertGreaterEqual(second["presents"] - first["presents"], frames // 2, second)
            self.assertGreater(second["present_thread"]["presents"], first["present_thread"]["presents"], second)
        finally:
            stop(p, out)

    def test_software_run_says_not_started(self):
        tmp = d.tmpdir()
        port = free_port()
        p, out, path = run(tmp, "software", port)
        try:
            self.assertTrue(wait_line(path, p, NOT_STARTED), text(path))
            self.assertEqual(ask_json(port, {"cmd": "render_thread", "id": 1})["active"], 0)
        finally:
            stop(p, out)


if __name__ == "__main__":
    unittest.main()
