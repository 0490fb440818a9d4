#!/usr/bin/env python3
"""Game options kept across runs, through a copy of the real program and a guest program built at
test time. The guest initialises two options with one store each (a byte, and a halfword in a
return's delay slot, at labels the test reads with nm), prints them, and waits for the test to let it leave. Run 1 has
no saved file: the test changes both options with the debug server's write_ram, the guest
leaves, and the program writes the ".options" file at exit. Run 2, a fresh process in each
interpreter mode, finds the saved values in RAM right after the guest's own initialising
stores, and the debug server's "game_options" reply says where they came from."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask_json as ask, free_port  # noqa: E402
import guest_disc  # noqa: E402
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]

# The options live at 0x80100000 (speed, one byte) and 0x80100002 (volume, two bytes); the byte
# at 0x80100010 lets the guest leave. "level" names an instruction that is not a store.
GUEST = r"""
#include "nk_kcall.h"
NK_KFN(k_printf, 0xA0, 0x3F)
NK_START
int k_printf(const char* fmt, ...);
#define SPEED (*(volatile unsigned char*)0x80100000)
#define VOLUME (*(volatile unsigned short*)0x80100002)
#define GO (*(volatile unsigned char*)0x80100010)
/* The defaults, one store each; the halfword's store is the delay slot of the return. */
void init_options(void);
__asm__(".text\n.globl init_options\n.set push\n.set noreorder\ninit_options:\n"
        "  addiu $t0, $zero, 1\n  addiu $t1, $zero, 256\n  lui $t2, 0x8010\n"
        ".globl speed_store\nspeed_store: sb $t0, 0($t2)\n"
        ".globl level_not_store\nlevel_not_store: addu $zero, $zero, $zero\n"
        "  jr $ra\n"
        ".globl volume_store\nvolume_store: sh $t1, 2($t2)\n"
        ".set pop\n");
