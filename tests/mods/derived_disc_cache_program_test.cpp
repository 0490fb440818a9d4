// The installed program's derived-disc cache stays within its bound: plans started in turn, each
// building its own derived disc, remove the least recently used of the others, never the one a
// running copy boots; a disc not used for a month goes even under the bound, at every start.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sha256_of(const fs::path& p) {
    std::string out;
    EXPECT_EQ(cvx_test::run_command("sha256sum " + cvx_test::shell_quote(p), &out), 0);
    return out.substr(0, 64);
}

// Package p<n>: a derived disc that is the demo with one byte of its last sector changed to n.
void write_package(const fs::path& mods, const fs::path& work, int n) {
    const std::string id = "p" + std::to_string(n);
    const fs::path pkg = mods / "installed" / id / "1.0.0";
    fs::create_directories(pkg);
    std::vector<uint8_t> image = cvx_test::read_file(kDemo);
    image[image.size() - 100] = static_cast<uint8_t>(n);
    const fs::path out = work / (id + ".iso");
    cvx_test::write_file(out, image);
    ASSERT_EQ(cvx_test::run_command("xdelta3 -e -s " + cvx_test::shell_quote(kDemo) + " " + cvx_test::shell_quote(out) +
                                    " " + cvx_test::shell_quote(pkg / "disc.vcdiff")),
              0);
    std::ofstream(pkg / "manifest.toml") << "format_version = 1\nid = \"" << id
                                         << "\"\nversion = \"1.0.0\"\nname = \"P\"\n\n[[target]]\ngame_id = \"*\"\n\n"
                                            "[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \""
                                         << sha256_of(pkg / "disc.vcdiff") << "\"\noutput_size = " << image.size()
                                         << "\noutput_sha256 = \"" << sha256_of(out) << "\"\n";
}

class Cache {
public:
    Cache() : exe_(cvx_test::install_program(dir_ / "bin")), mods_(dir_ / "bin" / "mods") {
        for (int n = 1; n <= 4; ++n) write_package(mods_, dir_.path(), n);
        bound_ = 5 * fs::file_size(kDemo) / 2;  // room for two discs
    }
    // The start line for plan p<n>, as a player starts it (with the system's decoder).
    std::string command(int n, const std::string& tail) {
        std::ofstream(mods_ / "state.toml") << "format_version = 2\n\n[[package]]\nid = \"p" << n << "\"\nenabled = true\n";
        return "cd " + cvx_test::shell_quote(dir_ / "bin") +
               " && CORVANTIX_XDELTA3=/usr/bin/xdelta3 CORVANTIX_DERIVED_DISC_CACHE_BYTES=" + std::to_string(bound_) +
               " " + tail + "./corvantix --no-launcher --headless --disc " + cvx_test::shell_quote(kDemo);
    }
    // Runs plan p<n> to its tenth frame; its output.
    std::string run(int n) {
        std::string out;
        EXPECT_EQ(cvx_test::run_command(command(n, "timeout 60 ") + " --exit-at-frame 10 2>&1", &out), 0) << out;
        return out;
    }
    // The plan's fingerprint, from the program's own line.
    static std::string fingerprint(const std::string& out) {
        const std::string key = "corvantix: applied mod plan ";
        const size_t at = out.find(key);
        return at == std::string::npos ? std::string() : out.substr(at + key.size(), 64);
    }
    bool cached(const std::string& fp) const { return fs::exists(mods_ / "cache" / (fp + ".bin")); }
    fs::path image(const std::string& fp) const { return mods_ / "cache" / (fp + ".bin"); }
    const fs::path& folder() const { return dir_.path(); }
    void set_bound(uint64_t bytes) { bound_ = bytes; }

private:
    cvx_test::TempDir dir_;
    fs::path exe_, mods_;
    uint64_t bound_ = 0;
};

