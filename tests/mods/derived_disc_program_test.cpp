// A derived disc whose decoded image fails its checksum, started twice by the installed program:
// the first start decodes and refuses it, the second refuses it at once without decoding again;
// the first also sweeps what killed decodes left in the cache. A signal during a (slowed) decode,
// and during the wait for another copy's decode, ends the start at once through its shutdown,
// with no decoder left and no temporary; another account holding the build's lock makes no start
// wait.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

TEST(DerivedDiscProgram, AFailedChecksumIsNotDecodedAgainAtTheNextStart) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    const fs::path pkg = dir / "bin" / "mods" / "installed" / "wrong" / "1.0.0";
    fs::create_directories(pkg);
    std::vector<uint8_t> out = cvx_test::read_file(kDemo);
    out.resize(65536);
    cvx_test::write_file(dir / "out.iso", out);
    ASSERT_EQ(cvx_test::run_command("xdelta3 -e -s " + cvx_test::shell_quote(kDemo) + " " +
                                    cvx_test::shell_quote(dir / "out.iso") + " " + cvx_test::shell_quote(pkg / "disc.vcdiff")),
              0);
    std::string sha;
    ASSERT_EQ(cvx_test::run_command("sha256sum " + cvx_test::shell_quote(pkg / "disc.vcdiff"), &sha), 0);
    // The right size, but not the image the delta makes.
    std::ofstream(pkg / "manifest.toml") << "format_version = 1\nid = \"wrong\"\nversion = \"1.0.0\"\nname = \"Wrong\"\n\n"
                                            "[[target]]\ngame_id = \"*\"\n\n[[derived_disc]]\npatch = \"disc.vcdiff\"\n"
                                            "patch_sha256 = \""
                                         << sha.substr(0, 64) << "\"\noutput_size = 65536\noutput_sha256 = \""
                                         << std::string(64, 'a') << "\"\n";
    std::ofstream(dir / "bin" / "mods" / "state.toml") << "format_version = 2\n\n[[package]]\nid = \"wrong\"\nenabled = true\n";
    const std::string run = "cd " + cvx_test::shell_quote(dir.path()) + " && CORVANTIX_XDELTA3=/usr/bin/xdelta3 timeout 60 " +
                            cvx_test::shell_quote(exe) + " --no-launcher --headless --exit-at-frame 3 --disc " +
                            cvx_test::shell_quote(kDemo) + " 2>&1";
    // Images decodes killed half-way left in the cache: taken at the next decode once older than
    // any decode lasts, unless the start that made one still runs.
    const fs::path cache = dir / "bin" / "mods" / "cache";
    fs::create_directories(cache);
    const std::string gone = std::to_string(cvx_test::dead_pid()), alive = std::to_string(::getpid());
    const struct {
        std::string name;
        int age_seconds;
        bool kept;
    } leftovers[] = {{"0123abcd.tmp." + gone, 3600, false},
                     {"4567abcd.tmp." + gone, 5, true},
                     {"89abcdef.tmp." + alive, 3600, true},
                     // A sidecar's own temporary, cut short by a kill, goes as the image's does.
                     {std::string(64, 'c') + ".bin.verified." + gone + ".1a2b.tmp", 3600, false},
                     {std::string(64, 'd') + ".bin.verified." + alive + ".1a2b.tmp", 3600, true}};
    for (const auto& l : leftovers) {
        cvx_test::write_file(cache / l.name, std::vector<uint8_t>(4096, 0x5A));
        fs::last_write_time(cache / l.name, fs::file_time_type::clock::now() - std::chrono::seconds(l.age_seconds));
    }
    std::string first, second;
    EXPECT_NE(cvx_test::run_command(run, &first), 0) << first;
    for (const auto& l : leftovers) EXPECT_EQ(fs::exists(cache / l.name), l.kept) << l.name;
    EXPECT_TRUE(cvx_test::contains(first, "corvantix: building derived disc for wrong...")) << first;
    EXPECT_TRUE(cvx_test::contains(first, "wrong: derived disc checksum failed\n")) << first;
    EXPECT_NE(cvx_test::run_command(run, &second), 0) << second;
    EXPECT_FALSE(cvx_test::contains(second, "building derived disc")) << "decoded again\n" << second;
    EXPECT_TRUE(cvx_test::contains(second, "wrong: derived disc checksum failed (at an earlier start, from this package "
                                           "version, disc and decoder; not decoded again until one of them changes)"))
        << second;
}

