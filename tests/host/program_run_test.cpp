// The built program end to end: a disc holding a small guest program, booted by the native
// kernel without any BIOS file, run headless; the refusals of a start without a disc and of a
// second program on the same program-set folder; the exit trace it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// A copy of the program as built, in a folder of its own: what a run writes beside the program
// never lands in the build's folder.
std::string exe() { return cvx_test::program_as_built(); }

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A disc whose boot executable is `program` (a PS-X EXE).
fs::path make_disc(const fs::path& dir, const fs::path& program) {
    const int rc = cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " + q(dir) +
                                         " --file-from ABCD_123.45=" + q(program) + " >/dev/null");
    EXPECT_EQ(rc, 0);
    return dir / "disc.cue";
}

// A guest program that prints one line and then spins for ever (the run must be ended by the
// host), built with the cross compiler.
fs::path build_spinner(const fs::path& dir) {
    const fs::path src = dir / "spin.c";
    std::ofstream(src) << "#include \"nk_kcall.h\"\nNK_KFN(k_printf, 0xA0, 0x3F)\nNK_START\n"
                          "int k_printf(const char* fmt, ...);\nstatic volatile unsigned n;\n"
                          "int main(void) { k_printf(\"spinning\\n\"); for (;;) n++; return 0; }\n";
    const std::string g = CVX_SOURCE_DIR "/tests/guest";
    const int rc = cvx_test::run_command(
        "mipsel-linux-gnu-gcc -march=r3000 -mabi=32 -mfp32 -msoft-float -mno-abicalls -fno-pic -G0 -O2 -nostdlib "
        "-static -ffreestanding -fno-builtin -I" + g + " -Wl,-T," + g + "/psx.ld -Wl,--build-id=none -o " +
        q(dir / "spin.elf") + " " + q(src) + " && python3 " CVX_SOURCE_DIR "/tools/mkpsxexe.py " + q(dir / "spin.elf") +
        " " + q(dir / "spin.exe"));
    EXPECT_EQ(rc, 0);
    return dir / "spin.exe";
}

struct RunResult {
    int status;
    std::string out;  // standard output and standard error together
};

RunResult run_in(const fs::path& cwd, const std::string& args) {
    RunResult r;
    r.status = cvx_test::run_command("cd " + q(cwd) + " && timeout 60 " + q(exe()) + " " + args + " 2>&1", &r.out);
    return r;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

using cvx_test::install_program;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProgramRun, BootsADiscWithoutBiosAndRunsTheGuestToItsEnd) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "disc", CVX_GUEST_DIR "/nk_lib.exe");
    // Installed in one folder and started through PATH from another: every file the run keeps
    // lands beside the program, none in the folder it was started from.
    install_program(tmp / "bin");
    fs::create_directories(tmp / "cwd");
    RunResult r;
    r.status = cvx_test::run_command("cd " + q(tmp / "cwd") + " && PATH=" + q(tmp / "bin") +
                                         ":\"$PATH\" timeout 60 corvantix --headless --disc " + q(disc) + " 2>&1",
                                     &r.out);
    EXPECT_EQ(names_in(tmp / "cwd"), std::vector<std::string>{}) << "nothing is written into the current folder";
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "corvantix: native kernel boot entry=0x80010000\n")) << r.out;
    EXPECT_TRUE(has(r.out, "corvantix runtime: no BIOS image found")) << r.out;
    EXPECT_TRUE(has(r.out, "malloc 8 78 8\n")) << r.out;
    EXPECT_TRUE(has(r.out, "corvantix runtime: execution completed, PC=0x00000000\n")) << r.out;

    std::string view;
    ASSERT_EQ(cvx_test::run_command("python3 -c 'import json; d=json.load(open(\"" + (tmp / "bin" / "psx_cps_exit_trace.json").string() +
                                        "\")); print(d[\"final_pc\"], len(d[\"stack\"]), d[\"fntrace_seq\"] >= len(d[\"tail\"]))'",
                                    &view),
              0);
    EXPECT_EQ(view, "0x00000000 40 True\n");
}

