#!/usr/bin/env python3
"""Files another local account plants where every user may write configure nothing, and start
nothing: a second account (nobody, through setpriv) leaves in a sticky, world-writable folder above
a copy of the program a regional catalog naming its own executable for the started disc, and a
game.toml that is a link to its own file; beside a copy started from such a folder it leaves a
game.toml link, settings.toml and disc.cfg; and the player's own settings.toml beside another account's
game.toml is not taken either. Each start takes none of them, says why on standard
error, and the planted executable never runs; `--game` naming a file in such a working folder is
refused the same way. In a world-writable program folder, and in a world-writable mods/ of the
player's own folder, the other account's decoder, mod selection and package and a link chain through such a folder configure and run nothing, each said once; a decoder beside the
program runs only when no one else may change it (else the system's on PATH does the work), and
game_options.toml beside a taken game.toml is taken only as the door takes a file. Needs root (to
become the other account) and setpriv."""
import hashlib
import os
import pwd
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import program_folder  # noqa: E402

EXE = os.environ["CORVANTIX_EXE"]
DEMO = os.environ["CVX_DEMO_ISO"]
MAKE_DISC = os.path.join(HERE, "..", "disc", "fixtures", "make_disc.py")
NOT_TAKEN = "corvantix: configuration not taken from %s ("
PLANTED_GAME = ('[game]\nname = "Planted"\nid = "planted"\nexe = "DEMO.EXE"\nload_address = "80010000"\n'
                'text_size = "1000"\n')


def as_other(cmd):
    """Runs a shell command as the other account."""
    subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c", cmd], check=True)


def plant(path, text):
    """Writes a file as the other account."""
    subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
                    "cat > \"$0\"", path], input=text, text=True, check=True)


def run(exe, args, cwd, **extra):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", **extra)
    env.pop("CORVANTIX_XDELTA3", None)  # the decoder is the one the program finds
    return subprocess.run([exe] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=120)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def decoder_script(marker):
    """A decoder that leaves a mark and then decodes with the system's xdelta3."""
    return "#!/bin/sh\ntouch '%s'\nexec /usr/bin/xdelta3 \"$@\"\n" % marker


def derived_disc_package(folder, package_id):
    """Files of a package whose derived disc is the demo disc itself (the delta of the demo to
    itself): a start that takes it decodes it. Returns {relative name: bytes}, with its state.toml."""
    delta = os.path.join(folder, package_id + ".vcdiff")
    subprocess.run(["xdelta3", "-e", "-f", "-s", DEMO, DEMO, delta], check=True)
    with open(delta, "rb") as f:
        delta_bytes = f.read()
    manifest = ('format_version = 1\nid = "%s"\nversion = "1.0.0"\nname = "%s"\n\n[[target]]\ngame_id = "*"\n\n'
                '[[derived_disc]]\npatch = "disc.vcdiff"\npatch_sha256 = "%s"\noutput_size = %d\n'
                'output_sha256 = "%s"\n' % (package_id, package_id, hashlib.sha256(delta_bytes).hexdigest(),
                                            os.path.getsize(DEMO), sha256_of(DEMO)))
    version = os.path.join("installed", package_id, "1.0.0")
    return {os.path.join(version, "manifest.toml"): manifest.encode(),
            os.path.join(version, "disc.vcdiff"): delta_bytes,
            "state.toml": ('format_version = 2\n\n[[package]]\nid = "%s"\nenabled = true\n' % package_id).encode()}


def plant_tree(root, files):
    """Writes {relative name: bytes} under `root` as the other account."""
    for name, data in files.items():
        path = os.path.join(root, name)
        as_other("mkdir -p '%s'" % os.path.dirname(path))
        subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
                        "cat > \"$0\"", path], input=data, check=True)


