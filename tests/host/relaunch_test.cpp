// Self-relaunch: Windows-style quoting of a command line (a reference splitter written here from
// the documented splitting rules gives back the arguments), and a real relaunch of a small
// program that keeps its arguments and takes over its program-set lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/relaunch.h"
#include "platform/process.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

// Checks the command-line quoting against fixed strings and by a round trip, then runs the probe
// program for a real relaunch. quote() gets one quoted argument in two calls, and split() parses a
// line with code of its own, so the random test compares two separate readings of the same rules.
// The last two tests start the probe through run_process and judge it by its exit code, its
// standard output and the record file in a temporary folder.
std::string quote(const char* arg) {
    // The call without a buffer only measures. The length it returns leaves out the terminator, so
    // the buffer for the second call is one byte longer.
    std::string out(psx_win_cmdline_quote(arg, nullptr, 0), '\0');
    std::vector<char> buf(out.size() + 1);
    psx_win_cmdline_quote(arg, buf.data(), buf.size());
    return std::string(buf.data());
}

// Splits a command line as Windows programs do: blanks separate arguments outside quotes; 2n
// backslashes before a quote give n and the quote toggles quoting; 2n+1 give n and a literal
// quote; other backslashes are literal.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                size_t k = 0;
                while (i < n && line[i] == '\\') ++k, ++i;
                // Three backslashes before a quote give one backslash and a literal quote. With
                // two, one backslash is kept and the quote is left for the next pass of the loop,
                // where it toggles quoting.
                if (i < n && line[i] == '"') {
                    arg.append(k / 2, '\\');
                    if (k % 2) {
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(k, '\\');
                }
            } else if (line[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                arg.push_back(line[i++]);
            }
        }
        // Pushed even when empty, so a pair of quotes with nothing between them still counts as an
        // argument.
        args.push_back(arg);
    }
    return args;
}

TEST(Relaunch, QuotingTable) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"plain", "plain"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"", "\"\""},
        {"a b\\", "\"a b\\\\\""},
        {"x\\\\\"y", "\"x\\\\\\\\\\\"y\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b c", "\"a\\b c\""},
    };
    for (const auto& r : rows) EXPECT_EQ(quote(r.in), r.out) << r.in;
    EXPECT_EQ(quote(nullptr), "\"\"");

    // A buffer that is too short still gets the full length back, seven characters and two quotes,
    // and holds just a terminator in place of the 'x'.
    char one[1] = {'x'};
    EXPECT_EQ(psx_win_cmdline_quote("abc def", one, 1), 9u);
    EXPECT_EQ(one[0], '\0');

    char prog[] = "C:\\Program Files\\corvantix.exe", opt[] = "--disc", disc[] = "D:\\My Games\\disc.cue";
    char* argv[] = {prog, opt, disc};
    char* line = psx_win_cmdline_join(3, argv);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "\"C:\\Program Files\\corvantix.exe\" --disc \"D:\\My Games\\disc.cue\"");
    std::free(line);
    line = psx_win_cmdline_join(0, nullptr);
    EXPECT_STREQ(line, "");
    std::free(line);
}

TEST(Relaunch, JoinedLinesSplitBackToTheSameArguments) {
    // The standard fixes this generator's sequence for a given seed, so a failing round comes up
    // again on the next run.
    std::mt19937 rng(1234);
    // The backslash stands twice so that runs of it, also right before a quote or at an argument's
    // end, come up more often.
    const char alphabet[] = {'a', 'Z', ' ', '\t', '"', '\\', '\\', 'x', '\n'};
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> args(1 + rng() % 5);
        for (std::string& a : args) {
            const size_t len = rng() % 8;
            for (size_t i = 0; i < len; ++i) a.push_back(alphabet[rng() % sizeof alphabet]);
        }
        // These point into the strings of args, so args must not change before the join is done.
        std::vector<char*> ptrs;
        for (std::string& a : args) ptrs.push_back(a.data());
        char* line = psx_win_cmdline_join(static_cast<int>(ptrs.size()), ptrs.data());
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(split(line), args) << line;
        std::free(line);
    }
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Relaunch, NewImageKeepsTheArgumentsAndTakesTheLock) {
    cvx_test::TempDir tmp;
    const fs::path record = tmp / "record";
    const std::vector<std::string> argv = {CVX_RELAUNCH_PROBE, record.string(), tmp.path().string(), "a \"q\"",
                                           "c:\\dir\\", "", "two  blanks"};
    std::string out;
    const cvx::platform::ProcessResult r =
        cvx::platform::run_process(argv, [&](const char* d, size_t n) { out.append(d, n); });
    ASSERT_EQ(r.exit_code, 0) << out;
    std::string expect;
    // The record starts with argv[0]. Each argument ends with a NUL, so the empty one adds just
    // that byte, while the lock text at the end has none.
    for (const std::string& a : argv) expect += a + '\0';
    // lock=1 shows that the new image obtained the folder's lock although the first image had
    // taken it before the relaunch.
    expect += std::string("--second") + '\0' + "lock=1";
    EXPECT_EQ(read_all(record), expect);
}

TEST(Relaunch, UnavailableTargetReturnsAndTheProcessCarriesOn) {
    cvx_test::TempDir tmp;
    const fs::path record = tmp / "record";
    std::string out;
    cvx::platform::ProcessOptions options;
    options.environment = {"CVX_RELAUNCH_UNAVAILABLE=1"};
    const cvx::platform::ProcessResult r = cvx::platform::run_process(
        {CVX_RELAUNCH_PROBE, record.string(), tmp.path().string()}, [&](const char* d, size_t n) { out.append(d, n); },
        options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(out, "carried on (No such file or directory)\n");
    // Only the second image opens the record file, so its absence shows that no relaunch took
    // place.
    EXPECT_FALSE(fs::exists(record));
}

}  // namespace