// A file given as the BIOS that is no image this build accepts is refused with its size and
// CRC-32; the start goes on with the built-in BIOS.
TEST(ProgramRun, WrongBiosFileIsNamedBySizeAndCrc) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "disc", CVX_GUEST_DIR "/nk_lib.exe");
    std::vector<uint8_t> random(512 * 1024);
    uint32_t x = 99;
    for (uint8_t& b : random) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    cvx_test::write_file(tmp / "random.bin", random);
    cvx_test::write_file(tmp / "short.bin", std::vector<uint8_t>(524287, 0));
    std::string crc;
    ASSERT_EQ(cvx_test::run_command("python3 -c 'import zlib,sys; print(\"%08X\" % zlib.crc32(open(sys.argv[1],\"rb\").read()))' " +
                                        q(tmp / "random.bin"),
                                    &crc),
              0);
    crc.pop_back();
    const RunResult r = run_in(tmp.path(), "--headless --bios " + q(tmp / "random.bin") + " --disc " + q(disc));
    EXPECT_TRUE(has(r.out, "corvantix: BIOS Mismatch: That BIOS (524288 bytes, CRC32 " + crc + ") is not an image")) << r.out;
    EXPECT_FALSE(has(r.out, "loading BIOS from")) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    const RunResult s = run_in(tmp.path(), "--headless --bios " + q(tmp / "short.bin") + " --disc " + q(disc));
    EXPECT_TRUE(has(s.out, "That BIOS (524287 bytes, CRC32 ")) << s.out;
}

TEST(ProgramRun, ExitAtFrameEndsASpinningGuestWithStatusZero) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "disc", build_spinner(tmp.path()));
    const fs::path program = install_program(tmp / "bin");
    RunResult r;
    r.status = cvx_test::run_command("cd " + q(tmp.path()) + " && timeout 60 " + q(program) + " --headless --disc " +
                                         q(disc) + " --exit-at-frame 20 2>&1",
                                     &r.out);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "spinning\n")) << r.out;
    EXPECT_TRUE(has(r.out, "corvantix runtime: execution completed")) << r.out;
    EXPECT_TRUE(fs::exists(tmp / "bin" / "psx_cps_exit_trace.json"));
    EXPECT_FALSE(fs::exists(tmp / "psx_cps_exit_trace.json"));
}

TEST(ProgramRun, StartsThatCannotRunAreRefused) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "disc", CVX_GUEST_DIR "/nk_lib.exe");
    std::ofstream(tmp / "plain-file") << "x";
    const struct {
        std::string args;
        std::string line;
    } cases[] = {
        {"--headless --disc " + q(disc) + " --memcard-dir " + q(tmp / "plain-file" / "cards"),
         "corvantix: start refused (memcard_dir)\n"},
        {"--headless", "corvantix: start refused (no_disc)\n"},
        {"--headless --disc " + q(tmp / "missing.cue"), "corvantix: start refused (no_disc)\n"},
        {"--headless --game " + q(tmp / "broken.toml"), "corvantix: start refused (config_unreadable)\n"},
        // The title forbids the built-in BIOS and none was given: the picker cannot ask headless.
        {"--headless --game " + q(tmp / "nobios.toml") + " --disc " + q(disc),
         "corvantix: start refused (setup_program)\n"},
    };
    std::ofstream(tmp / "broken.toml") << "[game\n";
    std::ofstream(tmp / "nobios.toml") << "[game]\nname = \"NoBios\"\nid = \"ABCD-12345\"\nexe = \"x.exe\"\n"
                                         "load_address = \"80010000\"\ntext_size = \"1000\"\n[reriduiler]\n"
                                         "seeds = \"seeds.txt\"\n[runtime]\nopenbios = false\n";
    for (const auto& c : cases) {
        const RunResult r = run_in(tmp.path(), c.args);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
        EXPECT_TRUE(has(r.out, c.line)) << c.args << "\n" << r.out;
        EXPECT_FALSE(has(r.out, "native kernel boot entry")) << r.out;
    }
}