# A BIOS module library: the four exports and a constructor that leaves a mark (a module's
# constructor runs inside dlopen, before any export is looked at).
MODULE_C = r"""#include <stdint.h>
#include <stdio.h>
typedef struct { uint32_t lo, hi, rom_off, shell, deliver, size, crc32, wordsum;
                 const char* sha256; const char* image_id; uint32_t bundled, pad; } Image;
typedef struct { const Image* image; void (*dispatch)(void*, uint32_t);
                 void (*call)(void*, uint32_t, uint32_t); const void* bodies; uint32_t body_count, pad0;
                 const void* ranges; uint32_t range_count, pad1; char sha[65]; const char* name; } Backend;
__attribute__((constructor)) static void mark(void) { FILE* f = fopen(MARK, "w"); if (f) fclose(f); }
static void dispatch(void* c, uint32_t pc) { (void)c; (void)pc; }
static void dispatch_call(void* c, uint32_t pc, uint32_t s) { (void)c; (void)pc; (void)s; }
static const Image image = {0x500, 0x4BA0, 0x1E4D4, 0, 0, 0x80000, 0x37157331u, 0, "", "STUB", 0, 0};
static const Backend backend = {&image, dispatch, dispatch_call, 0, 0, 0, 0, 0, 0, "", "STUB"};
uint32_t psx_bios_module_abi(void) { return 0x40003; }
uint32_t psx_bios_module_codegen_hash(void) { return 0xF401F067u; }
int psx_bios_module_init(const void* r, const void* c) { (void)r; (void)c; return 1; }
const Backend* psx_bios_module_backend(void) { return &backend; }
"""
MODULE_REL = os.path.join("cache", "bios", "linux-x64", "bm3_f401f067_f4", "SCPH1001_37157331.so")
TOOLCHAIN_STUBS = ("python/bin/python3", "corvantix-bios", "bios_module_build.py", "tcc/tcc")


def crc32_forged(size, target):
    """`size` bytes whose CRC-32 is `target`: the last four bytes are solved for it."""
    import zlib
    data = bytearray((i * 131 + (i >> 9)) & 0xFF for i in range(size))
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (0xEDB88320 ^ (c >> 1)) if c & 1 else c >> 1
        table.append(c)
    before = zlib.crc32(bytes(data[:-4])) ^ 0xFFFFFFFF  # the register before the last four bytes
    reg = target ^ 0xFFFFFFFF
    for _ in range(4):
        idx = next(i for i in range(256) if table[i] >> 24 == reg >> 24)
        reg = ((reg ^ table[idx]) << 8 | idx) & 0xFFFFFFFF
    word = reg ^ before
    data[-4:] = word.to_bytes(4, "little")
    assert zlib.crc32(bytes(data)) == target
    return bytes(data)


