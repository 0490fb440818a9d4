// Autocompile with a fake toolchain script (no real translator exists here): the output
// protocol, the command's word rule, the child's environment, the back-off, the time limit
// and the capture -> compile -> commit -> native run loop.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/cpu_state.h"
#include "machine/host_profiler.h"
#include "machine/psx_cycles.h"
#include "overlay/autocompile.h"
#include "overlay/autocompile_command.h"
#include "overlay/autocompile_protocol.h"
#include "overlay/overlay_capture.h"
#include "dma/overlay_dma_capture.h"
#include "core/fntrace.h"
#include "machine/interp_evidence.h"
#include "overlay/overlay_loader.h"
#include "support/shard_fixture.h"

namespace fs = std::filesystem;
using cvx::overlay::ShardResult;
using cvx::overlay::ToolchainOutput;

namespace {

// The configure helper pastes this path unquoted into a command line, so it must hold no space or
// quote to stay one word.
const std::string kScript = CVX_SOURCE_DIR "/tests/fixtures/fake_toolchain.py";

// The marker has to open the line, and all three counts have to be there. After them come only
// whole key=value pairs or trailing blanks. The word "(ok)", a count running into a letter ("0x")
// and a key without a value each refuse the line.
TEST(AutocompileProtocol, ResultLines) {
    struct Case {
        const char* line;
        bool ok;
        unsigned n_ok, n_failed, n_skipped;
    } cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2", true, 3, 1, 2},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=0 time_ms=1200 units=7", true, 3, 0, 0},
        {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 \t\r", true, 1, 0, 0},
        {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 (ok)", false, 0, 0, 0},
        {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0x", false, 0, 0, 0},
        {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 key=", false, 0, 0, 0},
        {"PSX_SHARD_RESULT ok=1 failed=0", false, 0, 0, 0},
        {" PSX_SHARD_RESULT ok=1 failed=0 skipped=0", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ShardResult r;
        ASSERT_EQ(cvx::overlay::parse_shard_result_line(c.line, &r), c.ok);
        // Packs the three counts into one number, so a single check covers them: 3, 1 and 2 give
        // 30102. This works while each count in the table stays below 100. A refused line's counts
        // are not looked at.
        if (c.ok) EXPECT_EQ(r.ok * 10000 + r.failed * 100 + r.skipped, c.n_ok * 10000 + c.n_failed * 100 + c.n_skipped);
    }
}

// One stream drives the limits of the output reader. The two announcements without a path publish
// nothing and are not parse failures either, while the carriage return after /c/a.so is dropped
// from the path.
TEST(AutocompileProtocol, LinesAnnouncementsAndFailureClasses) {
    ToolchainOutput out;
    std::vector<std::string> published;
    // The lengths sit on both sides of the limits: 1023 characters pass as a plain line and 1024
    // do not, and the slash plus 767 letters makes a path of 768, one too many.
    const std::string text =
        "PSX_SHARD_PUBLISHED\nPSX_SHARD_PUBLISHED \nPSX_SHARD_PUBLISHED /c/a.so\r\n" + std::string(1023, 'x') + "\n" +
        std::string(1024, 'y') + "\nPSX_SHARD_PUBLISHED /" + std::string(767, 'p') + "\n" +
        "COMPILE ERROR: bad thing\nSHARD FAIL [a] u1\nSHARD FAIL [a] u2\nSHARD FAIL [] none\n" +
        "SHARD FAIL [b]\nSHARD FAIL [c]\nSHARD FAIL [d]\nSHARD FAIL [e]\nSHARD FAIL [f]\nSHARD FAIL [g]\nSHARD FAIL [h]\n"
        "SHARD FAIL [i]\nSHARD FAIL [j]\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\r\nunfinished";
    // Fed in odd pieces: lines span blocks.
    for (std::size_t at = 0; at < text.size(); at += 37) out.feed(text.data() + at, std::min<std::size_t>(37, text.size() - at), &published);
    // The last line has no newline, so only the end of the stream shows that it is incomplete. The
    // counts below are therefore read after this call.
    out.finish();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], "/c/a.so");
    EXPECT_EQ(out.parse_failures, 3u) << "a 1024-byte line, a 768-character path and the unfinished last line";
    EXPECT_TRUE(out.result_seen);
    // Ten classes are named, a to j, but eight are kept. The lines for i and j go to
    // unnamed_fail_lines and still count in fail_lines: two for a plus nine for b to j make 11.
    ASSERT_EQ(out.classes.size(), 8u);
    EXPECT_EQ(out.classes[0].count, 2u);
    // The COMPILE ERROR line comes before the first SHARD FAIL line, and its text becomes the
    // first error of the class that follows.
    EXPECT_EQ(out.classes[0].first_error, "bad thing");
    EXPECT_EQ(out.unnamed_fail_lines, 2u);
    EXPECT_EQ(out.fail_lines, 11u) << "a line without a class is not counted";
}

// Runs of blanks separate words, and a quoted part joins the bare text touching it, so "a b"c is
// one word. Inside quotes a backslash escapes a quote or a backslash, but before an n it stays as
// written. An empty quoted word is kept; an open quote, a newline or a blank command is an error.
TEST(AutocompileCommand, WordRule) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::string> words;
    } cases[] = {
        {"python3 a.py  --x 1", true, {"python3", "a.py", "--x", "1"}},
        {"\"/opt/my tools/py\" \"a b\"c", true, {"/opt/my tools/py", "a bc"}},
        {"p \"q\\\"r\\\\s\\n\"", true, {"p", "q\"r\\s\\n"}},
        {"p ; $(touch x) >out * `id` | &&", true, {"p", ";", "$(touch", "x)", ">out", "*", "`id`", "|", "&&"}},
        {"p \\\"x", false, {}},  // outside quotes a backslash is plain, so the quote opens
        {"p \"\"", true, {"p", ""}},
        {"p \"open", false, {}},
        {"p\nq", false, {}},
        {"   ", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> words;
        std::string error;
        ASSERT_EQ(cvx::overlay::split_command_words(c.text, &words, &error), c.ok) << error;
        if (c.ok) EXPECT_EQ(words, c.words);
    }
    // A missing folder and an empty entry in the search path do not end the search. A program
    // found nowhere gives an empty string.
    EXPECT_EQ(cvx::overlay::resolve_program("sh", "/nonexistent::/bin"), "/bin/sh");
    EXPECT_EQ(cvx::overlay::resolve_program("no-such-program-here", "/bin:/usr/bin"), "");
}

// Time stands still unless a test adds to this, so the edge of a waiting period can be hit to the
// exact tick.
uint64_t s_now = 1000000;
uint64_t fake_clock() { return s_now; }

// A host clock that moves 100 us on every reading, from any thread: every span lasts at least
// 100 us and so is recorded.
std::atomic<uint64_t> s_span_clock{1000000};
// fetch_add returns the value from before the step, so two threads reading at once still get
// different times.
uint64_t stepping_span_clock() { return s_span_clock.fetch_add(100); }

// The kinds (with their details) of the spans recorded since `from`.
std::multimap<std::string, uint32_t> spans_since(uint64_t from) {
    std::multimap<std::string, uint32_t> out;
    // The total is read again on each pass, so spans recorded during the loop are included. One
    // that can no longer be fetched is left out.
    for (uint64_t n = from; n < host_span_total(); ++n) {
        HostSpan sp;
        if (host_span_get(n, &sp)) out.emplace(host_span_kind_name(sp.kind), sp.detail);
    }
    return out;
}

// The loader, the autocompiler and the cycle counter are global state, so they are reset around
// each test, while the shard cache is a member and new for each one. Tests configure a command,
// request a run and then poll from this thread as the host's frame loop would.
class Autocompile : public ::testing::Test {
protected:
    // The cache folder is made before the loader is initialised on it. The cycle counter goes back
    // to zero because a nonzero count means the guest has run, which the session seal refuses.
    void SetUp() override {
        cvx_test::boot_memory();
        autocompile_reset_for_tests();
        overlay_loader_reset_for_tests();
        psx_cycle_count = 0;
        fs::create_directories(cache.root());
        overlay_loader_init(cache.root().c_str(), cvx_test::kGame, cvx_test::kConfigHash);
        autocompile_set_cache_paths(cache.root().c_str(), "");
    }
    // The fake clock and the short time limit are taken back here, or a later test would run with
    // a clock that never moves or have its child killed early.
    void TearDown() override {
        autocompile_reset_for_tests();
        autocompile_set_clock_for_tests(nullptr);
        autocompile_set_time_limit_for_tests(0);
        overlay_loader_reset_for_tests();
    }
    // The scratch folder is the child's working folder, so relative file names in the arguments
    // land there.
    void configure(const std::string& args) {
        autocompile_configure(("python3 " + kScript + " " + args).c_str(), cache.scratch().c_str());
    }
    // Host frames until the run is over; returns the frames it took.
    int run_to_idle() {
        // The deadline turns a run that never ends into a failed expectation instead of a stuck
        // test. It has to stay well above the time limit the kill test sets, 6 seconds against 60.
        int frames = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (autocompile_busy() && std::chrono::steady_clock::now() < end) {
            autocompile_poll_main();
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(autocompile_busy());
        return frames;
    }
    // The reply is JSON and carries the child's output, so searches in it need the escaped form: a
    // newline appears as a backslash and an n, and a quote has a backslash before it.
    std::string status() {
        char buf[16384];
        autocompile_status_json(buf, sizeof buf);
        return buf;
    }
    cvx_test::ShardCache cache;
};

TEST_F(Autocompile, AnnouncedShardsAreCommittedOnePerFrameAndRunNatively) {
    // Three instructions of four bytes make the 12 bytes the shard's range declares below. The nop
    // fills the delay slot of the jump.
    const char* kAdd = "addu $v0, $a0, $a1\njr $ra\nnop\n";
    cvx_test::place_mips(0x80100000u, kAdd);
    cvx_test::ShardSpec spec;
    // The C body does the same work as the guest code: registers 4 and 5 are $a0 and $a1, 2 is
    // $v0, and 31 is $ra, which becomes the new program counter.
    spec.functions = {cvx_test::ShardFunction{0x80100000u, {{0x80100000u, 12}}, "c->gpr[2] = c->gpr[4] + c->gpr[5]; c->pc = c->gpr[31];"}};
    // Staged outside the cache: the fixture leaves the C source and manifest the script builds.
    const fs::path staging = cache.scratch() / "staging";
    std::string args = "--include " CVX_SOURCE_DIR "/src";
    const std::string rel = fs::relative(cache.folder("gcc"), cache.root()).string();
    // All three images cover the same function, so one run has three commits to spread over
    // frames. Each --shard argument joins source, ranges file and destination with colons, the
    // destination being relative to the cache root.
    for (const char* name : {"80100000_00000001.so", "80100000_00000002.so", "80100000_00000003.so"}) {
        const fs::path so = cache.build(staging, name, spec);
        args += " --shard " + (cache.scratch() / (std::string(name) + ".gcc.c")).string() + ":" +
                fs::path(so).replace_extension(".ranges").string() + ":" + rel + "/" + name;
    }
    // The capture step: the interpreter's evidence of the function is committed to the store
    // the toolchain reads, and the toolchain refuses to build what was not captured.
    const std::string captures = (cache.scratch() / "overlay_captures.json").string();
    overlay_capture_reset_for_tests();
    overlay_capture_set_path(captures.c_str());
    overlay_capture_set_enabled(1);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    // Marks the function's first address as executed by the interpreter. One element covers 128
    // bytes, so offset 0x100000 falls in element 0x2000, bit 0.
    g_dirty_ram_exec_pc_bitmap[0x100000 >> 7] |= 1u;
    CPUState started{};
    fntrace_mark_game_started(&started);
    // The stepping clock goes in before the starting total is read, so the spans counted later are
    // the ones from this point on and each is long enough to be recorded.
    host_clock_set_for_test(stepping_span_clock);
    const uint64_t spans0 = host_span_total();
    uint8_t none[4] = {};
    overlay_capture_on_dma(0x1F0000, 4, none);  // the first DMA after the game started turns capture on
    // The store has to be on disk before the run is requested, because the child looks up the
    // required capture there.
    overlay_capture_write_json();
    autocompile_set_cache_paths(cache.root().c_str(), captures.c_str());
    args += " --require-capture 0x80100000";
    configure(args);
    ASSERT_EQ(autocompile_degraded_reason(), nullptr);
    ASSERT_EQ(autocompile_request(), 1);
    EXPECT_EQ(autocompile_request(), 0) << "one run at a time";
    int frames = 0, last = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (autocompile_busy() && std::chrono::steady_clock::now() < end) {
        // The wait loop is written out here because the candidate count must be compared after
        // every single poll. It starts from zero, as the fixture has reset the loader.
        autocompile_poll_main();
        ++frames;
        const int now = overlay_loader_candidate_count();
        EXPECT_LE(now - last, 1) << "never two commits in one frame";
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(overlay_loader_candidate_count(), 3);
    const std::string s = status();
    EXPECT_NE(s.find("\"shard_ok\":3"), std::string::npos) << s;
    EXPECT_NE(s.find("\"fails\":0"), std::string::npos) << s;
    EXPECT_NE(s.find("\"publish_prepare_count\":3"), std::string::npos) << s;
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    cpu.gpr[4] = 2;
    cpu.gpr[5] = 3;
    cpu.gpr[31] = 0x80180000u;
    // A result of 1 means native code ran: 2 + 3 leaves 5 in register 2.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80100000u), 1) << overlay_loader_last_msg();
    EXPECT_EQ(cpu.gpr[2], 5u);
    // A DMA over the executed page preserves the outgoing evidence first.
    overlay_capture_before_dma(0x80100000u, 4096);
    // The DMA call above still ran under the stepping clock, which its span needs in order to be
    // recorded.
    host_clock_set_for_test(nullptr);
    // Every step of the run was recorded as a host span of its kind, on the thread doing it.
    const std::multimap<std::string, uint32_t> spans = spans_since(spans0);
    // Returns the detail of the first span of a kind. The marker for a missing kind differs from
    // the expected values, so an absent child span cannot pass for exit code 0.
    const auto detail = [&](const char* kind) {
        const auto it = spans.find(kind);
        return it == spans.end() ? 0xDEADu : it->second;
    };
    EXPECT_EQ(detail("capture_on_dma"), 0x1F0000u);
    EXPECT_EQ(spans.count("ac_request"), 1u);
    EXPECT_EQ(spans.count("ac_child"), 1u);
    EXPECT_EQ(detail("ac_child"), 0u) << "the exit code";
    EXPECT_EQ(spans.count("ac_prepare_image"), 3u);
    EXPECT_EQ(detail("ac_prepare_image"), 1u) << "prepared";
    EXPECT_EQ(spans.count("publish_commit"), 3u);
    EXPECT_EQ(spans.count("ac_done_join"), 1u);
    EXPECT_GE(spans.count("loader_rescan"), 1u);
    EXPECT_EQ(detail("capture_before_dma"), 0x80100000u);
    overlay_capture_reset_for_tests();
    // The bitmap is global, so the mark would otherwise count as execution evidence in later
    // tests.
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
}

// The command is split into words and started without a shell. The quoted a b arrives as one
// argument, and the needle for the star includes the escaped newline, so it matches only a star
// that was not expanded.
TEST_F(Autocompile, ShellSyntaxReachesTheToolchainAsLiteralArguments) {
    configure("--echo-args ; $(touch x) >out * \"a b\" `touch y` | true && touch z");
    ASSERT_EQ(autocompile_request(), 1);
    run_to_idle();
    const std::string s = status();
    for (const char* arg : {"ARG ;", "ARG $(touch", "ARG x)", "ARG >out", "ARG *\\n", "ARG a b", "ARG `touch", "ARG |", "ARG &&"})
        EXPECT_NE(s.find(arg), std::string::npos) << arg << " in " << s;
    // A shell would have made these in the working folder: x and y through the substitutions, out
    // through the redirection, z through the last command.
    for (const char* f : {"x", "out", "y", "z"}) EXPECT_FALSE(fs::exists(cache.scratch() / f)) << f;
}

TEST_F(Autocompile, ChildGetsItsOwnEnvironmentBlock) {
    // If the variable were already set here, the check after the run could not tell whether the
    // run had leaked it.
    ASSERT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
    // getenv may return null, which a std::string cannot be built from, so a placeholder stands
    // for an unset variable in both readings.
    const std::string tmpdir_before = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "(unset)";
    configure("--echo-env");
    ASSERT_EQ(autocompile_request(), 1);
    run_to_idle();
    const std::string s = status();
    // The searches for the three temporary-folder variables stop at this path, so a folder of the
    // run's own below it matches too.
    const std::string tmp = (cache.root() / "tmp").string();
    for (const std::string& v : {"ENV PSX_OVERLAY_CACHE_DIR=" + cache.root().string(), std::string("ENV PSX_OVERLAY_LIVE_AUTOCOMPILE=1"),
                                 std::string("ENV PSX_OVERLAY_FLAVOR=4"), std::string("ENV PSX_OVERLAY_ARCH_ABI=linux-x64"),
                                 "ENV TMPDIR=" + tmp, "ENV TEMP=" + tmp, "ENV TMP=" + tmp})
        EXPECT_NE(s.find(v), std::string::npos) << v << " in " << s;
    EXPECT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr) << "our own environment is unchanged";
    EXPECT_EQ(std::getenv("PSX_OVERLAY_CACHE_DIR"), nullptr);
    EXPECT_EQ(tmpdir_before, std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "(unset)");
    EXPECT_TRUE(fs::is_directory(tmp));
    EXPECT_TRUE(fs::is_empty(tmp)) << "the run's own temporary folder goes with the run";
}

// Folders deeper than the old 511-byte hold: the compile runs in the working folder named whole,
// its temporaries go under the cache named whole, and a reason naming a missing tool names its
// path whole in the status reply.
TEST_F(Autocompile, LongFoldersAreHeldWholeAndTheReasonNamesThemWhole) {
    // Each step adds 201 characters, the slash included, until the path reaches 1100. A single
    // name stays at 200 because Linux file systems commonly allow 255 bytes per name.
    fs::path deep = cache.scratch();
    while (deep.string().size() < 1100) deep /= std::string(200, 'w');
    fs::create_directories(deep);
    const fs::path long_cache = deep / "cache";
    autocompile_set_cache_paths(long_cache.c_str(), "");
    testing::internal::CaptureStdout();
    // The words are handed over ready-made, so no splitting takes place. The relative tool path is
    // resolved against the working folder, and since nothing exists there a reason is set. That
    // reason does not block the run requested below.
    cvx::overlay::autocompile_configure_words({"python3", kScript, "--echo-env", "--reriduiler", "tools/reriduiler"},
                                              deep.string());
    testing::internal::GetCapturedStdout();
    const std::string missing = (deep / "tools/reriduiler").string();
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("(resolved to \"" + missing + "\")"), std::string::npos);
    ASSERT_EQ(autocompile_request(), 1);
    run_to_idle();
    const std::string s = status();
    EXPECT_NE(s.find("(resolved to \\\"" + missing + "\\\")"), std::string::npos) << "the reason whole in " << s;
    // The temporaries' folder was made where the cache is, and nowhere on a cut path above it.
    ASSERT_TRUE(fs::is_directory(long_cache / "tmp"));
    EXPECT_TRUE(fs::is_empty(long_cache / "tmp"));
    // Walks up from the deepest folder. Each parent must hold just the next folder, as a path cut
    // short would have left a second entry in one of them. The walk stops before counting the
    // scratch folder itself.
    for (fs::path up = deep; up.parent_path() != cache.scratch(); up = up.parent_path())
        EXPECT_EQ(std::distance(fs::directory_iterator(up.parent_path()), fs::directory_iterator()), 1)
            << up.parent_path().string().size() << " characters deep";
}

// The wait doubles after each failure: 1000, 2000, 4000, 8000. After the second failure a request
// at 1999 is refused and one at 2000 starts the third run.
TEST_F(Autocompile, FailedRunsBackOffAndDegradeOnceAtTheThird) {
    autocompile_set_clock_for_tests(fake_clock);
    configure("--fail");
    testing::internal::CaptureStdout();
    const uint64_t waits[] = {1000, 2000, 4000, 8000};
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(autocompile_request(), 1);
        run_to_idle();
        EXPECT_EQ(autocompile_failure_count(), run + 1);
        EXPECT_EQ(autocompile_degraded_reason() != nullptr, run >= 2);
        s_now += waits[run] - 1;
        // A refused request neither adds a failure nor restarts the wait: the next round is
        // accepted one tick later and expects the count to rise by just one.
        EXPECT_EQ(autocompile_request(), 0) << "still backing off";
        s_now += 1;
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    // Four runs have failed by now, yet the reason still speaks of three, so it was not rewritten
    // by the fourth.
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("failed 3 consecutive runs (last exit 3)"), std::string::npos);
    // The capture spans all four runs, so a second warning from the fourth failure would be
    // counted here.
    std::size_t warnings = 0;
    for (std::size_t at = printed.find("WARNING: overlay autocompile has failed"); at != std::string::npos;
         at = printed.find("WARNING: overlay autocompile has failed", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << printed;
    EXPECT_NE(printed.find("COMPILE ERROR: fake failure"), std::string::npos) << "the last output is shown";
}

TEST_F(Autocompile, RunPastTheTimeLimitIsKilledWithItsChildren) {
    // Long enough for the fake toolchain to start its grandchild on a loaded machine (the
    // interpreter may be a slow shim); the hang itself never ends.
    autocompile_set_time_limit_for_tests(6000);
    const fs::path pidfile = cache.scratch() / "grandchild.pid";
    configure("--hang " + pidfile.string());
    ASSERT_EQ(autocompile_request(), 1);
    run_to_idle();
    EXPECT_EQ(autocompile_failure_count(), 1);
    EXPECT_NE(status().find("timed out"), std::string::npos) << status();
    std::ifstream in(pidfile);
    int pid = 0;
    // Without a process id the grandchild never started, and its absence below would prove
    // nothing.
    ASSERT_TRUE(in >> pid);
    // The grandchild died with the group (it may linger briefly as a zombie of its new parent).
    bool gone = false;
    // Waits up to about 2 seconds. In /proc the state letter follows the name in parentheses, so
    // ") Z" is a zombie, and a file that cannot be read means the process is gone.
    for (int i = 0; i < 200 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        gone = !std::getline(stat, line) || line.find(") Z") != std::string::npos;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the sleeping grandchild was killed";
}

TEST_F(Autocompile, UnresolvableInterpreterAndLongCommandAreRefused) {
    testing::internal::CaptureStdout();
    autocompile_configure("no-such-interpreter-xyz script.py", "");
    testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string(autocompile_degraded_reason() ? autocompile_degraded_reason() : "").find("does not resolve on PATH"),
              std::string::npos);
    EXPECT_EQ(autocompile_request(), 0);
    EXPECT_EQ(autocompile_failure_count(), 1) << "a start that cannot happen counts as failed";
    // Clears the failure and its reason, so the length checks start from a clean state.
    autocompile_reset_for_tests();
    testing::internal::CaptureStderr();
    // "true " is five characters, so 8187 more make 8192, one over the limit, and the 8186 used
    // below make exactly 8191, which is accepted.
    autocompile_configure(("true " + std::string(8187, 'a')).c_str(), "");
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("over the 8191-char limit"), std::string::npos);
    testing::internal::CaptureStdout();
    autocompile_configure(("true " + std::string(8186, 'a')).c_str(), "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(autocompile_configured(), 1);
}

// The seal depends on the cycle counter: at 5 it is refused, at 0 it is granted. Ending the sealed
// session makes the provider that code_provider_init returns the active one again.
TEST_F(Autocompile, SealRefusedOnceTheGuestRan) {
    psx_cycle_count = 5;
    EXPECT_EQ(code_provider_session_seal_interpreted(), 0);
    psx_cycle_count = 0;
    ASSERT_EQ(code_provider_session_seal_interpreted(), 1);
    EXPECT_EQ(autocompile_request(), 0);
    EXPECT_EQ(code_provider_session_end_interpreted(), 1);
    EXPECT_EQ(code_provider_active(), static_cast<const void*>(code_provider_init(nullptr, 1)));
}

}  // namespace
