// Host-side telemetry: the switches read on the first frame, the benchmark window and its
// [BENCH] lines, the benchmark exit, the frame report and the FPS line. The switches are read
// once per process, so cases that need a fresh reading run in a child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <time.h>

#include "host/load_transitions.h"
#include "host/telemetry.h"

namespace {

// The destructor unsets the names and does not bring back an earlier value, so a variable that was
// in the environment before set() is gone afterwards. It also runs when a test leaves early
// through a failed ASSERT.
struct EnvGuard {
    std::vector<std::string> names;
    void set(const char* name, const char* value) {
        names.push_back(name);
        setenv(name, value, 1);
    }
    ~EnvGuard() {
        for (const auto& n : names) unsetenv(n.c_str());
    }
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Runs `frames` host frames; returns standard output.
std::string run_frames(uint64_t frames) {
    ::testing::internal::CaptureStdout();
    for (uint64_t f = 1; f <= frames; ++f) {
        psx_telemetry_frame(f);
        psx_telemetry_frame_end();
    }
    // Redirected standard output is buffered, so the text is pushed out before the capture is read
    // back.
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// A literal for the death tests' regular expressions.
std::string escaped(const std::string& s) {
    std::string r;
    for (char c : s) {
        // "+5:9" becomes "\+5:9". Without this the plus sign would act as a repeat operator and
        // the message would not match. strchr also finds the terminating NUL, so a NUL inside `s`
        // would get a backslash as well.
        if (std::strchr("+*?()[]{}.^$|\\", c)) r += '\\';
        r += c;
    }
    return r;
}

using TelemetryDeathTest = ::testing::Test;

// "0:10" breaks start >= 1 and "10:10" breaks end > start. " 5:9" and "+5:9" would pass a plain
// strtoul, which skips blanks and takes a sign, so the reading has to be stricter than that.
TEST_F(TelemetryDeathTest, InvalidBenchWindowsAreIgnoredWithAMessage) {
    // The threadsafe style starts the test binary again for each child, so the switches are still
    // unread there whatever the parent has run. GoogleTest restores its flags after each test,
    // which is why every test that needs the style sets it again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* w : {"0:10", "10:10", "10:", ":10", "a:b", "", "5:9x", " 5:9", "+5:9"}) {
        SCOPED_TRACE(w);
        // The setenv calls happen in the child only, so the parent needs no EnvGuard. Perf
        // diagnostics are switched on as well because a bench window has no effect without them.
        EXPECT_EXIT(
            {
                setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
                setenv("PSX_BENCH_WINDOW", w, 1);
                psx_telemetry_frame(1);
                std::fprintf(stderr, "bench_on=%d\n", g_runtime_perf.bench_on);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0),
            std::string("corvantix: ignoring invalid PSX_BENCH_WINDOW='") + escaped(w) +
                "' \\(expected start:end, start >= 1, end > start\\)\nbench_on=0\n");
    }
}

TEST(Telemetry, PerfIntervalIsClampedOrKeptWhenInvalid) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;
        const char* err;
        unsigned interval;
    };
    // 100 is raised to 250, 9999999 is lowered to 600000 and 1000 is kept. "10x" is not clamped:
    // it gets the message and the interval stays at 5000. `err` goes into the regular expression
    // unescaped, so a new message with characters such as parentheses must be escaped here.
    const Case cases[] = {{"100", "", 250}, {"10x", "corvantix: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='10x'\n", 5000},
                          {"9999999", "", 600000}, {"1000", "", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EXIT(
            {
                setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
                setenv("PSX_RUNTIME_PERF_DIAG_MS", c.value, 1);
                psx_telemetry_frame(1);
                std::fprintf(stderr, "interval=%u\n", g_runtime_perf.interval_ms);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), std::string(c.err) + "interval=" + std::to_string(c.interval) + "\n");
    }
}

// The frames run in this process and not in a child, so the switches must not have been read here
// before. The window 100:400 covers 400 - 100 = 300 frames, and the 200 frames run after it must
// not add a second report.
TEST(Telemetry, BenchWindowPrintsOneReportAtItsEnd) {
    EnvGuard env;
    env.set("PSX_RUNTIME_PERF_DIAG", "1");
    env.set("PSX_BENCH_WINDOW", "100:400");
    const std::string out = run_frames(600);
    EXPECT_EQ(count(out, "corvantix: runtime perf diagnostics enabled: interval=5000 ms, bench=100:400\n"), 1) << out;
    EXPECT_EQ(count(out, "[BENCH] window=100:400 frames=300 wall_ms="), 1) << out;
    EXPECT_EQ(count(out, "[BENCH] fps="), 1) << out;
    EXPECT_EQ(count(out, "speed="), 1) << out;
    // PSX_BENCH_EXIT is not set, so the end of the window leaves the process running.
    EXPECT_EQ(count(out, "self_exit"), 0);
    EXPECT_EQ(g_runtime_perf.bench_done, 1);
    // The report comes when frame 400 is reached, after the baseline at 100.
    EXPECT_LT(out.find("enabled"), out.find("[BENCH] window"));
}

// The window 1:5 is valid and ten frames run past its end, so the missing perf switch alone keeps
// the output empty.
TEST(Telemetry, BenchWindowWithoutPerfDiagnosticsDoesNothing) {
    EnvGuard env;
    env.set("PSX_BENCH_WINDOW", "1:5");
    EXPECT_EQ(run_frames(10), "");
    EXPECT_EQ(g_runtime_perf.enabled, 0);
}

// Writes to standard error because that is the stream a death test matches.
void bench_exit_hook() { std::fprintf(stderr, "orderly shutdown\n"); }

// The window 2:4 ends at frame 4, inside the loop of nine frames. The hook only prints and
// returns, so status 0 comes from the telemetry code, while status 3 would mean that the loop ran
// out. psx_telemetry_frame_end() is not called, so the exit has to come from psx_telemetry_frame()
// itself. The anchors in the pattern allow no other text on standard error.
TEST(Telemetry, BenchExitEndsTheProcessWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
            setenv("PSX_BENCH_WINDOW", "2:4", 1);
            setenv("PSX_BENCH_EXIT", "1", 1);
            psx_telemetry_set_bench_exit(bench_exit_hook);
            for (uint64_t f = 1; f < 10; ++f) psx_telemetry_frame(f);
            std::fprintf(stderr, "not reached\n");
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "^orderly shutdown\n$");
}

