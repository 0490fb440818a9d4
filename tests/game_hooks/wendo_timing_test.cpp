// Timing-window assist: tick arithmetic, option parsing, and one input taken through the three
// hooks (as the registry holds them) over a fake guest with a song at 120 beats per minute.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/committed_plan.h"
#include "game_hooks/wendo_timing.h"
#include "mods/mod_counters.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_plugin_registry.h"
#include "support/machine_fixture.h"

namespace {

using namespace cvx::game_hooks::wendo_timing;

// File-scope map that stands in for guest memory, so the captureless function handed to the CPU
// can reach it. An address that was never stored reads as 0. The contents outlive a test, which is
// why SetUp clears them.
std::map<uint32_t, uint32_t> g_words;
uint32_t fake_read_word(uint32_t address) {
    const auto it = g_words.find(address);
    return it == g_words.end() ? 0 : it->second;
}

constexpr uint32_t kRecord0 = 0x80072688u;
constexpr uint32_t kSong = 0x80100000u;

TEST(WendoTiming, TicksAndOptionText) {
    struct Tick {
        int32_t ms, expected;
    };
    // The expected values fit ms x 11520 / 60000 rounded to the nearest tick, with the sign kept:
    // 30 ms is 5.76 and gives 6, -300 ms is -57.6 and gives -58.
    for (const Tick& t : {Tick{30, 6}, {-30, -6}, {10, 2}, {60, 12}, {0, 0}, {-300, -58}})
        EXPECT_EQ(ticks(t.ms, 11520), t.expected) << t.ms;
    struct Option {
        const char* text;
        int32_t expected;
    };
    // Text that is out of range, overflowing, empty or not wholly a number gives the fallback (the
    // last argument), not the nearest bound. Both bounds are themselves accepted.
    for (const Option& o : {Option{"-301", 0}, {"12ms", 0}, {"", 0}, {"-", 0}, {" 5", 0}, {"300", 300},
                            {"-300", -300}, {"0", 0}, {"99999999999999", 0}})
        EXPECT_EQ(option_number(o.text, -300, 300, 0), o.expected) << o.text;
}

TEST(WendoTiming, RegistersItsFiveHooksUnderItsPluginId) {
    // Instruction hooks are keyed by physical address and also name the instruction word expected
    // there: 0 is a MIPS nop and 0x03E00008 is jr ra. The entry hook is listed with its
    // 0x80000000-based address instead.
    const auto instructions = CorvantixV4::mod_instruction_hooks("wendo.timing");
    ASSERT_EQ(instructions.size(), 2u);
    EXPECT_EQ(instructions[0].address, 0x0001B66Cu);
    EXPECT_EQ(instructions[0].instruction, 0u);
    EXPECT_EQ(instructions[1].address, 0x0001B0DCu);
    EXPECT_EQ(instructions[1].instruction, 0x03E00008u);
    const auto entries = CorvantixV4::mod_function_entry_hooks("wendo.timing");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].address, 0x8001B08Cu);
    const auto& plugin = CorvantixV4::registered_plugins().at("wendo.timing");
    EXPECT_NE(plugin.activation, nullptr);
    EXPECT_NE(plugin.savestate, nullptr);
}