TEST(ProgramRun, SecondProgramOnTheSameSetFolderIsAlreadyRunning) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "disc", build_spinner(tmp.path()));
    const fs::path saves = tmp / "saves";
    std::ofstream(tmp / "game.toml") << "[game]\nname = \"Set\"\nid = \"ABCD-12345\"\nexe = \"x.exe\"\n"
                                        "load_address = \"80010000\"\ntext_size = \"1000\"\n"
                                        "discs = [\"" << disc.string() << "\", \"" << disc.string() << "\"]\n"
                                        "program_discs = [1]\n[reriduiler]\nseeds = \"seeds.txt\"\n";
    const std::string args = "--headless --game " + q(tmp / "game.toml") + " --memcard-dir " + q(saves);
    // The first program runs (spinning) long enough for the second to try the folder.
    ASSERT_EQ(cvx_test::run_command("cd " + q(tmp.path()) + " && (timeout 20 " + q(exe()) + " " + args +
                                    " --exit-at-frame 100000 >first.log 2>&1 & echo $! >first.pid) ; for i in $(seq 100); do "
                                    "grep -q 'native kernel boot entry' first.log && break; sleep 0.1; done"),
              0);
    const RunResult second = run_in(tmp.path(), args);
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_TRUE(has(second.out, "corvantix: start refused (already_running)\n")) << second.out;
    EXPECT_TRUE(fs::exists(saves / ".program-set.lock"));
    cvx_test::run_command("kill $(cat " + q(tmp / "first.pid") + ") >/dev/null 2>&1; sleep 0.2; true");
}