TEST(DerivedDiscCacheProgram, TheLeastRecentlyUsedGoesNeverTheOneARunningCopyBoots) {
    ASSERT_TRUE(fs::exists(kDemo));
    Cache c;
    // Plan 1 runs on in the background while the others start.
    const fs::path log = c.folder() / "running.txt";
    const std::string background = c.command(1, "exec timeout 120 ") + " > " + cvx_test::shell_quote(log) + " 2>&1";
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::execl("/bin/sh", "sh", "-c", background.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Ended however the test ends.
    struct Ender {
        pid_t pid;
        ~Ender() {
            if (pid > 0 && ::kill(pid, SIGTERM) == 0) ::waitpid(pid, nullptr, 0);
        }
    } ender{running};
    std::string said;
    for (int i = 0; i < 300 && Cache::fingerprint(said).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        said = read_text(log);
    }
    const std::string p1 = Cache::fingerprint(said);
    ASSERT_FALSE(p1.empty()) << said;

    const std::string p2 = Cache::fingerprint(c.run(2));
    std::string out = c.run(3);
    const std::string p3 = Cache::fingerprint(out);
    // Three discs over a bound of two: plan 1's is the oldest, but a running copy boots it.
    EXPECT_TRUE(c.cached(p1)) << out;
    EXPECT_FALSE(c.cached(p2)) << out;
    EXPECT_TRUE(c.cached(p3)) << out;
    EXPECT_TRUE(cvx_test::contains(out, "corvantix: removed cached derived disc " + c.image(p2).string() +
                                            " (least recently used, over the cache's bound)\n"))
        << out;
    EXPECT_FALSE(cvx_test::contains(out, c.image(p1).string() + " (")) << out;

    ASSERT_EQ(::kill(running, SIGTERM), 0);
    ASSERT_EQ(::waitpid(running, nullptr, 0), running);
    ender.pid = 0;

    // Once plan 1 has ended, plan 4's new disc takes the room of plan 1's. Plan 3 started again
    // reuses its disc, which makes it the latest used: plan 2's rebuilt disc then takes the room
    // of plan 4's (built after plan 3's, used before it).
    const std::string p4 = Cache::fingerprint(c.run(4));
    EXPECT_FALSE(c.cached(p1));
    EXPECT_TRUE(c.cached(p3));
    EXPECT_TRUE(c.cached(p4));
    out = c.run(3);
    EXPECT_FALSE(cvx_test::contains(out, "building derived disc")) << out;
    out = c.run(2);
    EXPECT_TRUE(c.cached(p3)) << out;
    EXPECT_FALSE(c.cached(p4)) << out;
    EXPECT_TRUE(c.cached(p2)) << out;

    // Under a bound that holds them all, a disc not used for 31 days goes; one used a day ago stays.
    c.set_bound(1ull << 40);
    const auto ago = [](int days) { return fs::file_time_type::clock::now() - std::chrono::hours(24 * days); };
    for (const auto& [fp, days] : {std::pair<std::string, int>{p3, 31}, {p2, 1}})
        for (const std::string side : {"", ".verified"}) fs::last_write_time(c.image(fp).string() + side, ago(days));
    out = c.run(1);
    EXPECT_TRUE(cvx_test::contains(out, "corvantix: removed cached derived disc " + c.image(p3).string() +
                                            " (not used for 30 days)\n"))
        << out;
    EXPECT_FALSE(c.cached(p3));
    EXPECT_TRUE(c.cached(p2));
    EXPECT_TRUE(c.cached(p1));
    EXPECT_FALSE(fs::exists(c.image(p3).string() + ".verified"));

    // The month holds at every start, one whose plan builds no derived disc too.
    for (const std::string side : {"", ".verified"}) fs::last_write_time(c.image(p1).string() + side, ago(31));
    std::ofstream(c.folder() / "bin" / "mods" / "state.toml") << "format_version = 2\n";
    out.clear();
    EXPECT_EQ(cvx_test::run_command("cd " + cvx_test::shell_quote(c.folder() / "bin") +
                                        " && timeout 60 ./corvantix --no-launcher --headless --exit-at-frame 3 --disc " +
                                        cvx_test::shell_quote(kDemo) + " 2>&1",
                                    &out),
              0)
        << out;
    EXPECT_TRUE(cvx_test::contains(out, "corvantix: removed cached derived disc " + c.image(p1).string() +
                                            " (not used for 30 days)\n"))
        << out;
    EXPECT_FALSE(c.cached(p1));
    EXPECT_TRUE(c.cached(p2)) << "used a day ago";
}

}  // namespace
