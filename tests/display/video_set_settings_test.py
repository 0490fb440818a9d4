"""The debug server's video_set in a real window writes into settings.toml only what it changed:
a renderer given on the command line (--renderer software) or a render thread asked by the
environment (PSX_RENDER_THREAD=1) is this run's, and the next plain start uses the player's own
renderer from settings.toml. A resolution the request does change is kept, and only what it
changes: a count of lines that is no preset as the number; the player's comments stay where they
were, through video_set's saves and the launcher's."""
import os
import subprocess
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

    def test_video_set_under_the_environments_resolution_applies_what_it_says(self):
        # PSX_INTERNAL_RESOLUTION=2x pins the start's scale; a live request is newer and takes
        # over: each reply names what is then drawn (the renderer's own scale, the picture's
        # detail), and the file keeps the request the player made, not the environment's.
        tmp = d.tmpdir("cvx-video-set-")
        d.program_copy(tmp)
        path = os.path.join(tmp, "bin", "settings.toml")
        with open(path, "wb") as f:
            f.write(PLAYER)
        port = free_port()
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--debug-port", str(port)], "cvx-vset-env", tmp,
                PSX_DEBUG_SERVER=1, PSX_INTERNAL_RESOLUTION="2x")
        d.wait_debug_server(ask, port)

        def scale():
            info = ask(port, {"cmd": "video_info", "id": 3})
            return info["effective_scale"], info["hr_scale"]
        self.assertTrue(d.wait_for(lambda: scale() == (2, 2), timeout=30), scale())
        for n, (lines, want) in enumerate(((960, 4), (1, 1), (480, 2))):
            with self.subTest(lines=lines):
                reply = ask(port, {"cmd": "video_set", "id": 20 + n, "internal_resolution": lines})
                self.assertTrue(reply["ok"], reply)
                self.assertEqual(reply["applied_internal_resolution"], lines, reply)
                self.assertTrue(d.wait_for(lambda: scale() == (want, want), timeout=30), (scale(), want))
        self.assertIn("PSX_INTERNAL_RESOLUTION gives way to the live internal-resolution change", r.output())
        self.assertEqual(self.settings(tmp)["video"]["internal_resolution"], 480)
        self.assertEqual(r.stop(), 0, r.output())

    def test_a_scale_written_without_its_x_is_taken_as_that_scale_and_said(self):
        tmp = d.tmpdir("cvx-video-set-")
        d.program_copy(tmp)
        with open(os.path.join(tmp, "bin", "settings.toml"), "wb") as f:
            f.write(PLAYER + b"internal_resolution = 4\n")
        port = free_port()
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--debug-port", str(port)], "cvx-vset-4", tmp,
                PSX_DEBUG_SERVER=1)
        d.wait_debug_server(ask, port)
        self.assertTrue(d.wait_for(lambda: ask(port, {"cmd": "video_info", "id": 3})["effective_scale"] == 4,
                                   timeout=30), ask(port, {"cmd": "video_info", "id": 3}))
        self.assertEqual(r.stop(), 0, r.output())
        out = r.output()
        self.assertIn('corvantix: settings.toml: [video] internal_resolution = 4 is taken as 4x (a count of lines '
                      'starts at 240, the game\'s own picture; write "4x" for a scale)\n', out)
        self.assertIn("corvantix: player settings: Internal resolution 4x\n", out)

    def test_video_set_writes_what_it_changed_and_keeps_the_players_comments(self):
        # A file that names neither the resolution nor dynamic resolution, with the player's notes.
        tmp = d.tmpdir("cvx-video-set-")
        d.program_copy(tmp)
        path = os.path.join(tmp, "bin", "settings.toml")
        notes = ("# my own settings\n", "# the fast one\n", "# no thread: the laptop is slow\n")
        with open(path, "w") as f:
            f.write('%s[video]\n%srenderer = "opengl"\n%srender_thread = false  # until the new one\n' % notes)
        port = free_port()
        r = Run(self, ["--no-launcher", "--disc", d.DEMO, "--debug-port", str(port)], "cvx-vset-notes", tmp,
                PSX_DEBUG_SERVER=1)
        d.wait_debug_server(ask, port)

        def file_text():
            with open(path) as f:
                return f.read()

        cases = (
            # (request, reply keys it applies, what the file then holds in [video], keys it must not hold)
            ({"supersample": 2000}, {"applied_supersample": 2000}, {"supersample": 2},
             ("internal_resolution", "dynamic_resolution")),
            # A count of lines that is no preset is kept as the number.
            ({"internal_resolution": 480}, {"applied_internal_resolution": 480},
             {"internal_resolution": 480, "dynamic_resolution": False, "supersample": 2}, ()),
            ({"internal_resolution": 960}, {"applied_internal_resolution": 960},
             {"internal_resolution": 960, "dynamic_resolution": False}, ()),
        )
        for n, (request, applied, held, absent) in enumerate(cases):
            with self.subTest(request=request):
                reply = ask(port, dict({"cmd": "video_set", "id": 10 + n}, **request))
                self.assertTrue(reply["ok"], reply)
                for k, v in applied.items():
                    self.assertEqual(reply[k], v, reply)
                video = tomllib.loads(file_text())["video"]
                for k, v in held.items():
                    self.assertEqual(video.get(k), v, file_text())
                for k in absent:
                    self.assertNotIn(k, video, file_text())
                # The player's comments are where they were, the value's own after its value.
                text = file_text()
                for note in notes:
                    self.assertIn(note, text)
                self.assertLess(text.index(notes[1]), text.index('renderer '), text)
                self.assertIn("render_thread = false  # until the new one\n", text)
        self.assertEqual(r.stop(), 0, r.output())
        # The next start takes the saved count of lines.
        plain = Run(self, ["--no-launcher", "--disc", d.DEMO], "cvx-vset-notes-plain", tmp)
        plain.stop()
        self.assertIn("corvantix: player settings: Internal resolution 960 lines\n", plain.output())

    def test_the_launchers_save_keeps_the_comments_and_the_count_of_lines(self):
        # Another writer of the same file: the launcher, closed, saves the whole record.
        tmp = d.tmpdir("cvx-video-set-")
        d.program_copy(tmp)
        path = os.path.join(tmp, "bin", "settings.toml")
        with open(path, "w") as f:
            f.write("# mine\n[video]\n# lines I like\ninternal_resolution = 480  # sharp enough\n")
        r = subprocess.run([os.path.join(tmp, "bin", "corvantix")], cwd=tmp,
                           env=d.env_for_launcher(LNG_SCRIPT="wait:2;quit"), stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(path) as f:
            text = f.read()
        self.assertIn("# mine\n[video]\n", text)
        self.assertIn("# lines I like\ninternal_resolution = 480  # sharp enough\n", text)
        self.assertEqual(tomllib.loads(text)["video"]["internal_resolution"], 480)


if __name__ == "__main__":
    unittest.main()