// Another account holding any of the program's locks stops nothing: a lock file an older
// version left open to others (0644), held exclusively by that account, is replaced at once with
// a line, for the program set's saves folder, the capture folder and the recording. A recording
// killed earlier left its lock beside its replay: the next recording into the folder sweeps it.
TEST(ProgramRun, AnotherAccountsHoldOfALockStopsNothing) {
    if (::geteuid() != 0 || cvx_test::run_command("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "another account is needed (root and setpriv)";
    cvx_test::TempDir tmp;
    fs::permissions(tmp.path(), fs::perms(0755));
    const fs::path disc = make_disc(tmp / "disc", build_spinner(tmp.path()));
    const fs::path saves = tmp / "saves", shots = tmp / "shots", rec = tmp / "rec";
    for (const fs::path& d : {saves, shots, rec}) fs::create_directories(d);
    std::ofstream(tmp / "game.toml") << "[game]\nname = \"Set\"\nid = \"ABCD-12345\"\nexe = \"x.exe\"\n"
                                        "load_address = \"80010000\"\ntext_size = \"1000\"\n"
                                        "discs = [\"" << disc.string() << "\", \"" << disc.string() << "\"]\n"
                                        "program_discs = [1]\n[reriduiler]\nseeds = \"seeds.txt\"\n";
    const fs::path locks[] = {saves / ".program-set.lock", shots / ".capture.lock", rec / "run.crvnpl.lock"};
    std::string holders;
    for (const fs::path& lock : locks) {
        std::ofstream(lock).flush();
        fs::permissions(lock, fs::perms(0644));
        holders += "setpriv --reuid 65534 --regid 65534 --clear-groups flock -x " + q(lock) +
                   " sleep 60 >/dev/null 2>&1 & echo $! >>" + q(tmp / "holders.pid") + "; ";
    }
    std::ofstream(rec / "old.crvnpl.lock").flush();  // a killed recording's
    std::string wait_held;
    for (const fs::path& lock : locks)
        wait_held += "for i in $(seq 100); do flock -n " + q(lock) + " true || break; sleep 0.05; done; ";
    ASSERT_EQ(cvx_test::run_command("(" + holders + ") ; " + wait_held), 0);
    ASSERT_NE(cvx_test::run_command("flock -n " + q(locks[0]) + " true"), 0) << "the other account holds it";
    const RunResult r = run_in(tmp.path(), "--headless --game " + q(tmp / "game.toml") + " --memcard-dir " + q(saves) +
                                               " --capture-out " + q(shots) + " --capture-from 5 --capture-to 5"
                                               " --exit-at-frame 40");
    cvx_test::run_command("kill $(cat " + q(tmp / "holders.pid") + ") >/dev/null 2>&1; true");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(has(r.out, "already_running")) << r.out;
    EXPECT_FALSE(has(r.out, "in use by another running capture")) << r.out;
    for (const fs::path& lock : {locks[0], locks[1]})
        EXPECT_TRUE(has(r.out, "corvantix: " + lock.string() + " was held by another account (uid 65534)")) << r.out;
    int frames = 0;
    for (const auto& e : fs::directory_iterator(shots)) frames += e.path().filename().string().rfind("frame_", 0) == 0;
    EXPECT_EQ(frames, 1) << "the capture wrote its frame";

    // One in the player's replays folder (beside the save states, in the BIOS's folder).
    fs::path states;
    for (const auto& e : fs::directory_iterator(saves))
        if (e.is_directory()) states = e.path();
    ASSERT_FALSE(states.empty());
    fs::create_directories(states / "replays");
    std::ofstream(states / "replays" / "killed.crvnpl.lock").flush();

    // A recording, its own lock held by the other account as well.
    std::ofstream(locks[2]).flush();
    fs::permissions(locks[2], fs::perms(0644));
    ASSERT_EQ(cvx_test::run_command("(" + holders.substr(holders.rfind("setpriv")) + ") ; " +
                                    wait_held.substr(wait_held.rfind("for i"))),
              0);
    RunResult rr;
    rr.status = cvx_test::run_command("cd " + q(tmp.path()) + " && PSX_REPLAY_RECORD_FILE=" + q(rec / "run.crvnpl") +
                                          " PSX_REPLAY_RECORD_BOOT=1 timeout 60 " + q(exe()) + " --headless --disc " +
                                          q(disc) + " --memcard-dir " + q(saves) + " --exit-at-frame 40 2>&1",
                                      &rr.out);
    cvx_test::run_command("kill $(cat " + q(tmp / "holders.pid") + ") >/dev/null 2>&1; true");
    EXPECT_EQ(rr.status, 0) << rr.out;
    EXPECT_TRUE(has(rr.out, "corvantix: " + locks[2].string() + " was held by another account (uid 65534)")) << rr.out;
    EXPECT_FALSE(has(rr.out, "another running copy is recording")) << rr.out;
    EXPECT_TRUE(fs::is_regular_file(rec / "run.crvnpl")) << rr.out;
    EXPECT_FALSE(fs::exists(rec / "old.crvnpl.lock")) << "a killed recording's lock is swept";
    EXPECT_FALSE(fs::exists(states / "replays" / "killed.crvnpl.lock")) << "the start sweeps the replays folder";
}

}  // namespace

namespace {

// The player's settings.toml beside the executable: a remembered disc is booted without
// --disc, and a file that does not parse is set aside while the start goes on with defaults.
TEST(ProgramRun, PlayerSettingsBesideTheExecutable) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "disc", CVX_GUEST_DIR "/nk_lib.exe");
    cvx_test::install_program(tmp / "bin");
    std::ofstream(tmp / "bin" / "settings.toml") << "[disc]\npath = \"" << disc.string() << "\"\n";
    std::string out;
    EXPECT_EQ(cvx_test::run_command("cd " + q(tmp.path()) + " && timeout 60 " + q(tmp / "bin" / "corvantix") +
                                        " --headless 2>&1",
                                    &out),
              0)
        << out;
    EXPECT_TRUE(has(out, "corvantix: native kernel boot entry=0x80010000\n")) << out;

    std::ofstream(tmp / "bin" / "settings.toml", std::ios::trunc) << "[disc\npath = 1\n";
    EXPECT_EQ(cvx_test::run_command("cd " + q(tmp.path()) + " && timeout 60 " + q(tmp / "bin" / "corvantix") +
                                        " --headless --disc " + q(disc) + " 2>&1",
                                    &out),
              0)
        << out;
    EXPECT_TRUE(fs::exists(tmp / "bin" / "settings.toml.bad"));
    EXPECT_TRUE(has(out, "native kernel boot entry")) << out;
}

}  // namespace