// A package whose derived disc is the demo with one byte of its last sector changed.
std::string write_good_package(const fs::path& bin, const fs::path& work) {
    const fs::path pkg = bin / "mods" / "installed" / "good" / "1.0.0";
    fs::create_directories(pkg);
    std::vector<uint8_t> image = cvx_test::read_file(kDemo);
    image[image.size() - 100] ^= 0x5A;
    cvx_test::write_file(work / "good.iso", image);
    EXPECT_EQ(cvx_test::run_command("xdelta3 -e -s " + cvx_test::shell_quote(kDemo) + " " +
                                    cvx_test::shell_quote(work / "good.iso") + " " +
                                    cvx_test::shell_quote(pkg / "disc.vcdiff")),
              0);
    auto sha = [](const fs::path& p) {
        std::string out;
        cvx_test::run_command("sha256sum " + cvx_test::shell_quote(p), &out);
        return out.substr(0, 64);
    };
    std::ofstream(pkg / "manifest.toml") << "format_version = 1\nid = \"good\"\nversion = \"1.0.0\"\nname = \"Good\"\n\n"
                                            "[[target]]\ngame_id = \"*\"\n\n[[derived_disc]]\npatch = \"disc.vcdiff\"\n"
                                            "patch_sha256 = \""
                                         << sha(pkg / "disc.vcdiff") << "\"\noutput_size = " << image.size()
                                         << "\noutput_sha256 = \"" << sha(work / "good.iso") << "\"\n";
    std::ofstream(bin / "mods" / "state.toml") << "format_version = 2\n\n[[package]]\nid = \"good\"\nenabled = true\n";
    return "good";
}

