// The dispatcher pass's inline form (the interpreter's, at every control transfer into clean
// code) against the pass itself: the same answer, PC, function-entry trace and hook calls for
// every kind of target, with each hook armed or not and the game started or not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/bios_dispatch.h"
#include "core/bios_dispatch_pass.h"
#include "core/fntrace.h"
#include "kernel/bios_hle.h"
#include "machine/dirty_ram.h"
#include "mods/mod_dispatch_hooks.h"
#include "support/machine_fixture.h"

namespace {

std::string s_calls;

int hle_takes_50100(CPUState* cpu, uint32_t k) {
    s_calls += "hle " + std::to_string(k) + ";";
    if (k != 0x50100u) return 0;
    cpu->gpr[2] = 1;
    return 1;
}
int override_takes_50200(CPUState*, uint32_t k) {
    s_calls += "override " + std::to_string(k) + ";";
    return k == 0x50200u;
}

struct Outcome {
    int answer;
    uint32_t pc, v0;
    uint64_t tail_seq;
    FntraceDispTail tail;
    std::string calls;
    bool operator==(const Outcome& o) const {
        return answer == o.answer && pc == o.pc && v0 == o.v0 && tail_seq == o.tail_seq &&
               std::memcmp(&tail, &o.tail, sizeof tail) == 0 && calls == o.calls;
    }
};

class BiosDispatchPass : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        dirty_ram_reset_for_boot();
        dirty_ram_mark_executable_range(0x60000u, 8);  // game text changed at run time
    }
    void TearDown() override {
        g_psx_mod_guest_functions = 0;
        g_psx_mod_function_entry_hooks = 0;
        g_psx_bios_hle_hook = nullptr;
        g_psx_func_override_hook = nullptr;
        fntrace_restore_game_started(0);
        dirty_ram_reset_for_boot();
    }
    // Arms state `s` (bit 0 guest functions, 1 function-entry hooks, 2 HLE hook, 3 override
    // hook, 4 game started) and runs one pass for p through `inline_form` or the pass itself.
    // `known_clean`: the inline form is told what the run loop would have found just before.
    Outcome run(int s, uint32_t p, bool inline_form, bool known_clean = false) {
        g_psx_mod_guest_functions = s & 1;
        g_psx_mod_function_entry_hooks = (s >> 1) & 1;
        g_psx_bios_hle_hook = (s & 4) ? hle_takes_50100 : nullptr;
        g_psx_func_override_hook = (s & 8) ? override_takes_50200 : nullptr;
        fntrace_restore_game_started((s >> 4) & 1);
        CPUState cpu;
        psx_cpu_state_init(&cpu);
        cpu.pc = 0x80077770u;
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = 0x80012344u;
        s_calls.clear();
        Outcome o{};
        const bool clean = known_clean && !dirty_ram_is_dirty(p);
        o.answer = inline_form ? psx_bios_dispatch_pass_inline(&OpenBIOS_dispatch_config, &cpu, p, clean)
                               : psx_bios_dispatch_pass(&OpenBIOS_dispatch_config, &cpu, p);
        o.pc = cpu.pc;
        o.v0 = cpu.gpr[2];
        o.tail_seq = g_disp_tail_seq;
        o.tail = g_disp_tail[(g_disp_tail_seq - 1) % FNTRACE_DISP_TAIL];
        o.tail.cycle = 0;  // the trace reads the clock; both runs see the same one
        o.calls = s_calls;
        return o;
    }
};

TEST_F(BiosDispatchPass, InlineFormAnswersAndRecordsAsThePass) {
    const uint32_t targets[] = {
        0x80050000u,  // clean game text
        0xA0050000u,  // the same through another segment
        0x80060000u,  // changed game text
        0x80031000u,  // the shell copy, inside the text span
        0x80050100u,  // taken by the HLE hook when armed
        0x80050200u,  // taken by the override hook when armed
        0x800000A0u,  0x000000B0u, 0xA00000C0u,  // the call vectors
        0x80000540u,  // the kernel copy
        0x80100000u,  // RAM above the text
        0xBFC01000u,  // ROM
    };
    int fast = 0;
    for (int s = 0; s < 32; ++s) {
        for (uint32_t p : targets) {
            SCOPED_TRACE(::testing::Message() << std::hex << "target " << p << " state " << s);
            const uint64_t seq0 = g_disp_tail_seq;
            const Outcome slow = run(s, p, false);
            EXPECT_EQ(slow.tail_seq, seq0 + 1) << "one trace entry per pass";
            const Outcome quick = run(s, p, true);
            EXPECT_EQ(quick.tail_seq, slow.tail_seq + 1);
            Outcome aligned = quick;
            aligned.tail_seq = slow.tail_seq;
            EXPECT_TRUE(aligned == slow) << "answer " << quick.answer << " vs " << slow.answer << ", pc " << quick.pc
                                         << " vs " << slow.pc << ", calls '" << quick.calls << "' vs '" << slow.calls
                                         << "'";
            Outcome told = run(s, p, true, true);
            told.tail_seq = slow.tail_seq;
            EXPECT_TRUE(told == slow) << "told clean: answer " << told.answer << " vs " << slow.answer;
            if (s == 0 && slow.answer == 2) ++fast;
        }
    }
    EXPECT_GE(fast, 4) << "the plain targets take the table answer";
    EXPECT_EQ(run(0, 0x80060000u, true).answer, 1) << "changed text asks the interpreter first";
    EXPECT_EQ(run(4, 0x80050100u, true).answer, 0) << "a hook ran the target";
}

void dirty_the_entry() { dirty_ram_mark_executable_range(0x50000u, 4); }

// The run loop's "not dirty" found before the trace no longer holds when a hook the trace runs
// (here the game start's load hook) changes the code there: the pass tests again.
TEST_F(BiosDispatchPass, ACleanAnswerFoundBeforeATraceThatRanAHookIsNotTrusted) {
    const uint32_t entry = 0x80050000u;
    int answer[2];
    for (int inline_form = 0; inline_form < 2; ++inline_form) {
        dirty_ram_reset_for_boot();
        fntrace_set_game_range(entry, 0);
        g_fntrace_game_load_hook = dirty_the_entry;
        ASSERT_FALSE(dirty_ram_is_dirty(entry));
        CPUState cpu;
        psx_cpu_state_init(&cpu);
        cpu.gpr[29] = 0x801FFF00u;
        answer[inline_form] = inline_form ? psx_bios_dispatch_pass_inline(&OpenBIOS_dispatch_config, &cpu, entry, true)
                                          : psx_bios_dispatch_pass(&OpenBIOS_dispatch_config, &cpu, entry);
        EXPECT_TRUE(fntrace_is_game_started());
        EXPECT_TRUE(dirty_ram_is_dirty(entry));
    }
    g_fntrace_game_load_hook = nullptr;
    fntrace_set_game_range(0, 0);
    EXPECT_EQ(answer[0], 1) << "changed code asks the interpreter first";
    EXPECT_EQ(answer[1], answer[0]);
}

}  // namespace