// [runtime] overlay_cache: the overlay worker runs beside start-up and is joined before the
// session is built; it starts the loader (its cache beside the executable), and a failure of the
// worker refuses the start with kind "overlay_cache".
TEST(ProgramRun, OverlayWorkerStartsTheLoaderOrRefusesTheStart) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "disc", build_spinner(tmp.path()));
    // The program's own folder decides where the cache and toolchain are: a hard link in tmp.
    fs::create_directories(tmp / "bin");
    fs::create_hard_link(exe(), tmp / "bin" / "corvantix");
    std::ofstream(tmp / "game.toml") << "[game]\nname = \"Ovl\"\nid = \"ABCD-12345\"\nexe = \"x.exe\"\n"
                                        "load_address = \"80010000\"\ntext_size = \"1000\"\n"
                                        "discs = [\"" << disc.string() << "\"]\n"
                                        "program_discs = [1]\n[reriduiler]\nseeds = \"seeds.txt\"\n"
                                        "[runtime]\noverlay_cache = true\n";
    const std::string run = "cd " + q(tmp.path()) + " && timeout 60 " + q(tmp / "bin" / "corvantix") +
                            " --headless --game " + q(tmp / "game.toml") + " --memcard-dir " + q(tmp / "saves") +
                            " --exit-at-frame 30 2>&1";
    std::string out;
    EXPECT_EQ(cvx_test::run_command(run, &out), 0) << out;
    EXPECT_TRUE(has(out, "corvantix: additive overlay capture store = " + (tmp / "bin" / "overlay_captures.json").string()))
        << out;
    EXPECT_TRUE(fs::is_directory(tmp / "bin" / "cache" / "ABCD-12345" / "datashards")) << "the loader was started";

    fs::create_directories(tmp / "bin" / "overlay_toolchain");
    std::ofstream(tmp / "bin" / "overlay_toolchain" / "compiler.txt") << "gcc/bin/gcc\n";
    EXPECT_EQ(cvx_test::run_command(run, &out), 1) << out;
    EXPECT_TRUE(has(out, "corvantix: start refused (overlay_cache)")) << out;
    EXPECT_TRUE(has(out, "overlay cache init failed: bundled overlay compiler is missing: ")) << out;
}

namespace {

// A shared overlay compiler store beside `tmp`, named by the digest of its list, and the program
// folder's toolchain pointing at it: `extra` lines (a relative path and a digest) join the list.
fs::path make_compiler_store(const fs::path& tmp, const fs::path& bin, const std::string& extra = "") {
    const fs::path staging = tmp / "staging";
    fs::create_directories(staging / "bin");
    std::ofstream(staging / "bin" / "clang") << "#!/bin/sh\necho clang\n";
    EXPECT_EQ(cvx_test::run_command("cd " + q(staging) + " && sha256sum bin/clang > SHA256SUMS.txt" +
                                    (extra.empty() ? "" : " && printf '%s\\n' " + q(extra) + " >> SHA256SUMS.txt")),
              0);
    std::string identity;
    cvx_test::run_command("sha256sum " + q(staging / "SHA256SUMS.txt"), &identity);
    identity.resize(64);
    const fs::path store = tmp / ("overlay-clang-" + identity);
    fs::rename(staging, store);
    fs::create_directories(bin / "overlay_toolchain");
    std::ofstream(bin / "overlay_toolchain" / "compiler-store.sha256") << identity << "\n";
    std::ofstream(bin / "overlay_toolchain" / "compiler.txt") << (store / "bin" / "clang").string() << "\n";
    return store;
}

std::string overlay_game(const fs::path& tmp, const fs::path& disc) {
    std::ofstream(tmp / "game.toml") << "[game]\nname = \"Ovl\"\nid = \"ABCD-12345\"\nexe = \"x.exe\"\n"
                                        "load_address = \"80010000\"\ntext_size = \"1000\"\n"
                                        "discs = [\"" << disc.string() << "\"]\n"
                                        "program_discs = [1]\n[reriduiler]\nseeds = \"seeds.txt\"\n"
                                        "[runtime]\noverlay_cache = true\n";
    return (tmp / "game.toml").string();
}

// A start of the program through the shell in the background, as a player starts it.
struct Background {
    pid_t pid = -1;
    explicit Background(const std::string& cmd) {
        pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Its status once it ended within `seconds` (-1 when it did not: then it is killed).
    int wait_for(double seconds, double* took) {
        const auto t0 = std::chrono::steady_clock::now();
        int status = 0;
        while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds)) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                *took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }
    bool has_open(const fs::path& file) const {
        std::error_code ec;
        for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
             it.increment(ec))
            if (fs::read_symlink(it->path(), ec) == file) return true;
        return false;
    }
    ~Background() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// The shared compiler store's lock is a shared hold through the one lock helper: another account
