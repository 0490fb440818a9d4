"""The player's precision settings reach the running session: settings.toml's geometry
correction arms PGXP, and its depth buffer switch (or PSX_PGXP_DEPTH, which wins over it) reaches
the OpenGL renderer, as the debug server's pgxp report shows on a real window run."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "debug"))
import cvx_display as d  # noqa: E402
from debug_program_test import ask_json as ask, free_port  # noqa: E402


class PgxpSettingsWindow(unittest.TestCase):
    def report(self, name, settings, **env):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        if settings is not None:
            with open(os.path.join(tmp, "bin", "settings.toml"), "w") as f:
                f.write(settings)
        port = free_port()
        title = "cvx-pgxp-%d-%s" % (os.getpid(), name)
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "opengl", "--window-title", title,
                          "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1, PSX_INTERNAL_RESOLUTION="1x", **env)
        try:
            self.assertIsNotNone(d.wait_window(title, p, timeout=90), "no window")
            d.wait_debug_server(ask, port)
            return ask(port, {"cmd": "pgxp", "id": 1})
        finally:
            d.stop(p)

    def test_settings_and_environment_reach_pgxp_and_the_renderer(self):
        on = "[video]\ngeometry_correction = true\npgxp_depth_buffer = true\n"
        cases = [
            ("defaults", None, {}, 0, 0),
            ("settings", on, {}, 1, 1),
            ("env-off", on, {"PSX_PGXP_DEPTH": "0"}, 1, 0),
            ("env-on", None, {"PSX_PGXP_DEPTH": "1"}, 0, 1),
        ]
        for name, settings, env, enabled, depth in cases:
            with self.subTest(name):
                r = self.report(name, settings, **env)
                self.assertTrue(r["ok"], r)
                self.assertEqual(r["enabled"], enabled, r)
                self.assertEqual(r["depth_buffer"], depth, r)


if __name__ == "__main__":
    unittest.main()
