/*
 * Runs real children through run_process and checks captured output, start errors and the time
 * limit. Output reaches the caller's callback in pieces while the outcome comes back in a result
 * struct, so the tests look at the two separately. The scripts need a /bin/sh on the machine.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/process.h"

using cvx::platform::ProcessOptions;
using cvx::platform::run_process;

namespace {

TEST(Process, ArgumentsAreNotShellSyntaxAndOutputIsCaptured) {
    std::string out;
    size_t biggest = 0;
    ProcessOptions opt;
    // The script prints more than seven bytes, so its output has to arrive in several pieces, none
    // longer than this.
    opt.chunk = 7;
    opt.environment = {"CVX_PROCESS_TEST=seen"};
    // The argument after the script becomes its $0. It would lose its $(...) text if a shell
    // parsed it on the way. The line written to stderr lands in the same capture.
    const auto r = run_process({"/bin/sh", "-c", "printf '%s|%s|' \"$0\" \"$CVX_PROCESS_TEST\"; echo err >&2; exit 3",
                                "$(touch /nonexistent); x"},
                               [&](const char* p, size_t n) {
                                   out.append(p, n);
                                   biggest = std::max(biggest, n);
                               },
                               opt);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(out, "$(touch /nonexistent); x|seen|err\n");
    EXPECT_LE(biggest, 7u);
}

TEST(Process, MissingProgramAndRelativeNameDoNotStart) {
    // A relative name is not looked up on PATH: "sh" is a file in the working folder, which has none.
    const struct {
        const char* prog;
        int error;
    } cases[] = {{"/nonexistent/program", ENOENT}, {"sh", ENOENT}, {"", EINVAL}};
    for (const auto& c : cases) {
        const auto r = run_process({c.prog}, nullptr);
        EXPECT_FALSE(r.started) << c.prog;
        EXPECT_EQ(r.error_number, c.error) << c.prog;
    }
}

TEST(Process, TimeLimitKillsTheChild) {
    ProcessOptions opt;
    opt.timeout_ms = 200;
    const auto t0 = std::chrono::steady_clock::now();
    // Closes its output first, so the limit has to cover the wait as well as the reads.
    const auto r = run_process({"/bin/sh", "-c", "exec >/dev/null 2>&1; sleep 20"}, nullptr, opt);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.exit_code, -1);
    // Far below the 20 s sleep, yet loose enough for a slow machine.
    EXPECT_LT(ms, 5000);
    // Output stays open this time, so the limit has to end a pending read.
    const auto r2 = run_process({"/bin/sh", "-c", "sleep 20"}, nullptr, opt);
    EXPECT_TRUE(r2.timed_out);
}

}  // namespace