// This switch is read again on each call, unlike the ones read on the first frame, so all values
// can be tried in one process.
TEST(Telemetry, BenchExitNeedsExactlyOne) {
    for (const char* v : {"11", "true", "", "1 "}) {
        SCOPED_TRACE(v);
        setenv("PSX_BENCH_EXIT", v, 1);
        EXPECT_EQ(psx_telemetry_bench_exit_requested(), 0);
    }
    setenv("PSX_BENCH_EXIT", "1", 1);
    EXPECT_EQ(psx_telemetry_bench_exit_requested(), 1);
    unsetenv("PSX_BENCH_EXIT");
    EXPECT_EQ(psx_telemetry_bench_exit_requested(), 0);
}

TEST(Telemetry, FrameReportOffForZeroUnsetOrNegative) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The null entry stands for an unset variable. The child unsets it explicitly because it
    // inherits the parent's environment.
    const char* const values[] = {"0", "-5", "", nullptr};
    for (const char* v : values) {
        EXPECT_EXIT(
            {
                if (v)
                    setenv("PSX_FRAME_REPORT_MS", v, 1);
                else
                    unsetenv("PSX_FRAME_REPORT_MS");
                const std::string out = run_frames(50);
                std::fprintf(stderr, "[%s]\n", out.c_str());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "^\\[\\]\n$");
    }
}

TEST(Telemetry, FrameReportPrintsAtItsInterval) {
    EnvGuard env;
    env.set("PSX_FRAME_REPORT_MS", "20");
    ::testing::internal::CaptureStdout();
    psx_telemetry_frame(1);
    for (uint64_t f = 2; f <= 5; ++f) {
        // Each sleep of 25 ms is longer than the 20 ms interval, so frames 2 to 5 print one line
        // each, four in all. Frame 1 only starts the timing and prints the announcement.
        struct timespec ts = {0, 25 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        psx_telemetry_frame(f);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "corvantix: frame report every 20 ms\n"), 1) << out;
    EXPECT_EQ(count(out, "corvantix: frames="), 4) << out;
    EXPECT_NE(out.find("corvantix: frames=5 elapsed_ms="), std::string::npos) << out;
}