// Drives the registered hooks in the order the game would: activate_with sets the options, input
// runs the first instruction hook, and judge runs the entry hook and then the return hook. An
// input stays pending inside the plugin between these calls, so the order matters.
class WendoTimingFlow : public ::testing::Test {
protected:
    cvx_test::CommittedPlan plan;  // option values are read under a committed plan
    CPUState cpu{};
    void SetUp() override {
        CorvantixV4::mod_counters_reset();
        CorvantixV4::mod_clear_live_options();
        ::unsetenv("WENDO_TIMING_TRACE");
        g_words.clear();
        // Only the low byte is the route. The 0x12 in the next byte shows that the neighbouring
        // bits do not disturb the check.
        g_words[kRecord0 + 0x30] = 0x1200;  // route byte 0
        g_words[0x8007277Cu] = kSong;
        // The tempo sits in the upper half of the word, in hundredths of a beat per minute. The
        // plugin turns 12000 into 11520 ticks per minute, which is 120 beats of 96 ticks.
        g_words[kSong + 4] = 12000u << 16;  // 120.00 beats per minute
        cpu.read_word = fake_read_word;
    }
    void TearDown() override {
        // The trace variable is unset before the last activation, so that activation finds no path
        // to trace to.
        CorvantixV4::mod_clear_live_options();
        ::unsetenv("WENDO_TIMING_TRACE");
        activate_with({});  // closes a trace file
    }
    std::string activate_with(const std::map<std::string, std::string>& options) {
        // Options from an earlier call are dropped first, so a name missing from the map takes its
        // default.
        CorvantixV4::mod_clear_live_options();
        for (const auto& [k, v] : options) CorvantixV4::mod_set_live_option("wendo.accessibility.timing", "judgement", k, v);
        testing::internal::CaptureStdout();
        CorvantixV4::mod_invoke_activation_plugin("wendo.timing");
        return testing::internal::GetCapturedStdout();
    }
    // The game holds an input at `tick`; answers s1 after the hook.
    uint32_t input(int32_t tick, uint32_t player = 0) {
        // Player records lie 96 bytes apart, and the hook expects s0 to be the record of the
        // player in s3.
        cpu.gpr[16] = kRecord0 + 96 * player;
        cpu.gpr[17] = static_cast<uint32_t>(tick);
        cpu.gpr[18] = 0x80100100u;
        cpu.gpr[19] = player;
        cpu.gpr[23] = 0;
        run(0x0001B66Cu);
        return cpu.gpr[17];
    }
    // The judgement of the shifted input runs and answers `verdict`; gives a3 after the hook.
    uint32_t judge(uint32_t verdict, uint32_t ra = 0x80017338u) {
        cpu.gpr[4] = cpu.gpr[17];
        cpu.gpr[5] = 1;
        cpu.gpr[6] = 4;
        cpu.gpr[20] = cpu.gpr[16];
        cpu.gpr[31] = ra;
        for (const auto& h : CorvantixV4::mod_function_entry_hooks("wendo.timing")) h.entry(&cpu, h.address);
        // The verdict goes into a3 only after the entry hook, since the real function would
        // produce it between its entry and its return.
        cpu.gpr[7] = verdict;
        run(0x0001B0DCu);
        return cpu.gpr[7];
    }
    void run(uint32_t physical) {
        for (const auto& h : CorvantixV4::mod_instruction_hooks("wendo.timing"))
            if (h.address == physical) h.callback(&cpu, physical | 0x80000000u);
    }
    static int64_t count(const char* name) { return psx_mod_counter_value(name); }
};

TEST_F(WendoTimingFlow, ActivationLineAndOptionFallbacks) {
    EXPECT_EQ(activate_with({{"offset_ms", "30"}, {"early_ms", "10"}, {"late_ms", "10"}}),
              "wendo timing: offset=30 ms, extra early=10 ms, extra late=10 ms\n");
    // Each bad value falls back to its own default: 0 for the offset, 10 for both extras. 61 is
    // just past the limit of 60 and is not clamped.
    EXPECT_EQ(activate_with({{"offset_ms", "-301"}, {"early_ms", "61"}, {"late_ms", "7x"}}),
              "wendo timing: offset=0 ms, extra early=10 ms, extra late=10 ms\n");
    EXPECT_EQ(activate_with({{"offset_ms", "-300"}, {"early_ms", "0"}, {"late_ms", "60"}}),
              "wendo timing: offset=-300 ms, extra early=0 ms, extra late=60 ms\n");
}

TEST_F(WendoTimingFlow, ShiftsInputsAndWidensTheWindow) {
    struct Case {
        const char* what;
        std::string late_ms;
        int32_t tick;        // the game's tick for the input (offset 30 ms = 6 ticks earlier)
        uint32_t verdict;    // what the game answers
        uint32_t expected;   // a3 afterwards
        const char* counter; // the judgement counter that moves
    };
    // Phase is the distance from the nearest multiple of 24 ticks: 255 - 6 = 249 is 9 past 240,
    // while 260 - 6 = 254 is 10 before 264. The rows put the game's own window at -8 to 7, so 2
    // extra late ticks reach 9 and 4 reach 11. When the game's verdict disagrees with that window,
    // it is kept and counted as a guard reject.
    const std::vector<Case> cases = {
        {"phase 0, accepted", "10", 246, 1, 1, "wendo.timing.in_window"},
        {"phase 9, extra late 2", "10", 255, 0, 1, "wendo.timing.extra_accept"},
        {"phase 10 past extra late 2", "10", 256, 0, 0, "wendo.timing.outside_window"},
        {"phase -10, extra early 2", "10", 260, 0, 1, "wendo.timing.extra_accept"},
        {"phase -11 before extra early 2", "10", 259, 0, 0, "wendo.timing.outside_window"},
        {"phase 11, late 60 ms clamped to 4", "60", 257, 0, 1, "wendo.timing.extra_accept"},
        {"phase 5 rejected by the game", "10", 251, 0, 0, "wendo.timing.guard_reject"},
        {"phase 9 accepted by the game", "10", 255, 1, 1, "wendo.timing.guard_reject"},
    };
    for (const Case& c : cases) {
        activate_with({{"offset_ms", "30"}, {"late_ms", c.late_ms}});
        CorvantixV4::mod_counters_reset();
        EXPECT_EQ(input(c.tick), static_cast<uint32_t>(c.tick - 6)) << c.what;
        EXPECT_EQ(count("wendo.timing.inputs"), 1) << c.what;
        EXPECT_EQ(judge(c.verdict), c.expected) << c.what;
        EXPECT_EQ(count(c.counter), 1) << c.what;
        const bool accepted_extra = std::string(c.counter) == "wendo.timing.extra_accept";
        // An extra accept also counts as in the window, so both counters move for it.
        EXPECT_EQ(count("wendo.timing.in_window"), c.expected == 1 && c.counter != std::string("wendo.timing.guard_reject") ? 1 : 0)
            << c.what;
        EXPECT_EQ(count("wendo.timing.extra_accept"), accepted_extra ? 1 : 0) << c.what;
        // The judgement is over: a second return without a new input changes nothing.
        cpu.gpr[7] = 7;
        run(0x0001B0DCu);
        EXPECT_EQ(cpu.gpr[7], 7u) << c.what;
    }
}