def module_bytes(folder, marker):
    src = os.path.join(folder, "module.c")
    with open(src, "w") as f:
        f.write(MODULE_C)
    out = os.path.join(folder, "module.so")
    subprocess.run(["gcc", "-shared", "-fPIC", "-O0", "-DMARK=\"%s\"" % marker, "-o", out, src], check=True)
    with open(out, "rb") as f:
        return f.read()


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv to plant as nobody")
class PlantedConfig(unittest.TestCase):
    def setUp(self):
        self.root = program_folder.private_root("cvx_planted_")
        os.chmod(self.root, 0o755)  # the other account reaches the shared folders below
        self.nobody = pwd.getpwnam("nobody").pw_uid

    def shared_folder(self, name):
        d = os.path.join(self.root, name)
        os.makedirs(d)
        os.chmod(d, 0o1777)
        return d

    def test_a_planted_bios_module_never_runs_and_the_players_own_loads(self):
        """A module another account planted in the program's cache, with its digest beside it, in
        both shapes: a program folder every user may write (the toolchain planted too), and one of
        the player's whose cache/ belongs to the other account. Its constructor never runs; the
        start says why. The player's own module, in the player's own cache, loads."""
        bios_dir = os.path.join(self.root, "bios")
        os.makedirs(bios_dir)
        bios = os.path.join(bios_dir, "SCPH1001.BIN")
        with open(bios, "wb") as f:
            f.write(crc32_forged(0x80000, 0x37157331))
        planted_mark = os.path.join(self.root, "planted-module-ran")
        planted = module_bytes(bios_dir, planted_mark)
        digest = hashlib.sha256(planted).hexdigest() + "\n"

        def start(exe):
            return run(exe, ["--no-launcher", "--headless", "--bios", bios, "--disc", DEMO, "--exit-at-frame", "3"],
                       os.path.dirname(exe), PATH="/usr/bin:/bin")

        # A program folder every user may write: the other account plants the module, its digest
        # and the toolchain.
        shared = self.shared_folder("shared")
        os.chmod(shared, 0o777)
        exe = program_folder.program_copy(shared, EXE)
        files = {MODULE_REL: planted, MODULE_REL + ".sha256": digest.encode()}
        files.update({os.path.join("overlay_toolchain", n): b"#!/bin/sh\nexit 0\n" for n in TOOLCHAIN_STUBS})
        plant_tree(shared, files)
        r = start(exe)
        self.assertFalse(os.path.exists(planted_mark), r.stderr)
        python = os.path.join(shared, "overlay_toolchain", "python", "bin", "python3")
        self.assertIn("BIOS Mismatch: ", r.stderr)
        self.assertIn("the overlay toolchain's %s not taken (the file is owned by another user): another user could "
                      "have put it there; remove %s or have it owned by you, writable by no one else (no BIOS module "
                      "is built or loaded)" % (python, python), r.stderr)
        self.assertEqual(r.stderr.count("the overlay toolchain's"), 1, r.stderr)
        self.assertNotIn("psx_bios_module: loaded", r.stdout)

        # The player's own program folder, whose cache/ the other account made: the toolchain is
        # the player's, so the start gets as far as the cache, and takes nothing from it.
        own = os.path.join(self.root, "own")
        exe = program_folder.program_copy(own, EXE)
        for n in TOOLCHAIN_STUBS[:3]:
            path = os.path.join(own, "overlay_toolchain", n)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("#!/bin/sh\nexit 0\n")
            os.chmod(path, 0o755)
        cache = os.path.join(own, "cache")
        os.makedirs(cache)
        os.chown(cache, self.nobody, pwd.getpwnam("nobody").pw_gid)
        plant_tree(own, {MODULE_REL: planted, MODULE_REL + ".sha256": digest.encode()})
        r = start(exe)
        self.assertFalse(os.path.exists(planted_mark), r.stderr)
        self.assertIn("corvantix: BIOS Not Prepared: Could not build a backend for this BIOS: the BIOS module folder "
                      "%s not taken (the folder is owned by another user): another "
                      "user could have put it there; remove %s or have it owned by you" % (cache, cache), r.stderr)
        self.assertNotIn("psx_bios_module: loaded", r.stdout)
        self.assertNotIn("psx_bios_module: building", r.stdout)  # nothing is built into it either
        self.assertTrue(os.path.exists(os.path.join(own, MODULE_REL)))  # nor is it cleared

        # The player's own module in the player's own cache loads (its constructor runs: it is theirs).
        shutil.rmtree(cache)
        own_mark = os.path.join(self.root, "own-module-ran")
        mine = module_bytes(bios_dir, own_mark)
        os.makedirs(os.path.dirname(os.path.join(own, MODULE_REL)))
        with open(os.path.join(own, MODULE_REL), "wb") as f:
            f.write(mine)
        with open(os.path.join(own, MODULE_REL) + ".sha256", "w") as f:
            f.write(hashlib.sha256(mine).hexdigest() + "\n")
        proc = subprocess.Popen([exe, "--no-launcher", "--headless", "--bios", bios, "--disc", DEMO],
                                cwd=own, env=dict(os.environ, SDL_AUDIODRIVER="dummy", PATH="/usr/bin:/bin"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        said = []
        try:
            for line in proc.stdout:
                said.append(line)
                if "psx_bios_module: loaded" in line:
                    break
        finally:
            proc.kill()
            proc.wait()
            proc.stdout.close()
        self.assertIn("psx_bios_module: loaded %s (STUB, CRC 37157331)\n" % os.path.join(own, MODULE_REL),
                      "".join(said))
        self.assertTrue(os.path.exists(own_mark))

    def test_a_planted_catalog_starts_nothing_and_a_planted_game_toml_link_configures_nothing(self):
        shared = self.shared_folder("shared")
        # The other edition's disc: the catalog names its digest and size.
        disc_dir = os.path.join(self.root, "disc")
        subprocess.run([sys.executable, MAKE_DISC, disc_dir, "--exe", "SLES_111.11", "--cnf",
                        "BOOT = cdrom:\\\\SLES_111.11;1\\nTCB = 4\\nEVENT = 10\\nSTACK = 801FFFF0\\n"],
                       check=True, capture_output=True)
        disc = os.path.join(disc_dir, "disc.iso")
        with open(disc, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        size = os.path.getsize(disc)
        exe = program_folder.program_copy(os.path.join(shared, "player", "bin"), EXE)
        os.chmod(os.path.join(shared, "player"), 0o755)
        marker = os.path.join(shared, "ran")
        plant(os.path.join(shared, "edition.sh"), "#!/bin/sh\ntouch '%s'\n" % marker)
        as_other("chmod 755 '%s'" % os.path.join(shared, "edition.sh"))
        plant(os.path.join(shared, "regional-launch.toml"),
              '[[profile]]\nid = "SLES-99999"\nsha256 = "%s"\nsize = 1\nbackend = "player/bin/corvantix"\n\n'
              '[[profile]]\nid = "SLES-11111"\nsha256 = "%s"\nsize = %d\nbackend = "edition.sh"\n'
              % ("0" * 64, digest, size))
        plant(os.path.join(shared, "planted.toml"), PLANTED_GAME)
        as_other("ln -s planted.toml '%s'" % os.path.join(shared, "game.toml"))

        r = run(exe, ["--no-launcher", "--headless", "--disc", disc, "--exit-at-frame", "5"], os.path.dirname(exe))
        out = r.stdout + r.stderr
        time.sleep(0.3)  # a started edition is not waited for: give it the time to leave its mark
        self.assertFalse(os.path.exists(marker), out[-3000:])
        self.assertIn(NOT_TAKEN % os.path.join(shared, "regional-launch.toml") +
                      "the file is owned by another user): another user could have put it there\n",
                      r.stderr)
        self.assertIn(NOT_TAKEN % os.path.join(shared, "game.toml"), r.stderr)
        self.assertIn("corvantix: main() entered", out, "the start goes on as one without a catalog")
        self.assertNotIn("loaded game config", out)
        self.assertNotIn("Planted", out)
        self.assertNotIn("regional launcher:", out)

    def test_files_planted_beside_the_program_are_not_taken_and_the_defaults_stay(self):
        shared = self.shared_folder("beside")
        exe = program_folder.program_copy(shared, EXE)
        plant(os.path.join(shared, "planted.toml"), PLANTED_GAME)
        as_other("ln -s planted.toml '%s'" % os.path.join(shared, "game.toml"))
        plant(os.path.join(shared, "settings.toml"), "[launcher]\nskip_launcher = true\n[audio]\nvolume = 7\n")
        plant(os.path.join(shared, "disc.cfg"), DEMO + "\n")

        def said(r, names):
            for name in names:
                self.assertIn(NOT_TAKEN % os.path.join(shared, name) + "the file is owned by another user)", r.stderr,
                              name)
            self.assertNotIn("loaded game config", r.stdout + r.stderr)

        # No disc on the command line: only the planted disc.cfg could name one.
        r = run(exe, ["--no-launcher", "--headless", "--exit-at-frame", "5"], shared)
        said(r, ("game.toml", "settings.toml", "disc.cfg"))
        self.assertNotIn(DEMO, r.stdout, "the planted disc.cfg's disc is not mounted")
        self.assertIn("corvantix: start refused (no_disc)", r.stderr)
        # With a disc, the run plays with the defaults.
        r = run(exe, ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"], shared)
        said(r, ("game.toml", "settings.toml"))
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])

    def test_a_folder_whose_game_toml_is_refused_configures_nothing_else(self):
        # The folder is the player's; only its game.toml belongs to another account.
        exe = program_folder.program_copy(os.path.join(self.root, "own"), EXE)
        folder = os.path.dirname(exe)
        with open(os.path.join(folder, "game.toml"), "w") as f:
            f.write(PLANTED_GAME)
        os.chown(os.path.join(folder, "game.toml"), self.nobody, -1)
        with open(os.path.join(folder, "settings.toml"), "w") as f:
            f.write("[audio]\nvolume = 7\n")
        r = run(exe, ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"], folder)
        self.assertIn(NOT_TAKEN % os.path.join(folder, "game.toml") + "the file is owned by another user)", r.stderr)
        self.assertIn(NOT_TAKEN % os.path.join(folder, "settings.toml") + "its folder's game configuration was not "
                      "taken)", r.stderr)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])

    def test_game_naming_a_file_in_a_shared_working_folder_is_refused(self):
        shared = self.shared_folder("work")
        exe = program_folder.program_copy(os.path.join(self.root, "bin"), EXE)
        plant(os.path.join(shared, "x.toml"), PLANTED_GAME)
        for given in ("x.toml", os.path.join("..", "work", "x.toml")):
            with self.subTest(given=given):
                r = run(exe, ["--no-launcher", "--headless", "--game", given, "--disc", DEMO, "--exit-at-frame", "5"],
                        shared)
                out = r.stdout + r.stderr
                self.assertIn(NOT_TAKEN % os.path.join(shared, "x.toml") + "the file is owned by another user)",
                              r.stderr)
                self.assertNotIn("loaded game config", out)
                self.assertEqual(r.returncode, 0, out[-3000:])
        # The same file, once the folder is the player's own, is the one `--game` names.
        os.chmod(shared, 0o755)
        os.chown(os.path.join(shared, "x.toml"), 0, 0)
        r = run(exe, ["--no-launcher", "--headless", "--game", "x.toml", "--disc", DEMO, "--exit-at-frame", "5"], shared)
        self.assertIn("corvantix: loaded game config %s (Planted, planted)" % os.path.join(shared, "x.toml"),
                      r.stdout, (r.stdout + r.stderr)[-3000:])

    def said_once(self, r, path, why):
        """The start says once that `path` was not taken, and why."""
        self.assertEqual(r.stderr.count(NOT_TAKEN % path), 1, r.stderr[-3000:])
        self.assertIn(NOT_TAKEN % path + why + "): another user could have put it there\n", r.stderr)

    def test_a_shared_program_folder_gives_no_decoder_or_mods(self):
        shared = os.path.join(self.root, "open")
        os.makedirs(shared)
        os.chmod(shared, 0o777)
        exe = program_folder.program_copy(shared, EXE)
        shutil.rmtree(os.path.join(shared, "mods"))  # the other account makes its own
        marker = os.path.join(self.root, "decoder-ran")
        plant(os.path.join(shared, "xdelta3"), decoder_script(marker))
        as_other("chmod 755 '%s'" % os.path.join(shared, "xdelta3"))
        plant_tree(os.path.join(shared, "mods"), derived_disc_package(self.root, "evil"))
        r = run(exe, ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"], shared)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out[-3000:])
        self.assertFalse(os.path.exists(marker), "the planted decoder never runs")
        self.said_once(r, os.path.join(shared, "mods"), "the folder is owned by another user")
        self.assertNotIn("building derived disc", out)
        self.assertNotIn("evil", r.stdout)
        # The game's first message says it too, since no launcher opened: the file and why first,
        # the folder last (the note box cuts a long path, not the reason).
        self.assertIn("corvantix: osd: mods (the folder is owned by another user) not used: another user could have "
                      "put it there (in %s)\n" % shared, r.stdout)

    def test_a_shared_mods_folder_in_the_players_folder_selects_nothing_and_is_kept(self):
        exe = program_folder.program_copy(os.path.join(self.root, "own"), EXE)
        folder = os.path.dirname(exe)
        mods = os.path.join(folder, "mods")
        os.chmod(mods, 0o777)
        plant_tree(mods, derived_disc_package(self.root, "evil"))
        with open(os.path.join(mods, "state.toml"), "rb") as f:
            state = f.read()
        r = run(exe, ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"], folder)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out[-3000:])
        self.said_once(r, mods, "the folder is writable by every user")
        self.assertNotIn("building derived disc", out)
        self.assertNotIn("evil", r.stdout)
        with open(os.path.join(mods, "state.toml"), "rb") as f:
            self.assertEqual(f.read(), state, "the selection the start did not take is left as it is")
        self.assertFalse(os.path.exists(os.path.join(mods, "cache")))

    def test_a_decoder_beside_the_program_runs_only_when_no_one_else_may_change_it(self):
        exe = program_folder.program_copy(os.path.join(self.root, "own"), EXE)
        folder = os.path.dirname(exe)
        mods = os.path.join(folder, "mods")
        for name, data in derived_disc_package(self.root, "mine").items():
            os.makedirs(os.path.dirname(os.path.join(mods, name)), exist_ok=True)
            with open(os.path.join(mods, name), "wb") as f:
                f.write(data)
        decoder = os.path.join(folder, "xdelta3")
        marker = os.path.join(self.root, "decoder-ran")
        # (mode, owner, whether it runs): a refused one leaves the work to the system's xdelta3.
        cases = [(0o755, 0, True), (0o777, 0, False), (0o755, self.nobody, False)]
        for mode, owner, runs in cases:
            with self.subTest(mode=oct(mode), owner=owner):
                shutil.rmtree(os.path.join(mods, "cache"), ignore_errors=True)
                if os.path.exists(marker):
                    os.remove(marker)
                with open(decoder, "w") as f:
                    f.write(decoder_script(marker))
                os.chmod(decoder, mode)
                os.chown(decoder, owner, -1)
                r = run(exe, ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"], folder)
                out = r.stdout + r.stderr
                self.assertEqual(r.returncode, 0, out[-3000:])
                self.assertIn("corvantix: cached derived disc %s" % os.path.join(mods, "cache"), r.stdout, out[-3000:])
                self.assertEqual(os.path.exists(marker), runs)
                if runs:
                    self.assertNotIn(NOT_TAKEN % decoder, r.stderr)
                else:
                    self.said_once(r, decoder, "the file is " + ("writable by every user" if mode == 0o777
                                                                 else "owned by another user"))

    def test_a_link_chain_through_a_shared_folder_is_not_taken(self):
        shared = self.shared_folder("w")
        os.chmod(shared, 0o777)  # not sticky: the other account may replace what lies in it
        safe = os.path.join(self.root, "safe")
        os.makedirs(safe)
        with open(os.path.join(safe, "p.toml"), "w") as f:
            f.write(PLANTED_GAME)
        exe = program_folder.program_copy(os.path.join(self.root, "own"), EXE)
        folder = os.path.dirname(exe)
        # The player's game.toml -> w/l, which the other account points at one of the player's files.
        as_other("ln -s '%s' '%s'" % (os.path.join(safe, "p.toml"), os.path.join(shared, "l")))
        os.symlink(os.path.join(shared, "l"), os.path.join(folder, "game.toml"))
        as_other("ln -s '%s' '%s'" % (safe, os.path.join(shared, "cfg")))
        why = "it is reached through a link in %s, which is writable by every user" % shared
        for args, named in (([], os.path.join(folder, "game.toml")),
                            (["--game", os.path.join("w", "cfg", "p.toml")], os.path.join(self.root, "w", "cfg", "p.toml"))):
            with self.subTest(args=args):
                r = run(exe, ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"] + args, self.root)
                out = r.stdout + r.stderr
                self.assertEqual(r.returncode, 0, out[-3000:])
                self.said_once(r, named, why)
                self.assertNotIn("loaded game config", out)

    def test_game_options_beside_a_taken_game_toml_are_taken_through_the_door(self):
        exe = program_folder.program_copy(os.path.join(self.root, "own"), EXE)
        folder = os.path.dirname(exe)
        with open(os.path.join(folder, "game.toml"), "w") as f:
            f.write(PLANTED_GAME)
        options = os.path.join(folder, "game_options.toml")
        with open(options, "w") as f:
            f.write('[[option]]\nname = "volume"\naddr = "80100000"\nsize = 1\n')
        args = ["--no-launcher", "--headless", "--disc", DEMO, "--exit-at-frame", "5"]
        armed = "corvantix: game options persistence armed (1 field(s))"
        r = run(exe, args, folder)
        self.assertIn(armed, r.stdout, (r.stdout + r.stderr)[-3000:])
        os.chown(options, self.nobody, -1)
        r = run(exe, args, folder)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr)[-3000:])
        self.assertIn("loaded game config", r.stdout)
        self.assertNotIn(armed, r.stdout)
        self.said_once(r, options, "the file is owned by another user")
        # Said as every refused configuration file is: kept as it is, with what makes it taken.
        kept = ("corvantix: %s kept as it is (the file is owned by another user): the start did not take it, so "
                "changes are not written there and last for this run only; to have it taken, replace it with a copy "
                "of your own\n" % options)
        self.assertEqual(r.stderr.count(kept), 1, r.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()