// A start of the installed program in the background (its output into `log`), as a player starts it.
struct Start {
    pid_t pid = -1;
    Start(const fs::path& bin, const std::string& decoder, const fs::path& log) {
        const std::string cmd = "cd " + cvx_test::shell_quote(bin) + " && CORVANTIX_XDELTA3=" + cvx_test::shell_quote(decoder) +
                                " exec ./corvantix --no-launcher --headless --exit-at-frame 3 --disc " +
                                cvx_test::shell_quote(kDemo) + " > " + cvx_test::shell_quote(log) + " 2>&1";
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Its status once it ended within `seconds` (-1 when it did not: then it is killed).
    int wait_for(double seconds, double* took = nullptr) {
        const auto t0 = std::chrono::steady_clock::now();
        int status = 0;
        while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds)) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                if (took) *took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    ~Start() {
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

bool alive(long pid) { return cvx_test::process_running(pid); }

bool wait_until(const std::function<bool()>& ready, int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

TEST(DerivedDiscProgram, ASignalEndsASlowDecodeAndAWaitForAnotherCopysDecodeAtOnce) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path bin = dir / "bin";
    cvx_test::install_program(bin);
    write_good_package(bin, dir.path());
    // The decoder, slowed: it starts the real one under a long sleep in its own process group
    // (a wrapper a slow disk or a loaded machine stands for), noting its own and the sleeper's ids.
    const fs::path slow = dir / "slow-xdelta3";
    cvx_test::write_text(slow, "#!/bin/sh\n"
                               "for a; do out=$a; done\n"
                               "echo half > \"$out\"\n"
                               "echo $$ >> " + cvx_test::shell_quote(dir / "decoders") + "\n"
                               "sleep 120 &\n"
                               "echo $! >> " + cvx_test::shell_quote(dir / "decoders") + "\n"
                               "wait\n"
                               "exec /usr/bin/xdelta3 \"$@\"\n");
    fs::permissions(slow, fs::perms::owner_all);
    const fs::path cache = bin / "mods" / "cache";
    auto temporaries = [&] {
        int n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec))
            n += it->path().filename().string().find(".tmp.") != std::string::npos;
        return n;
    };
    const fs::path first_log = dir / "first.txt", second_log = dir / "second.txt";
    Start first(bin, slow.string(), first_log);
    ASSERT_TRUE(wait_until([&] { return cvx_test::read_text(dir / "decoders").size() > 4 && temporaries() == 1; }, 60))
        << cvx_test::read_text(first_log);
    // A second copy of the same plan waits for the first one's decode.
    Start second(bin, "/usr/bin/xdelta3", second_log);
    ASSERT_TRUE(wait_until([&] { return cvx_test::contains(cvx_test::read_text(second_log), "waiting for it"); }, 60))
        << cvx_test::read_text(second_log);
    const std::string waiting = cvx_test::read_text(second_log);
    EXPECT_TRUE(cvx_test::contains(waiting, "corvantix: another copy is building the derived disc for good; waiting "
                                            "for it\ncorvantix: the derived-disc lock " + (cache / "").string()))
        << waiting;
    const passwd* me = ::getpwuid(::getuid());
    const std::string account = me ? me->pw_name : "account " + std::to_string(::getuid());
    EXPECT_TRUE(cvx_test::contains(waiting, ".lock is held by process " + std::to_string(first.pid) + " of " + account +
                                                "; the wait ends after 120 s at most\n"))
        << waiting;
    // Each start, sent SIGTERM, ends within a few seconds with its shutdown line and status 0.
    for (Start* s : {&second, &first}) {
        const fs::path log = s == &first ? first_log : second_log;
        SCOPED_TRACE(log.filename().string());
        ASSERT_EQ(::kill(s->pid, SIGTERM), 0);
        double took = 0;
        EXPECT_EQ(s->wait_for(30, &took), 0) << cvx_test::read_text(log);
        EXPECT_LT(took, 3.0) << cvx_test::read_text(log);
        const std::string out = cvx_test::read_text(log);
        EXPECT_TRUE(cvx_test::contains(out, "corvantix: SIGTERM; shutting down (exit origin signal_sigterm)\n")) << out;
        EXPECT_FALSE(cvx_test::contains(out, "cannot launch with selected mods")) << out;
        const std::string report = cvx_test::read_text(bin / "psx_last_run_report.json");
        EXPECT_TRUE(cvx_test::contains(report, "\"exit_origin\": \"signal_sigterm\",\n  \"exit_status\": 0,")) << report;
    }
    EXPECT_TRUE(cvx_test::contains(cvx_test::read_text(first_log),
                                   "corvantix: the decode of the derived disc for good was stopped by SIGTERM; its "
                                   "temporary image was removed\n"))
        << cvx_test::read_text(first_log);
    // Neither the decoder nor what it started runs on; nothing half written is left.
    std::istringstream ids(cvx_test::read_text(dir / "decoders"));
    long id = 0;
    int seen = 0;
    while (ids >> id) {
        ++seen;
        EXPECT_TRUE(wait_until([&] { return !alive(id); }, 2)) << "process " << id << " runs on";
    }
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(temporaries(), 0);
    EXPECT_FALSE(fs::exists(cache / "good.bin"));
}