TEST(Telemetry, FpsLineOnceASecond) {
    EnvGuard env;
    env.set("PSX_FPS_TELEMETRY", "1");
    ::testing::internal::CaptureStderr();
    psx_telemetry_frame(1);
    psx_telemetry_frame(2);  // under a second: nothing
    struct timespec ts = {1, 50 * 1000 * 1000};
    nanosleep(&ts, nullptr);
    // The line shows the frame number passed in, 62, and not the number of calls, which is three.
    psx_telemetry_frame(62);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(err, "[FPS] game: "), 1) << err;
    EXPECT_NE(err.find("| frames: 62\n"), std::string::npos) << err;
}

TEST(Telemetry, SectionEndAddsOnlyForwardTime) {
    uint64_t acc = 5;
    // A start of 0 marks a span that was never opened. Taken as a real start, it would add the
    // whole counter value.
    runtime_perf_section_end(0, &acc);
    EXPECT_EQ(acc, 5u) << "no span was opened";
    // With unsigned values, now minus a later start would wrap to a huge number, so the order has
    // to be checked before subtracting.
    runtime_perf_section_end(psx_telemetry_counter() + 1000000000000ull, &acc);
    EXPECT_EQ(acc, 5u) << "a start in the future adds nothing";
    runtime_perf_section_end(psx_telemetry_counter() - 1000, &acc);
    // The start lies 1000 counts back, so at least 1000 is added to the 5 already there.
    EXPECT_GE(acc, 1005u);
}

TEST(Telemetry, StackProbeKeepsEveryHundredTwentyEighthFrame) {
    // The checks are relative to this value because other tests in the process may have probed
    // already.
    const uint32_t seq = g_stack_prof_seq;
    int here = 0;
    for (uint64_t f = 1; f <= 256; ++f) psx_telemetry_stack_probe(f, &here);
    EXPECT_EQ(g_stack_prof_seq, seq + 2);
    // Frames 128 and 256 are kept, at positions seq and seq + 1. The modulo maps the running
    // number onto the ring, so the newest entry is found even after a wrap.
    EXPECT_EQ(g_stack_prof[(seq + 1) % PSX_STACK_PROF_ENTRIES].frame, 256u);
    EXPECT_EQ(g_stack_frame_now, 256u);
    EXPECT_GE(g_stack_used_max_kb, g_stack_used_now_kb);
    // Locals above the stack base read as nothing used.
    const uint32_t max = g_stack_used_max_kb;
    // The stack grows downwards, so an address near the top of memory lies above the base. The
    // difference must not wrap into a huge size, which would also spoil the maximum.
    psx_telemetry_stack_probe(3, reinterpret_cast<const void*>(UINTPTR_MAX - 16));
    EXPECT_EQ(g_stack_used_now_kb, 0u);
    EXPECT_EQ(g_stack_used_max_kb, max);
}

TEST(Telemetry, LoadTransitionsAreNotedOnChangeOnly) {
    // The first note ever records (the previous values start unknown).
    const uint64_t start = load_transition_total();
    // Sets all three flags to 0, so that the note for frame 10 is certain to be a change.
    load_transition_note(9, 0, 0, 0, 0);
    if (start == 0) EXPECT_EQ(load_transition_total(), 1u);
    const uint64_t before = load_transition_total();
    load_transition_note(10, 1, 0, 0, 70000);
    // Only the last argument differs from frame 10, and that alone does not count as a change.
    // Frames 10, 12 and 13 are therefore the three new records.
    load_transition_note(11, 1, 0, 0, 1);
    load_transition_note(12, 1, 1, 0, 2);
    load_transition_note(13, 0, 0, 0, 3);
    EXPECT_EQ(load_transition_total(), before + 3);
    LoadTransitionEdge first{};
    ASSERT_EQ(load_transition_get(before, &first), 1);
    EXPECT_EQ(first.frame, 10u);
    // 70000 does not fit in 16 bits and is held at 65535 instead of wrapping to 4464.
    EXPECT_EQ(first.load_run, 0xFFFFu) << "saturated";
    LoadTransitionEdge second{};
    ASSERT_EQ(load_transition_get(before + 1, &second), 1);
    EXPECT_EQ(second.load, 1u);
    LoadTransitionEdge untouched{};
    untouched.frame = 77;
    // Records are addressed by their running number, so before + 3 is one past the newest. The
    // call returns 0 and leaves the caller's record as it was.
    EXPECT_EQ(load_transition_get(before + 3, &untouched), 0);
    EXPECT_EQ(untouched.frame, 77u);
}

}  // namespace