TEST_F(WendoTimingFlow, LeavesTheGameAloneWhenItDoesNotLookAsExpected) {
    activate_with({{"offset_ms", "30"}});
    EXPECT_EQ(input(3), 3u) << "an adjusted tick of -3 is refused";
    EXPECT_EQ(count("wendo.timing.guard_reject"), 1);
    EXPECT_EQ(count("wendo.timing.inputs"), 0);

    g_words[kSong + 4] = 2999u << 16;
    EXPECT_EQ(input(300), 300u) << "tempo below 30 beats per minute";
    g_words[kSong + 4] = 12000u << 16;
    g_words[0x8007277Cu] = kSong + 2;
    EXPECT_EQ(input(300), 300u) << "misaligned song pointer";
    // The count is cumulative: the negative tick, the slow tempo and the misaligned pointer.
    EXPECT_EQ(count("wendo.timing.guard_reject"), 3);
    g_words[0x8007277Cu] = kSong;

    // Not this player's record, or the record's route differs: quietly nothing.
    cpu.gpr[16] = kRecord0;
    // Registers are set by hand because input() would pair player 1 with its own record.
    cpu.gpr[17] = 300;
    cpu.gpr[19] = 1;
    run(0x0001B66Cu);
    g_words[kRecord0 + 0x30] = 0x01;
    EXPECT_EQ(input(300), 300u);
    EXPECT_EQ(count("wendo.timing.guard_reject"), 3);
    g_words[kRecord0 + 0x30] = 0;

    // A judgement called from elsewhere is not touched.
    ASSERT_EQ(input(255), 249u);
    EXPECT_EQ(judge(0, 0x80017000u), 0u);
    EXPECT_EQ(count("wendo.timing.in_window") + count("wendo.timing.outside_window"), 0);
    // A save-state load drops the input in flight.
    ASSERT_EQ(input(255), 249u);
    CorvantixV4::mod_invoke_savestate_plugin("wendo.timing");
    // The same input would have been answered with 1 had it still been pending.
    EXPECT_EQ(judge(0), 0u);
    EXPECT_EQ(count("wendo.timing.in_window"), 0);
}

TEST_F(WendoTimingFlow, TraceRecordsEachJudgement) {
    cvx_test::TempDir tmp;
    const std::string path = (tmp / "trace.csv").string();
    ::setenv("WENDO_TIMING_TRACE", path.c_str(), 1);
    // The trace path is set in the environment before this activation, which is when the plugin
    // picks it up.
    activate_with({{"offset_ms", "30"}});
    input(255);
    judge(0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Starts at the comma after the cycle column, whose value is not checked. The row ends with
    // phase 9, refused by the game (0) and accepted by the assist (1).
    const std::string expected_tail = ",0,0,255,249,11520,6,2,2,9,0,1\n";
    const std::string header =
        "cycle,player,route,input_tick,adjusted_tick,tempo,offset_ticks,extra_early,extra_late,phase,stock_accept,"
        "assist_accept\n";
    ASSERT_EQ(text.str().rfind(header, 0), 0u) << text.str();
    const std::string row = text.str().substr(header.size());
    // Without this check a short row would make the unsigned subtraction below wrap, and substr
    // would throw.
    ASSERT_GE(row.size(), expected_tail.size());
    EXPECT_EQ(row.substr(row.size() - expected_tail.size()), expected_tail);
}

}  // namespace
