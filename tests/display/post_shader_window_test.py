"""The player's post-effect preset in the real program: with PSX_POST_SHADER naming a one-pass preset
that writes red with blend "replace", the frames the window presents from VRAM come out red, while
the same run without it does not."""
import os
import subprocess
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402

ARGS = ["--capture-to", "59", "--capture-size", "640x480"]


class PostShaderWindow(unittest.TestCase):
    def run_capture(self, tmp, name, exe=None, args=ARGS, **extra):
        out = os.path.join(tmp, name)
        p = d.start(exe or d.program_copy(tmp), ["--no-launcher", "--disc", d.DEMO, "--window-title", "cvx-post",
                                                 "--capture-out", out] + args, tmp, PSX_INTERNAL_RESOLUTION="1x",
                    **extra)
        stdout, err = p.communicate(timeout=240)
        self.assertEqual(p.returncode, 0, err)
        return out, stdout

    def test_red_preset_turns_the_picture_red(self):
        tmp = d.tmpdir()
        with open(os.path.join(tmp, "red.glsl"), "w") as f:
            f.write("void main() { o = vec4(1.0, 0.0, 0.0, 1.0); }\n")
        with open(os.path.join(tmp, "red.pfx"), "w") as f:
            f.write("pfx 1\npass red\nshader red.glsl\nblend replace\n")
        red, stdout = self.run_capture(tmp, "red", PSX_POST_SHADER=os.path.join(tmp, "red.pfx"))
        self.assertIn("corvantix: post shader '%s' (1 passes)" % os.path.join(tmp, "red.pfx"), stdout)
        plain, _ = self.run_capture(tmp, "plain")
        names = sorted(os.listdir(red))
        self.assertEqual(len(names), 60)
        last_red = Image.open(os.path.join(red, names[-1])).convert("RGB")
        last_plain = Image.open(os.path.join(plain, names[-1])).convert("RGB")
        self.assertEqual(last_red.getcolors(), [(640 * 480, (255, 0, 0))])
        self.assertNotEqual(last_plain.getcolors(1), [(640 * 480, (255, 0, 0))])

    def test_in_a_long_install_folder_a_preset_reads_its_shader_whole_and_is_named_whole(self):
        # An install folder of 1,015 characters holds the preset, its shader (named by its whole
        # path, once cut to 511 bytes into another file's name) and the capture's pictures.
        top = d.tmpdir()
        folder = d.program_folder.long_parent(top)
        exe = d.program_copy(folder)
        install = os.path.dirname(exe)
        self.assertEqual(len(install), 1015)
        fx = os.path.join(install, "fx")
        os.makedirs(fx)
        shader, missing = os.path.join(fx, "red.glsl"), os.path.join(fx, "gone.glsl")
        with open(shader, "w") as f:
            f.write("void main() { o = vec4(1.0, 0.0, 0.0, 1.0); }\n")
        with open(os.path.join(fx, "bad.glsl"), "w") as f:
            f.write("void main() { o = no_such_name; }\n")
        for name, named in (("red.pfx", shader), ("gone.pfx", missing), ("bad.pfx", os.path.join(fx, "bad.glsl"))):
            with open(os.path.join(fx, name), "w") as f:
                f.write("pfx 1\npass red\nshader %s\nblend replace\n" % named)
        short = ["--capture-to", "9", "--capture-size", "640x480"]
        red, stdout = self.run_capture(install, "red", exe, short, PSX_POST_SHADER=os.path.join(fx, "red.pfx"))
        self.assertIn("corvantix: post shader '%s' (1 passes)" % os.path.join(fx, "red.pfx"), stdout)
        names = sorted(os.listdir(red))
        self.assertEqual(len(names), 10)
        last = Image.open(os.path.join(red, names[-1])).convert("RGB")
        self.assertEqual(last.getcolors(), [(640 * 480, (255, 0, 0))])
        _, stdout = self.run_capture(install, "gone", exe, ["--capture-to", "1"],
                                     PSX_POST_SHADER=os.path.join(fx, "gone.pfx"))
        self.assertIn("not loaded: line 3: cannot open '%s'\n" % missing, stdout)
        # A pass that does not compile names the preset by its whole path too.
        _, stdout = self.run_capture(install, "bad", exe, ["--capture-to", "1"],
                                     PSX_POST_SHADER=os.path.join(fx, "bad.pfx"))
        self.assertIn("corvantix: post effect '%s' pass 'red' did not compile; effect off\n"
                      % os.path.join(fx, "bad.pfx"), stdout)


if __name__ == "__main__":
    unittest.main()