// holding it exclusively (its file made 0644, as by an older version) refuses no start.
TEST(ProgramRun, AnotherAccountsHoldOfTheSharedCompilersLockRefusesNoStart) {
    if (::geteuid() != 0 || cvx_test::run_command("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "another account is needed (root and setpriv)";
    cvx_test::TempDir tmp;
    fs::permissions(tmp.path(), fs::perms(0755));
    const fs::path disc = make_disc(tmp / "disc", build_spinner(tmp.path()));
    const fs::path bin = tmp / "bin";
    install_program(bin);
    const fs::path store = make_compiler_store(tmp.path(), bin);
    const fs::path lock = store.string() + ".lock";
    std::ofstream(lock).flush();
    fs::permissions(lock, fs::perms(0644));
    ASSERT_EQ(cvx_test::run_command("(setpriv --reuid 65534 --regid 65534 --clear-groups flock -x " + q(lock) +
                                    " sleep 60 >/dev/null 2>&1 & echo $! >" + q(tmp / "holder.pid") +
                                    ") ; for i in $(seq 100); do flock -n " + q(lock) +
                                    " true || break; sleep 0.05; done; ! flock -n " + q(lock) + " true"),
              0);
    std::string out;
    const int status = cvx_test::run_command("cd " + q(tmp.path()) + " && timeout 60 " + q(bin / "corvantix") +
                                                 " --headless --game " + q(overlay_game(tmp.path(), disc)) +
                                                 " --memcard-dir " + q(tmp / "saves") + " --exit-at-frame 30 2>&1",
                                             &out);
    cvx_test::run_command("kill $(cat " + q(tmp / "holder.pid") + ") >/dev/null 2>&1; true");
    EXPECT_EQ(status, 0) << out;
    EXPECT_FALSE(has(out, "start refused")) << out;
    EXPECT_TRUE(has(out, "corvantix: " + lock.string() + " was held by another account (uid 65534); it is replaced "
                                                         "by a lock only this account can take"))
        << out;
    EXPECT_TRUE(has(out, "corvantix: gcc tier") || has(out, "overlay autocompile") || has(out, "overlay shard cache"))
        << out;
}

// The shared compiler's files are verified while start-up waits (a compiler's run to hundreds of
// megabytes; here one large sparse file stands for them): a signal during it ends the start at
// once through the shutdown, with its line, origin and status, rather than after the signal
// thread's last resort.
TEST(ProgramRun, ASignalEndsTheSharedCompilersVerificationAtOnce) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "disc", build_spinner(tmp.path()));
    const fs::path bin = tmp / "bin";
    install_program(bin);
    const fs::path store = make_compiler_store(tmp.path(), bin, std::string(64, 'a') + "  lib/big.a");
    fs::create_directories(store / "lib");
    std::ofstream(store / "lib" / "big.a").flush();
    fs::resize_file(store / "lib" / "big.a", 1ull << 40);  // sparse: nothing written
    const std::string cmd = "cd " + q(tmp.path()) + " && exec " + q(bin / "corvantix") + " --headless --game " +
                            q(overlay_game(tmp.path(), disc)) + " --memcard-dir " + q(tmp / "saves") +
                            " --exit-at-frame 30 > " + q(tmp / "out.txt") + " 2>&1";
    Background run(cmd);
    // Hashing: the large file is open in the program.
    bool seen = false;
    for (int i = 0; i < 3000 && !(seen = run.has_open(store / "lib" / "big.a")); ++i) ::usleep(20000);
    ASSERT_TRUE(seen) << cvx_test::read_text(tmp / "out.txt");
    ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
    double took = 0;
    const int status = run.wait_for(30, &took);
    const std::string out = cvx_test::read_text(tmp / "out.txt");
    EXPECT_EQ(status, 0) << out;
    EXPECT_LT(took, 3.0) << out;
    EXPECT_TRUE(has(out, "corvantix: the overlay cache's preparation was stopped by SIGTERM\n"
                         "corvantix: SIGTERM; shutting down (exit origin signal_sigterm)\n"))
        << out;
    EXPECT_FALSE(has(out, "start refused")) << out;
    const std::string report = cvx_test::read_text(bin / "psx_last_run_report.json");
    EXPECT_TRUE(has(report, "\"exit_origin\": \"signal_sigterm\",\n  \"exit_status\": 0,")) << report;
}