int main(void) {
    GO = 0;
    init_options();
    k_printf("options speed=%d volume=%d\n", SPEED, VOLUME);
    while (GO == 0) {
    }
    k_printf("leaving speed=%d volume=%d\n", SPEED, VOLUME);
    return 0;
}
"""


class Run:
    """One headless run of the copy with the game's configuration and the debug server."""

    def __init__(self, tmp, index, env, install=None):
        self.port = free_port()
        self.out_path = os.path.join(tmp, "out%d.txt" % index)
        install = install or os.path.join(tmp, "bin")
        e = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_DEBUG_SERVER="1")
        e.update(env)
        with open(self.out_path, "w") as out:
            self.p = subprocess.Popen([os.path.join(install, "corvantix"), "--headless", "--game",
                                       os.path.join(tmp, "cfg", "game.toml"), "--debug-port", str(self.port)],
                                      cwd=install, env=e, stdout=out, stderr=subprocess.STDOUT,
                                      stdin=subprocess.DEVNULL)

    def out(self):
        with open(self.out_path) as f:
            return f.read()

    def wait_for(self, text, timeout=60):
        end = time.time() + timeout
        while time.time() < end:
            if text in self.out():
                return True
            if self.p.poll() is not None:
                return text in self.out()
            time.sleep(0.02)
        return False

    def leave(self):
        """Lets the guest leave its loop; the program's exit status."""
        ask(self.port, {"cmd": "write_ram", "id": 9, "addr": "0x80100010", "val": "0x1"})
        return self.p.wait(timeout=60)

    def close(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()


class GameOptionsProgram(unittest.TestCase):
    def setUp(self):
        self.tmp = program_folder.private_root("cvx_game_options_")
        self.runs = []

    def tearDown(self):
        for r in self.runs:
            r.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, env=None, install=None):
        r = Run(self.tmp, len(self.runs), env or {}, install)
        self.runs.append(r)
        self.assertTrue(r.wait_for("debug server LISTENING on 127.0.0.1:%d" % r.port), r.out())
        return r

    def build(self, install=None):
        guest = guest_disc.build(self.tmp, GUEST)
        labels = {name: "%08x" % addr for name, addr in guest.labels.items()}
        install = install or os.path.join(self.tmp, "bin")
        os.makedirs(install)
        program_folder.program_copy(install, EXE)
        cfg = os.path.join(self.tmp, "cfg")
        os.makedirs(cfg)
        with open(os.path.join(cfg, "game.toml"), "w") as f:
            f.write('[game]\nname = "Test"\nid = "ABCD-12345"\nexe = "x.exe"\nload_address = "80010000"\n'
                    'text_size = "1000"\ndisc = "%s"\n' % guest.cue)
        with open(os.path.join(cfg, "game_options.toml"), "w") as f:
            f.write('[[option]]\nname = "speed"\naddr = "80100000"\nsize = 1\ninit_store_pc = "%s"\nmax = 20\n\n'
                    '[[option]]\nname = "volume"\naddr = "0x80100002"\nsize = 2\ninit_store_pc = "%s"\n\n'
                    '[[option]]\nname = "level"\naddr = "80100004"\nsize = 1\ninit_store_pc = "%s"\n'
                    % (labels["speed_store"], labels["volume_store"], labels["level_not_store"]))
        return labels

    def test_a_value_changed_in_one_run_is_in_ram_after_its_store_in_the_next(self):
        labels = self.build()
        options = os.path.join(self.tmp, "bin", "ABCD-12345.options")

        # Run 1: the guest's defaults; the player (here the debug server) changes both options.
        first = self.start()
        self.assertTrue(first.wait_for("options speed=1 volume=256\n"), first.out())
        self.assertNotIn("wait for their initialising stores", first.out())
        for addr, val in (("0x80100000", "0x9"), ("0x80100002", "0x02"), ("0x80100003", "0x03")):
            self.assertTrue(ask(first.port, {"cmd": "write_ram", "id": 1, "addr": addr, "val": val})["ok"])
        go = ask(first.port, {"cmd": "game_options", "id": 2})["go"]
        self.assertEqual((go["count"], go["have_file"], go["fopen"]), (3, 0, 0), first.out())
        self.assertEqual([(f["name"], f["cur"], f["valid"]) for f in go["fields"]],
                         [("speed", 9, 0), ("volume", 0x302, 0), ("level", 0, 0)])
        self.assertEqual(first.leave(), 0, first.out())
        self.assertIn("leaving speed=9 volume=770\n", first.out())
        with open(options) as f:
            self.assertEqual(f.read(), "# Persistent game options (issue #5). Written by the runtime on exit.\n"
                                       "format_version=1\nspeed=9\nvolume=770\nlevel=0\n")

        # Run 2, in a fresh process per interpreter mode: the saved values are what the guest's
        # own stores wrote, and the fast path comes back for the loop that follows.
        for env in ({}, {"PSX_INTERP_FAST": "0"}, {"PSX_INTERP_FAST_VERIFY": "1"}):
            with self.subTest(env=env):
                run = self.start(env)
                self.assertTrue(run.wait_for("options speed=9 volume=770\n"), run.out())
                out = run.out()
                self.assertIn("corvantix: game options: 3 saved value(s) wait for their initialising stores\n", out)
                self.assertIn("corvantix: game option 'speed' restored to 9 by its store at 0x%s\n"
                              % labels["speed_store"].upper(), out)
                self.assertIn("corvantix: game option 'volume' restored to 770 by its store at 0x%s\n"
                              % labels["volume_store"].upper(), out)
                self.assertRegex(out, r"corvantix: game option 'level': the instruction at 0x%s \(0x[0-9A-F]{8}\) "
                                      r"is not a byte, halfword or word store; its saved value is not restored\n"
                                 % labels["level_not_store"].upper())
                go = ask(run.port, {"cmd": "game_options", "id": 3})["go"]
                self.assertEqual((go["count"], go["have_file"], go["fopen"], go["matched"], go["rejected"]),
                                 (3, 1, 1, 3, 0))
                self.assertEqual(go["path"], options)
                self.assertEqual([(f["name"], f["loaded"], f["valid"], f["cur"]) for f in go["fields"]],
                                 [("speed", 9, 1, 9), ("volume", 770, 1, 770), ("level", 0, 1, 0)])
                self.assertEqual(run.leave(), 0, run.out())
                self.assertIn("leaving speed=9 volume=770\n", run.out())
                self.assertNotIn("differs from the plain path", run.out())

        # A saved value outside its range is refused: the guest's default stays.
        with open(options, "w") as f:
            f.write("format_version=1\nspeed=21\nvolume=5\n")
        run = self.start()
        self.assertTrue(run.wait_for("options speed=1 volume=5\n"), run.out())
        go = ask(run.port, {"cmd": "game_options", "id": 4})["go"]
        self.assertEqual((go["matched"], go["rejected"]), (1, 1))
        self.assertIn("corvantix: game options: 1 saved value(s) wait for their initialising stores\n", run.out())
        self.assertEqual(run.leave(), 0, run.out())

    def test_in_a_long_install_folder_the_options_are_kept_there(self):
        # An install folder of 1,015 characters: the options file beside the program is over
        # 1,024 bytes (once refused without a word, so nothing was kept). It is written there
        # whole, read back by the next run, and named whole by the debug server.
        install = self.tmp
        while len(install) < 1015 - 200:
            install = os.path.join(install, "f" * 200)
        install = os.path.join(install, "g" * (1015 - len(install) - 1))
        self.assertEqual(len(install), 1015)
        self.build(install)
        options = os.path.join(install, "ABCD-12345.options")
        first = self.start(install=install)
        self.assertTrue(first.wait_for("options speed=1 volume=256\n"), first.out())
        self.assertTrue(ask(first.port, {"cmd": "write_ram", "id": 1, "addr": "0x80100000", "val": "0x7"})["ok"])
        self.assertEqual(ask(first.port, {"cmd": "game_options", "id": 2})["go"]["path"], options)
        self.assertEqual(first.leave(), 0, first.out())
        with open(options) as f:
            self.assertIn("\nspeed=7\n", f.read())
        self.assertEqual(sorted(n for n in os.listdir(install) if n.endswith(".options")), ["ABCD-12345.options"])
        second = self.start(install=install)
        self.assertTrue(second.wait_for("options speed=7 volume=256\n"), second.out())
        self.assertEqual(second.leave(), 0, second.out())


if __name__ == "__main__":
    unittest.main()
