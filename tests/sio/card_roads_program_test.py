"""Two copies of the built program share card 1 and save on each road a game's card code takes:
the serial port's registers, the kernel's raw card calls (_card_read/_card_write and the card
events) and the kernel's card files ("bu00:"). For each road, one copy after the other and both
at once: every save a game was told went well is on the card at the end, and none it was told
failed is. A game on the raw calls that writes over another copy's save is shown a new card
(event 0x2000) and saves again in the next free block. A card keeps its mode through the saves,
and a replay recorded while another copy saves says that it will not play in sync.

A save the game was told failed (a full disk) is never written later, once space is freed: the
card then holds only the saves told well. Another account holding the card's locks (the card
file, and a lock file an older version left open to others) stops no save and is said. A card
folder whose file system takes no locks (flock answering ENOLCK) saves on every road as before.

Each copy is a fresh copy of the program started as a player starts it (headless, its debug
server on 127.0.0.1); the test tells the guest game what to save by writing its RAM and reads the
card file it left."""
import contextlib
import os
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from debug_client import ask_json as ask, free_port  # noqa: E402
from full_disk import fill_disk  # noqa: E402
import guest_disc  # noqa: E402
import program_folder  # noqa: E402

# Another account, for the holds it must not be able to make count.
OTHER = ["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"]

# A file system without locks, as an NFS mount without its lock service answers: flock on a card
# file or its lock file says ENOLCK.
NO_LOCKS_C = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
int flock(int fd, int op) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n > 0) {
        path[n] = 0;
        if (strstr(path, ".mcd")) {
            errno = ENOLCK;
            return -1;
        }
    }
    int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    return real(fd, op);
}
"""

# Road: the guest's source, and how its line for a save says the game was told it went well.
ROADS = {
    "port": "card_dir_save.c",
    "raw": "card_raw_save.c",
    "files": "card_file_save.c",
}


def told_well(road, line):
    words = line.split()
    if road == "files":
        return words[words.index("wrote") + 1] == "128"
    return int(words[words.index("block") + 1]) > 0


def saves_on_card(data):
    """The names of the used-block entries in the card's directory, in block order."""
    names = []
    for b in range(1, 16):
        entry = data[b * 128:(b + 1) * 128]
        if entry[0] == 0x51:
            names.append(entry[10:30].split(b"\0")[0].decode(errors="replace"))
    return names


def wait_for(pred, timeout):
    import time
    end = time.time() + timeout
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.05)
    return pred()


