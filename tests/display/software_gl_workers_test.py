"""How many rasteriser workers a software OpenGL (llvmpipe) starts for the game. At 1x the renderer
hands the driver two small scenes a present, and waking more than eight workers for each costs
more than their help: a run that starts at 1x asks for eight on a machine with more hardware
threads; a run at 2x or 4x keeps the driver's own count; a player's own LP_NUM_THREADS stands. The
built program runs the demo disc in a window (and headless with OpenGL) and the workers are
counted among its threads, where the driver names them. The count is the driver's alone: the
program the game starts again from its in-game menu (the launcher) is not handed it."""
import glob
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402


def workers(pid):
    n = 0
    for path in glob.glob("/proc/%d/task/*/comm" % pid):
        try:
            with open(path) as f:
                n += f.read().startswith("llvmpipe-")
        except OSError:
            pass
    return n


def settled_workers(proc, timeout=60):
    """The worker count once the driver has started them (the same count twice, 0.3 s apart)."""
    end = time.time() + timeout
    last = -1
    while time.time() < end and proc.poll() is None:
        n = workers(proc.pid)
        if n > 0 and n == last:
            return n
        last = n
        time.sleep(0.3)
    return workers(proc.pid)


class SoftwareGlWorkers(unittest.TestCase):
    def run_game(self, mode, scale, **env):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        title = "cvx-workers-%d-%s-%s" % (os.getpid(), scale, len(env))
        args = ["--no-launcher", "--disc", d.DEMO]
        args += ["--renderer", "opengl", "--window-title", title] if mode == "window" else ["--headless-opengl"]
        p = d.start(exe, args, tmp, PSX_INTERNAL_RESOLUTION=scale, **env)
        try:
            if mode == "window":
                self.assertIsNotNone(d.wait_window(title, p, timeout=60), "no window")
            n = settled_workers(p)
        finally:
            out, err = d.stop(p)
        self.assertIn("renderer = opengl", out, (out + err)[-2000:])
        return n, out

    def test_workers_follow_the_start_scale_and_the_players_own_count(self):
        own, out = self.run_game("window", "4x")
        self.assertGreater(own, 0, "no llvmpipe workers: this test needs Mesa's software OpenGL")
        self.assertNotIn("rasteriser workers", out)
        small = 8 if (os.cpu_count() or 1) > 8 else own
        cases = [
            # (road, start scale, environment, workers expected, the program says so)
            ("window", "1x", {}, small, small != own),
            ("headless", "1x", {}, small, small != own),
            ("window", "2x", {}, own, False),
            ("window", "1x", {"LP_NUM_THREADS": "3"}, 3, False),
        ]
        for mode, scale, env, want, told in cases:
            with self.subTest(mode=mode, scale=scale, env=env):
                n, out = self.run_game(mode, scale, **env)
                self.assertEqual(n, want)
                self.assertEqual("starts %d rasteriser workers for 1x" % want in out, told, out[-1500:])


    def test_the_program_started_again_from_the_menu_is_not_handed_the_count(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        toml, discs = d.two_disc_set(tmp)
        title = "cvx-workers-relaunch-%d" % os.getpid()
        p = d.start(exe, ["--no-launcher", "--game", toml, "--disc", discs[0], "--renderer", "opengl",
                          "--window-title", title], tmp, PSX_INTERNAL_RESOLUTION="1x")
        try:
            info = d.wait_window(title, p, timeout=60)
            self.assertIsNotNone(info, "no window")
            small = settled_workers(p)
            time.sleep(1.0)
            d.return_to_launcher(info)
            self.assertTrue(d.wait_for(lambda: d.relaunched_with_launcher(p.pid), timeout=30),
                            "the program started again with --launcher")
            # The new image's environment is the one the game handed to it.
            with open("/proc/%d/environ" % p.pid, "rb") as f:
                handed = [v for v in f.read().split(b"\0") if v.startswith(b"LP_NUM_THREADS=")]
        finally:
            d.stop(p)
        if small != 8:
            self.skipTest("the driver starts %d workers here: the game asked for none" % small)
        self.assertEqual(handed, [])


if __name__ == "__main__":
    unittest.main()