TEST(DerivedDiscProgram, AnotherAccountsHoldOfTheBuildLockOrOfACachedDiscStopsNothing) {
    ASSERT_TRUE(fs::exists(kDemo));
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run a holder as another account";
    cvx_test::TempDir dir;
    const fs::path bin = dir / "bin";
    cvx_test::install_program(bin);
    write_good_package(bin, dir.path());
    const std::string run = "cd " + cvx_test::shell_quote(bin) +
                            " && CORVANTIX_XDELTA3=/usr/bin/xdelta3 timeout 60 ./corvantix --no-launcher --headless "
                            "--exit-at-frame 3 --disc " + cvx_test::shell_quote(kDemo) + " 2>&1";
    std::string out;
    ASSERT_EQ(cvx_test::run_command(run, &out), 0) << out;
    const std::string key = "corvantix: applied mod plan ";
    ASSERT_NE(out.find(key), std::string::npos) << out;
    const std::string fp = out.substr(out.find(key) + key.size(), 64);
    const fs::path cache = bin / "mods" / "cache";
    for (const char* ext : {".bin", ".bin.verified"}) fs::remove(cache / (fp + ext));
    const fs::path lock = cache / (fp + ".lock");
    cvx_test::write_text(lock, "");
    // The lock file is the player's (0644): another account may open it for reading and hold it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(lock.c_str(), O_RDONLY);
        if (fd < 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)!::write(ready[1], "k", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char k = 0;
    ASSERT_EQ(::read(ready[0], &k, 1), 1);
    ::close(ready[0]);
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{holder};
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(cvx_test::run_command(run, &out), 0) << out;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 30.0);
    // The lock helper takes the lock from under another account's hold (a lock file only this
    // account can open replaces it): nothing waits, and the line says so.
    EXPECT_TRUE(cvx_test::contains(out, "corvantix: " + lock.string() + " was held by another account (uid 65534); "
                                            "it is replaced by a lock only this account can take\n"))
        << out;
    EXPECT_FALSE(cvx_test::contains(out, "waiting for it")) << out;
    EXPECT_TRUE(fs::exists(cache / (fp + ".bin"))) << out;

    // The cached image is readable by all (0644), so another account may lock the image itself,
    // exclusively as a remover would: the next start still boots it without decoding again. An
    // older cached image that account holds shared is no longer kept from the cache's bound.
    const fs::path image = cache / (fp + ".bin"), old = cache / (std::string(64, 'e') + ".bin");
    cvx_test::write_file(old, std::vector<uint8_t>(4096, 0x11));
    fs::permissions(old, fs::perms(0644));
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(2));
    auto hold_as_other = [](const fs::path& file, int how) {
        int up[2];
        if (::pipe(up) != 0) return pid_t(-1);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            if (fd < 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 || ::flock(fd, how) != 0) ::_exit(1);
            (void)!::write(up[1], "k", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(up[1]);
        char got = 0;
        const bool held = ::read(up[0], &got, 1) == 1;
        ::close(up[0]);
        return held ? pid : pid_t(-1);
    };
    const Reap on_image{hold_as_other(image, LOCK_EX)}, on_old{hold_as_other(old, LOCK_SH)};
    ASSERT_GT(on_image.pid, 0);
    ASSERT_GT(on_old.pid, 0);
    const auto t1 = std::chrono::steady_clock::now();
    ASSERT_EQ(cvx_test::run_command("cd " + cvx_test::shell_quote(bin) +
                                        " && CORVANTIX_DERIVED_DISC_CACHE_BYTES=1 CORVANTIX_XDELTA3=/usr/bin/xdelta3 "
                                        "timeout 60 ./corvantix --no-launcher --headless --exit-at-frame 3 --disc " +
                                        cvx_test::shell_quote(kDemo) + " 2>&1",
                                    &out),
              0)
        << out;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count(), 30.0);
    EXPECT_FALSE(cvx_test::contains(out, "building derived disc")) << "decoded again\n" << out;
    EXPECT_TRUE(cvx_test::contains(out, "corvantix: applied mod plan " + fp)) << out;
    EXPECT_TRUE(cvx_test::contains(out, "corvantix: removed cached derived disc " + old.string())) << out;
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(image));
}

}  // namespace