class Copy:
    """One running copy of the program, booting `disc` with its cards in `folder` (card1.mcd)."""

    def __init__(self, test, folder, exe, disc, name, env=None, cards_given=True):
        self.test, self.folder, self.name, self.port = test, folder, name, free_port()
        self.log_path = os.path.join(folder, name + ".log")
        self.log = open(self.log_path, "w")
        run_env = dict(os.environ, SDL_AUDIODRIVER="dummy", PSX_NO_LAUNCHER="1", PSX_DEBUG_SERVER="1",
                       **(env or {}))
        cards = ["--memcard-dir", folder] if cards_given else []
        self.p = subprocess.Popen([exe, "--no-launcher", "--headless", "--disc", disc.cue] + cards +
                                  ["--debug-port", str(self.port)], cwd=folder, env=run_env, stdin=subprocess.DEVNULL,
                                  stdout=self.log, stderr=subprocess.STDOUT)
        self.labels = disc.labels
        test.assertTrue(wait_for(lambda: "card directory read" in self.out() or self.p.poll() is not None, 60),
                        self.out())
        test.assertIsNone(self.p.poll(), self.out())
        ask(self.port, {"cmd": "write_ram", "id": 1, "addr": hex(self.labels["tag"]), "val": hex(ord(name))})

    def out(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def ask_saves(self, n):
        ask(self.port, {"cmd": "write_ram", "id": 2, "addr": hex(self.labels["request"]), "val": hex(n)})

    def saved(self, n):
        """The guest's line for save n, once it has made it."""
        said = "card save %sSAVE%d " % (self.name, n)
        self.test.assertTrue(wait_for(lambda: said in self.out() or self.p.poll() is not None, 90), self.out())
        return next(line for line in self.out().splitlines() if line.startswith(said))

    def quit(self):
        ask(self.port, {"cmd": "quit", "id": 3})
        self.p.wait(timeout=60)
        self.log.close()
        self.test.assertEqual(self.p.returncode, 0, self.out())

    def kill(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()
        self.log.close()


class CardRoadsProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.umask(0o022)
        cls.root = program_folder.private_root("cvx-card-roads-")
        cls.exe = program_folder.program_copy(os.path.join(cls.root, "bin"))
        cls.discs = {}
        for road, source in ROADS.items():
            folder = os.path.join(cls.root, "guest-" + road)
            os.makedirs(folder)
            with open(os.path.join(guest_disc.GUEST_DIR, source)) as f:
                cls.discs[road] = guest_disc.build(folder, f.read())

    def copies(self, case):
        folder = os.path.join(self.root, case)
        os.makedirs(folder)
        return folder

    @contextlib.contextmanager
    def one_copy(self, case, road, env=None):
        """One copy booting `road`'s disc with its card in a fresh folder for `case`: the copy and its
        card's path. The copy is killed however the case ends; its output stays readable."""
        folder = self.copies(case)
        a = Copy(self, folder, self.exe, self.discs[road], "A", env=env)
        try:
            yield a, os.path.join(folder, "card1.mcd")
        finally:
            a.kill()

    def check_card(self, road, card, lines):
        """Every save told well is on the card once; none told otherwise is."""
        with open(card, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 131072)
        names = saves_on_card(data)
        well = sorted(line.split()[2] for line in lines if told_well(road, line))
        self.assertEqual(sorted(names), well, "\n".join(lines))
        if road == "files":
            # Each file's data reached the block the directory gives it.
            for b in range(1, 16):
                entry = data[b * 128:(b + 1) * 128]
                if entry[0] == 0x51:
                    tag = entry[10]
                    self.assertEqual(data[b * 8192:b * 8192 + 128], bytes((tag + i) & 0xFF for i in range(128)))
        return names

    def one_after_the_other(self, road):
        folder = self.copies("after-" + road)
        card = os.path.join(folder, "card1.mcd")
        a = b = None
        try:
            a = Copy(self, folder, self.exe, self.discs[road], "A")
            os.chmod(card, 0o640)  # the player's own choice of who may read the card
            a.ask_saves(1)
            first = a.saved(1)
            b = Copy(self, folder, self.exe, self.discs[road], "B")
            b.ask_saves(1)
            other = b.saved(1)
            b.quit()
            # A saves again: on the port and the raw calls from the directory it read before B saved.
            a.ask_saves(2)
            second = a.saved(2)
            a.quit()
        finally:
            for c in (a, b):
                if c:
                    c.kill()
        lines = [first, other, second]
        self.assertEqual(self.check_card(road, card, lines), ["ASAVE1", "BSAVE1", "ASAVE2"], lines)
        if road == "raw":
            self.assertEqual(second, "card save ASAVE2 block 3 tries 2 events 2000", a.out())
            self.assertIn("the write of frame 2 that found the change was not made", a.out())
        if road == "port":
            self.assertEqual(second, "card save ASAVE2 block 3 tries 2 flags 8", a.out())
        self.assertNotIn("save failed", a.out() + b.out())
        self.assertEqual(os.stat(card).st_mode & 0o777, 0o640, "the card keeps its mode")

    def both_at_once(self, road):
        folder = self.copies("together-" + road)
        card = os.path.join(folder, "card1.mcd")
        copies = []
        try:
            copies = [Copy(self, folder, self.exe, self.discs[road], name) for name in "AB"]
            # Both read the card's directory at their start; now both save seven times at once.
            for c in copies:
                c.ask_saves(7)
            lines = [c.saved(n) for c in copies for n in range(1, 8)]
            for c in copies:
                c.quit()
        finally:
            for c in copies:
                c.kill()
        names = self.check_card(road, card, lines)
        self.assertEqual(len(names), len(set(names)), names)
        self.assertGreaterEqual(len(names), 12, "\n".join(lines))
        self.assertEqual(os.stat(card).st_mode & 0o777, 0o644, "a new card is made as other files are")

    def test_every_save_told_well_is_on_the_card(self):
        for road in ROADS:
            for case in (self.one_after_the_other, self.both_at_once):
                with self.subTest(road=road, case=case.__name__):
                    case(road)

    def test_the_default_cards_of_a_long_install_folder_load_and_save_there(self):
        # An install folder of 1,015 characters: the default cards are made and read there, and
        # the game's save reaches card1.mcd of that folder, not a cut path beside or above it.
        top = os.path.join(self.root, "long")
        long_tmp = program_folder.long_parent(top)
        exe = program_folder.program_copy(os.path.join(long_tmp, "bin"))
        install = os.path.dirname(exe)
        self.assertEqual(len(install), 1015)
        a = None
        try:
            a = Copy(self, install, exe, self.discs["port"], "A", cards_given=False)
            a.ask_saves(1)
            first = a.saved(1)
            a.quit()
        finally:
            if a:
                a.kill()
        self.assertTrue(told_well("port", first), a.out())
        cards = sorted(os.path.relpath(os.path.join(f, n), install)
                       for f, _, files in os.walk(top) for n in files if n.endswith(".mcd"))
        self.assertEqual(len(cards), 2, (cards, a.out()))
        self.assertEqual([os.path.basename(c) for c in cards], ["card1.mcd", "card2.mcd"], cards)
        self.assertFalse(any(c.startswith("..") for c in cards), cards)
        self.assertEqual(self.check_card("port", os.path.join(install, cards[0]), [first]), ["ASAVE1"])
        self.assertNotIn("too long", a.out())

    def saves_of(self, copy, first, last):
        copy.ask_saves(last)
        return [copy.saved(n) for n in range(first, last + 1)]

    def test_a_save_told_failed_on_a_full_disk_is_never_written_later(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        for road in ROADS:
            with self.subTest(road=road):
                folder = self.copies("full-" + road)
                if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder]).returncode != 0:
                    self.skipTest("mount not allowed here")
                a = None
                try:
                    card = os.path.join(folder, "cards", "card1.mcd")
                    os.makedirs(os.path.dirname(card))
                    # A recording meanwhile: its own cards would take the save the game was told failed.
                    replay = os.path.join(self.root, "full-%s.crvnpl" % road)
                    a = Copy(self, os.path.dirname(card), self.exe, self.discs[road], "A",
                             env={"PSX_REPLAY_RECORD_FILE": replay, "PSX_REPLAY_RECORD_BOOT": "1"})
                    filler = os.path.join(folder, "filler")
                    fill_disk(filler)
                    failed = self.saves_of(a, 1, 1)
                    self.assertFalse(told_well(road, failed[0]), failed)
                    self.assertIn("save failed (", a.out())
                    os.remove(filler)
                    # The game tries again once there is room: the saves land as if the failed
                    # one had never been tried.
                    lines = self.saves_of(a, 2, 3)
                    a.quit()
                    self.assertTrue(all(told_well(road, line) for line in lines), lines)
                    self.assertEqual(self.check_card(road, card, failed + lines), ["ASAVE2", "ASAVE3"])
                    if road != "files":
                        self.assertIn(" block 1 ", lines[0])
                    self.assertIn("out_of_sync: will not play in sync: a card save failed at frame ", a.out())
                finally:
                    if a:
                        a.kill()
                    subprocess.run(["umount", "-l", folder])

    def test_another_accounts_hold_stops_no_save(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("another account is needed (root and setpriv)")
        os.chmod(self.root, 0o755)  # the other account reaches the cards as any account may
        for road in ROADS:
            with self.subTest(road=road):
                folder = self.copies("held-" + road)
                card = os.path.join(folder, "card1.mcd")
                lock = card + ".lock"
                a = holder = None
                try:
                    a = Copy(self, folder, self.exe, self.discs[road], "A")
                    # A lock file an older version left open to others, and the card itself: the
                    # other account holds both, exclusively.
                    with open(lock, "w"):
                        pass
                    os.chmod(lock, 0o644)
                    holder = subprocess.Popen(OTHER + [sys.executable, "-c", (
                        "import fcntl, sys\n"
                        "fs = [open(p) for p in sys.argv[1:]]\n"
                        "[fcntl.flock(f, fcntl.LOCK_EX) for f in fs]\n"
                        "print('held', flush=True)\n"
                        "sys.stdin.read()\n"), card, lock], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        text=True)
                    self.assertEqual(holder.stdout.readline().strip(), "held")
                    lines = self.saves_of(a, 1, 3)
                    holder.stdin.close()
                    holder.wait(timeout=30)
                    holder.stdout.close()
                    holder = None
                    lines += self.saves_of(a, 4, 4)
                    a.quit()
                    # The game kept its pace: each save went well at its first try, none waited for
                    # the other account's hold (a wait runs on the game's own thread).
                    self.assertTrue(all(told_well(road, line) and " tries 1 " in line + " " for line in lines), lines)
                    self.assertEqual(self.check_card(road, card, lines), ["ASAVE1", "ASAVE2", "ASAVE3", "ASAVE4"])
                    out = a.out()
                    self.assertEqual(out.count("%s was held by another account (uid 65534)" % lock), 1, out)
                    self.assertNotIn("save failed", out)
                    self.assertNotIn("is locked by another running copy", out)
                    self.assertFalse(os.path.exists(lock), "the lock file goes with its holder")
                finally:
                    if holder:
                        holder.kill()
                    if a:
                        a.kill()

    def test_a_file_at_the_cards_name_that_holds_no_card_is_said_as_such(self):
        for road in ROADS:
            with self.subTest(road=road):
                with self.one_copy("notcard-" + road, road) as (a, card):
                    first = self.saves_of(a, 1, 1)
                    with open(card, "rb") as f:
                        kept = f.read()
                    with open(card + ".new", "wb") as f:
                        f.write(b"notes")
                    os.rename(card + ".new", card)
                    refused = self.saves_of(a, 2, 2)
                    with open(card, "rb") as f:
                        self.assertEqual(f.read(), b"notes", "the file is left alone")
                    with open(card + ".new", "wb") as f:
                        f.write(kept)
                    os.rename(card + ".new", card)
                    after = self.saves_of(a, 3, 3)
                    a.quit()
                out = a.out()
                self.assertFalse(told_well(road, refused[0]), refused)
                # Told the save failed, not shown a new card at every try.
                if road == "port":
                    self.assertTrue(refused[0].endswith(" flags 0"), refused)
                if road == "raw":
                    self.assertNotIn("2000", refused[0].split("events")[1], refused)
                said = "save failed: the file at the card's name is no memory card (5 bytes, a card is 131072)"
                self.assertEqual(out.count("memory card %s: %s" % (card, said)), 1, out)
                self.assertNotIn("was changed by another program", out.split(said)[1].split("card save ASAVE2")[0])
                self.assertEqual(self.check_card(road, card, first + refused + after), ["ASAVE1", "ASAVE3"])

    def test_a_card_load_that_finds_another_copys_save_is_named_as_such(self):
        folder = self.copies("card-load")
        card = os.path.join(folder, "card1.mcd")
        a = b = None
        try:
            a = Copy(self, folder, self.exe, self.discs["raw"], "A")
            ask(a.port, {"cmd": "write_ram", "id": 4, "addr": hex(a.labels["load_first"]), "val": "0x1"})
            b = Copy(self, folder, self.exe, self.discs["raw"], "B")
            other = self.saves_of(b, 1, 1)
            b.quit()
            mine = self.saves_of(a, 1, 1)
            a.quit()
        finally:
            for c in (a, b):
                if c:
                    c.kill()
        out = a.out()
        self.assertIn("showed it to the game as a newly inserted card: the card load that found the change was not "
                      "made", out)
        self.assertNotIn("frame 0 that found the change", out)
        self.assertEqual(mine, ["card save ASAVE1 block 2 tries 1 events 2000"], out)
        self.assertEqual(self.check_card("raw", card, other + mine), ["BSAVE1", "ASAVE1"])

    def test_a_card_folder_without_locks_saves_on_every_road(self):
        shim_dir = os.path.join(self.root, "no-locks")
        os.makedirs(shim_dir, exist_ok=True)
        shim = os.path.join(shim_dir, "no_locks.so")
        with open(os.path.join(shim_dir, "no_locks.c"), "w") as f:
            f.write(NO_LOCKS_C)
        subprocess.run(["cc", "-shared", "-fPIC", "-o", shim, os.path.join(shim_dir, "no_locks.c"), "-ldl"],
                       check=True)
        for road in ROADS:
            with self.subTest(road=road):
                with self.one_copy("nolocks-" + road, road, env={"LD_PRELOAD": shim}) as (a, card):
                    lines = self.saves_of(a, 1, 3)
                    a.quit()
                self.assertTrue(all(told_well(road, line) for line in lines), lines)
                self.assertEqual(self.check_card(road, card, lines), ["ASAVE1", "ASAVE2", "ASAVE3"])
                out = a.out()
                self.assertEqual(out.count("is on a file system without locks (No locks available): saves go on "
                                           "without it"), 1, out)
                self.assertNotIn("save failed", out)

    def test_a_recording_while_another_copy_saves_says_it_will_not_play_in_sync(self):
        folder = self.copies("recording")
        replay = os.path.join(folder, "run.crvnpl")
        a = b = None
        try:
            a = Copy(self, folder, self.exe, self.discs["port"], "A",
                     env={"PSX_REPLAY_RECORD_FILE": replay, "PSX_REPLAY_RECORD_BOOT": "1"})
            b = Copy(self, folder, self.exe, self.discs["port"], "B")
            b.ask_saves(1)
            b.saved(1)
            b.quit()
            a.ask_saves(1)
            a.saved(1)
            said = "replay: the recording will not play in sync: the card was changed by another program at frame "
            self.assertTrue(wait_for(lambda: said in a.out(), 30), a.out())
            a.quit()
        finally:
            for c in (a, b):
                if c:
                    c.kill()
        out = a.out()
        frame = out.split(said, 1)[1].split()[0]
        self.assertIn("replay_osd: Replay will not play in sync: the card was changed by another program at "
                      "frame " + frame, out)
        self.assertIn("Replay saved, but it will not play in sync: the card was changed by another program at frame " +
                      frame, out)
        ended = [line for line in out.splitlines() if line.startswith("replay_recorded: ")]
        self.assertEqual(len(ended), 1, out)
        self.assertTrue(ended[0].endswith("out_of_sync: will not play in sync: the card was changed by another "
                                          "program at frame " + frame), ended[0])
        self.assertNotIn("replay_osd: Replay saved\n", out)


if __name__ == "__main__":
    unittest.main()