// An overlay compile the running game started (asked through the debug server, as the overlay
// work view asks) when a signal ends the run: the run ends at once through its shutdown, the
// compile's whole group is killed and the run's temporary folder is gone with what it held. The
// program lies in a 1,015-character install folder: the capture store, the shard cache and the
// compile's folders are named whole inside it, and no folder is made on a cut path above it.
TEST(ProgramRun, ASignalDuringAnOverlayCompileEndsItsGroupAndItsTemporaries) {
    cvx_test::TempDir tmp;
    const fs::path disc = make_disc(tmp / "disc", build_spinner(tmp.path()));
    fs::path bin = tmp / "long";
    while (bin.string().size() < 1015 - 200) bin /= std::string(200, 'f');
    bin /= std::string(1015 - bin.string().size() - 1, 'g');
    ASSERT_EQ(bin.string().size(), 1015u);
    install_program(bin);
    // The compile, slowed: a temporary of its own, then a long sleep in its group.
    const fs::path compile = tmp / "slow-compile";
    std::ofstream(compile) << "#!/bin/sh\necho part > \"$TMPDIR/shard.o.tmp\"\n"
                              "echo \"$TMPDIR\" > " << q(tmp / "compile.tmpdir") << "\n"
                              "sleep 120 &\necho $$ $! > " << q(tmp / "compile.pids") << "\nwait\n";
    fs::permissions(compile, fs::perms::owner_all);
    int port = 0;
    {
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::close(sock);
    }
    const fs::path log = tmp / "out.txt";
    Background run("cd " + q(tmp.path()) + " && PSX_DEBUG_SERVER=1 PSX_OVERLAY_AUTOCOMPILE_CMD=" + q(compile) +
                   " exec " + q(bin / "corvantix") + " --headless --game " + q(overlay_game(tmp.path(), disc)) +
                   " --memcard-dir " + q(tmp / "saves") + " --debug-port " + std::to_string(port) + " > " + q(log) +
                   " 2>&1");
    auto wait_until = [](const std::function<bool()>& ready) {
        for (int i = 0; i < 3000 && !ready(); ++i) ::usleep(20000);
        return ready();
    };
    ASSERT_TRUE(wait_until([&] { return has(cvx_test::read_text(log), "debug server LISTENING"); }))
        << cvx_test::read_text(log);
    std::string reply;
    cvx_test::run_command("printf '{\"cmd\":\"autocompile_run\",\"id\":1}\\n' | nc -q1 127.0.0.1 " +
                              std::to_string(port),
                          &reply);
    EXPECT_TRUE(has(reply, "\"started\":1")) << reply << cvx_test::read_text(log);
    ASSERT_TRUE(wait_until([&] { return cvx_test::read_text(tmp / "compile.pids").size() > 3; }))
        << cvx_test::read_text(log);
    std::string run_tmp = cvx_test::read_text(tmp / "compile.tmpdir");
    while (!run_tmp.empty() && run_tmp.back() == '\n') run_tmp.pop_back();
    EXPECT_EQ(fs::path(run_tmp).parent_path(), bin / "cache" / "tmp");
    ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
    double took = 0;
    EXPECT_EQ(run.wait_for(30, &took), 0) << cvx_test::read_text(log);
    EXPECT_LT(took, 3.0) << cvx_test::read_text(log);
    EXPECT_TRUE(has(cvx_test::read_text(log), "corvantix: SIGTERM; shutting down (exit origin signal_sigterm)\n"))
        << cvx_test::read_text(log);
    std::istringstream ids(cvx_test::read_text(tmp / "compile.pids"));
    long id = 0;
    int seen = 0;
    while (ids >> id) {
        ++seen;
        EXPECT_TRUE(wait_until([&] { return !cvx_test::process_running(id); })) << "process " << id << " runs on";
    }
    EXPECT_EQ(seen, 2);
    EXPECT_FALSE(fs::exists(run_tmp)) << "the run's temporaries are left";
    const std::string out = cvx_test::read_text(log);
    EXPECT_TRUE(has(out, "corvantix: additive overlay capture store = " + (bin / "overlay_captures.json").string()))
        << out;
    EXPECT_FALSE(has(out, "start refused")) << out;
    EXPECT_TRUE(fs::is_directory(bin / "cache" / "ABCD-12345" / "datashards")) << "the loader's folders, inside";
    // Every folder above the install holds only the way down to it.
    for (fs::path up = bin.parent_path(); up != tmp.path(); up = up.parent_path()) {
        std::vector<std::string> names = names_in(up);
        EXPECT_EQ(names.size(), 1u) << up.string().size() << " characters deep: a folder made on a cut path";
    }
}

}  // namespace

