"""The rollback self-check and the netplay switches through the real program: a copy of the program
in a fresh folder, headless on the demo disc. With the self-check armed and the netplay timing and
stall switches set, the first window passes, every reload's "load ambient pre" line carries each
machine field in order, the run ends with status 0 and, as no netplay session exists, the
per-frame admission barrier stays silent. Asked for netplay on the .cue dump, the start is refused
once with the host-profile reason and no barrier wait begins."""
import os
import re
import shutil
import subprocess
import unittest
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ.get("CVX_DEMO_ISO") or os.path.join(os.path.dirname(os.path.dirname(EXE)), "demo", "demo.iso")

AMBIENT = re.compile(
    r"^corvantix: selfcheck win#1 load ambient pre pass=(\d) via=(poll|present) dirty_resume=[0-9a-f]{8} "
    r"irq_resume=[0-9a-f]{8} irq_chk_pc=[0-9a-f]{8} irq_chk_cyc=\d+ tot_chk=\d+ fast_m=\d+ code_gen=\d+ "
    r"stores=\d+ irqctx=\d+ ls_sup=-?\d+ ls_mode=-?\d+ idle_skip=0 ovl=-?\d+ txt_div=\d+ kb_clean=\d+ kb_mism=\d+$",
    re.M)


class SelfcheckNetplayProgram(unittest.TestCase):
    def setUp(self):
        self.tmp = program_folder.private_root("cvx_selfcheck_")
        self.exe = program_folder.program_copy(self.tmp, EXE)
        shutil.copy2(DEMO, os.path.join(self.tmp, "demo.iso"))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_program(self, disc, extra_env, *args):
        env = dict(os.environ)
        env.update({"SDL_AUDIODRIVER": "dummy", "SDL_VIDEODRIVER": "dummy"})
        env.update(extra_env)
        p = subprocess.run([self.exe, "--no-launcher", "--headless", "--disc", disc, *args], cwd=self.tmp, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

    def test_window_passes_with_the_full_ambient_line_and_a_silent_barrier(self):
        rc, out, err = self.run_program(
            os.path.join(self.tmp, "demo.iso"),
            {"PSX_RB_SELFCHECK": "1", "PSX_NETPLAY_TIMING": "1", "PSX_NET_ADMIT_STALL_MS": "2000"},
            "--exit-at-frame", "1100")
        self.assertEqual(rc, 0, err[-3000:])
        self.assertIn("corvantix: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32; "
                      "restore-drift 0/32 (pass=1 fail=0)\n", err)
        # One reload per pass: the warm-up, then the three counted ones, each with every field.
        passes = [m.group(1) for m in AMBIENT.finditer(err)]
        self.assertEqual(passes, ["0", "1", "2", "3"], err[-3000:])
        self.assertEqual(err.count("load ambient pre"), 4)
        # No session: the barrier, the held presents and the settlement print nothing.
        self.assertNotIn("netplay", err + out)

    def test_a_netplay_start_is_refused_once_before_any_barrier(self):
        cue = os.path.join(self.tmp, "demo.cue")
        with open(cue, "w") as f:
            f.write('FILE "demo.iso" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n')
        rc, out, err = self.run_program(cue, {"PSX_RB_SELFCHECK": "1", "PSX_NETPLAY_TIMING": "1"}, "--netplay",
                                        "--exit-at-frame", "300")
        both = out + err
        self.assertEqual(rc, 1, both[-3000:])
        self.assertEqual(both.count("corvantix: netplay refused: "), 1, both[-3000:])
        self.assertIn("corvantix: netplay refused: This title has no qualified host simulation catalog.\n", err)
        self.assertNotIn("netplay waiting for peer", both)
        self.assertNotIn("host profile settled", both)
        self.assertNotIn("selfcheck win#", both)


if __name__ == "__main__":
    unittest.main()
