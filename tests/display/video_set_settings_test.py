"""The debug server's video_set in a real window writes into settings.toml only what it changed:
a renderer given on the command line (--renderer software) or a render thread asked by the
environment (PSX_RENDER_THREAD=1) is this run's, and the next plain start uses the player's own
renderer from settings.toml. A resolution the request does change is kept."""
import os
import sys
import time
import tomllib
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402
from ingame_window_test import Run  # noqa: E402

PLAYER = b'[video]\nrenderer = "opengl"\nrender_thread = false\n'


class VideoSetSettings(unittest.TestCase):
    def settings(self, tmp):
        with open(os.path.join(tmp, "bin", "settings.toml"), "rb") as f:
            return tomllib.load(f)

    def test_video_set_keeps_the_sessions_overrides_out_of_settings(self):
        cases = (
            ("--renderer software", ["--renderer", "software"], {}, 1),
            ("PSX_RENDER_THREAD=1", [], {"PSX_RENDER_THREAD": "1"}, 720),
        )
        for name, args, env, lines in cases:
            with self.subTest(name):
                tmp = d.tmpdir("cvx-video-set-")
                d.program_copy(tmp)
                path = os.path.join(tmp, "bin", "settings.toml")
                with open(path, "wb") as f:
                    f.write(PLAYER)
                port = free_port()
                r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--debug-port", str(port)] + args, "cvx-vset",
                        tmp, PSX_DEBUG_SERVER=1, **env)
                d.wait_debug_server(ask, port)
                reply = ask(port, {"cmd": "video_set", "id": 1, "internal_resolution": lines})
                self.assertTrue(reply["ok"], reply)
                time.sleep(0.5)
                self.assertEqual(r.stop(), 0, r.output())
                saved = self.settings(tmp)
                self.assertEqual(saved["video"]["renderer"], "opengl", saved)
                self.assertFalse(saved["video"]["render_thread"], saved)
                if reply["applied_internal_resolution"] == 720:
                    # A change the request made live is the player's: kept for the next start.
                    self.assertEqual(saved["video"]["internal_resolution"], "720p", saved)
                # The next plain start runs the player's renderer.
                plain = Run(self, ["--no-launcher", "--disc", d.DEMO], "cvx-vset-plain", tmp)
                plain.stop()
                self.assertIn("corvantix: renderer backend requested: opengl\n", plain.output())

if __name__ == "__main__":
    unittest.main()