namespace {

// The test harness's own folder for the program: a base with a game.toml above it is passed
// over, so the stray file configures no test's run; the copy holds what the build lays out beside
// the program and none of the files a run in place leaves there.
TEST(ProgramCopies, APrivateRootHasNothingAboveItAndTheCopyHasTheBuildsLayout) {
    cvx_test::TempDir scratch;
    const fs::path base = scratch / "shared" / "base";
    fs::create_directories(base);
    std::ofstream(scratch / "shared" / "game.toml") << "[game]\nname = \"Stray\"\n";
    const char* before = std::getenv("CVX_TEST_ROOT");
    const std::string kept = before ? before : "";
    ::setenv("CVX_TEST_ROOT", base.c_str(), 1);
    const fs::path root = cvx_test::private_root("cvx_copy_");
    if (before) ::setenv("CVX_TEST_ROOT", kept.c_str(), 1);
    else ::unsetenv("CVX_TEST_ROOT");
    EXPECT_EQ(cvx_test::strays_above(base), std::vector<fs::path>{scratch / "shared" / "game.toml"});
    EXPECT_TRUE(cvx_test::strays_above(root).empty()) << root;
    EXPECT_NE(root.string().rfind(scratch.path().string(), 0), 0u) << root;
    EXPECT_TRUE(fs::is_empty(root));

    const fs::path exe = install_program(root / "bin");
    EXPECT_TRUE(fs::is_regular_file(root / "bin" / "assets" / "fonts" / "LatoLatin-Regular.ttf"));
    EXPECT_TRUE(fs::is_regular_file(root / "bin" / "assets" / "img" / "flags.png"));
    EXPECT_TRUE(fs::is_regular_file(root / "bin" / "assets" / "corvantix.png"));
    EXPECT_TRUE(fs::is_directory(root / "bin" / "mods" / "bundled"));
    EXPECT_EQ(names_in(root / "bin" / "mods"), std::vector<std::string>{"bundled"});
    EXPECT_FALSE(fs::exists(root / "bin" / "assets" / ".made"));
    fs::remove_all(root);
}

}  // namespace
