// Lockstep shadow compare: a recording of bus accesses replayed through the interpreter, the
// first mismatch (with the accessing instruction's PC), overflow, and the debug server's
// function window counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/interp/interp.h"
#include "machine/load_delay_slot.h"
#include "machine/interp_evidence.h"
#include "core/interp_iface.h"
#include "machine/lockstep.h"
#include "machine/debug_hooks.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

namespace {

// Packs an I-type MIPS word. The mask keeps a negative or oversized immediate out of the register
// fields; I(35, 8, 9, 4) gives 0x8D090004, which is lw t1, 4(t0).
uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }

constexpr uint32_t kCode = 0x80100000u;
constexpr uint32_t kData = 0x80120000u;

struct Access {
    bool write;
    uint32_t addr, value;
};

// Result of one replay. In the mismatch cases below, kind is 1 for a load address, 2 for a store
// address and 3 for a store value, and 0 means no mismatch was noted. The expected field holds
// what the interpreted instruction did, and actual holds what the recording has.
struct ReplayOut {
    int ok;
    uint32_t cursor, kind, pc, addr, expected, actual;
};

class Lockstep : public ::testing::Test {
protected:
    // Also called by hand for each case of the table test, so it must give up any recording or
    // replay a previous case left open.
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        // Puts the next service deadline out of reach, so no service comes due between the
        // interpreted words.
        psx_next_service_cycle = UINT64_MAX;
        ls_shadow_abort();
    }
    void TearDown() override {
        ls_shadow_abort();
        // A replay can end on a load whose register write is still pending. Without the discard it
        // could land in the next test's registers.
        dirty_ram_ld_delay_discard();
        s_frame_count = 0;
    }
    // What the native run did, as the bus would have recorded it.
    void record(const std::vector<Access>& accesses) {
        // A failed ASSERT here returns from this helper only; the calling test carries on.
        ASSERT_EQ(ls_shadow_record_begin(), 1);
        for (const Access& a : accesses) {
            if (a.write)
                ls_write_hook(a.addr, 4, a.value);
            else
                ls_read_hook(a.addr, 4, a.value);
        }
        // Both start at values the checks below reject for a non-empty recording, so a call that
        // leaves them unwritten is noticed.
        uint32_t n = 0, exc = 1;
        ASSERT_EQ(ls_shadow_record_end(&n, &exc), 1);
        ASSERT_EQ(n, accesses.size());
        ASSERT_EQ(exc, 0u);
    }
    // Interprets the words (one at a time, from kCode) under replay.
    ReplayOut replay(const std::vector<uint32_t>& words) {
        // The code goes into memory before the replay begins, because a bus write during a replay
        // is itself compared with the recording.
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(kCode + 4u * static_cast<uint32_t>(i), words[i]);
        ReplayOut o{};
        EXPECT_EQ(ls_shadow_replay_begin(), 1);
        for (size_t i = 0; i < words.size(); ++i) {
            uint32_t next;
            // The next PC is ignored: words run strictly in list order, so a taken branch would
            // not be followed.
            exec_one_fetched(&cpu, kCode + 4u * static_cast<uint32_t>(i), words[i], &next);
        }
        o.ok = ls_shadow_replay_end(&o.cursor, &o.kind, &o.pc, &o.addr, &o.expected, &o.actual);
        return o;
    }
    CPUState cpu;
};

}  // namespace

// Replay answers loads from the recording and compares stores; the first mismatch names the
// instruction that made the access.
TEST_F(Lockstep, ReplayReportsTheFirstMismatchWithItsInstruction) {
    // Opcode 35 is LW and 43 is SW. The NOP fills the load's delay slot, so the store after it
    // sees the loaded t1.
    const uint32_t LW_T1_0 = I(35, 8, 9, 0), LW_T1_4 = I(35, 8, 9, 4), SW_T1_8 = I(43, 8, 9, 8),
                   SW_T2_8 = I(43, 8, 10, 8), SW_T1_C = I(43, 8, 9, 12), NOP = 0;
    const std::vector<Access> trace = {{false, kData, 0x1234}, {true, kData + 8u, 0x1234}};
    // pc_index counts words from kCode: index 2 means PC 0x80100008. The cursor counts consumed
    // recording entries. A wrong address leaves its entry unconsumed (cursor 0 or 1), while a
    // wrong store value has already matched the address and consumed it (cursor 2).
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        int ok;
        uint32_t kind, pc_index, addr, expected, actual, cursor;
    } cases[] = {
        {"same accesses", {LW_T1_0, NOP, SW_T1_8}, 1, 0, 0, 0, 0, 0, 2},
        {"load from another address", {LW_T1_4, NOP, SW_T1_8}, 0, 1, 0, kData + 4u, kData + 4u, kData, 0},
        {"store of another value", {LW_T1_0, NOP, SW_T2_8}, 0, 3, 2, kData + 8u, 0x77, 0x1234, 2},
        {"store to another address", {LW_T1_0, NOP, SW_T1_C}, 0, 2, 2, kData + 12u, kData + 12u, kData + 8u, 1},
        {"fewer accesses than recorded", {LW_T1_0}, 0, 0, 0, 0, 0, 0, 1},
        {"second mismatch keeps the first", {LW_T1_4, NOP, SW_T2_8}, 0, 1, 0, kData + 4u, kData + 4u, kData, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        cpu.gpr[8] = kData;
        // RAM, the recording and t1 start with three different values, so t1's final value tells
        // where the load's answer came from.
        cpu.gpr[9] = 0xAAAAu;
        cpu.gpr[10] = 0x77;
        psx_write_word(kData, 0x5555u);  // RAM differs from the recording: replay must not read it
        record(trace);
        const ReplayOut o = replay(c.code);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.cursor, c.cursor);
        // With kind 0 no access was at fault, so the PC, address and value fields have nothing to
        // be checked against.
        if (c.kind) {
            EXPECT_EQ(o.pc, kCode + 4u * c.pc_index) << "the accessing instruction's PC";
            EXPECT_EQ(o.addr, c.addr);
            EXPECT_EQ(o.expected, c.expected);
            EXPECT_EQ(o.actual, c.actual);
        }
        if (c.kind == 1) {
            EXPECT_EQ(cpu.gpr[9], 0u) << "a mismatched load answers 0";
        }
        // The case that stops right after its load is left out: no later word has run to let the
        // delayed value reach t1.
        if (c.kind == 0 && c.ok) {
            EXPECT_EQ(cpu.gpr[9], 0x1234u) << "the load answered from the recording";
        }
        // This read comes after the replay has ended, so it sees real RAM rather than the
        // recording.
        EXPECT_EQ(psx_read_word(kData + 8u), 0u) << "replayed stores never reach memory";
        EXPECT_EQ(g_ls_mode, 0);
        EXPECT_EQ(g_ls_replay_active, 0);
    }
}

// Replaying past the end of the recording fails the replay.
TEST_F(Lockstep, ReplayPastTheTraceFails) {
    cpu.gpr[8] = kData;
    record({{false, kData, 1}});
    // The first load consumes the only entry; the second finds none, so the replay fails with the
    // cursor still at 1, the length of the recording.
    const ReplayOut o = replay({I(35, 8, 9, 0), I(35, 8, 9, 0)});
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.cursor, 1u);
}

TEST_F(Lockstep, OverflowAndUnreplayableRecordingsAreRefused) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "one owner at a time";
    // The inclusive bound makes LS_TRACE_MAX + 1 writes, one more than fits. The reported count
    // stays at LS_TRACE_MAX and ending the recording fails.
    for (uint32_t i = 0; i <= LS_TRACE_MAX; ++i) ls_write_hook(kData, 4, i);
    uint32_t n = 0;
    EXPECT_EQ(ls_shadow_record_end(&n, nullptr), 0);
    EXPECT_EQ(n, LS_TRACE_MAX);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);

    // A failed end still releases ownership, so a new recording can begin. This one has room to
    // spare, and it is the unreplayable mark that makes it fail; the exception entry is reported
    // even so.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_write_hook(kData, 4, 1);
    ls_shadow_record_unreplayable();
    ls_note_exception_entry();
    uint32_t exc = 0;
    EXPECT_EQ(ls_shadow_record_end(nullptr, &exc), 0);
    EXPECT_EQ(exc, 1u);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0) << "no replay owner";
}

// The bus records through the hooks while recording: a guest store and load become entries.
TEST_F(Lockstep, BusAccessesAreRecorded) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    psx_write_word(kData, 0xCAFEu);
    EXPECT_EQ(psx_read_word(kData), 0xCAFEu);
    uint32_t n = 0;
    ASSERT_EQ(ls_shadow_record_end(&n, nullptr), 1);
    EXPECT_EQ(n, 2u);
    // The same two bus calls in the same order now run against the recording. Success needs both
    // entries matched, since a replay that stops short also fails.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    psx_write_word(kData, 0xCAFEu);
    EXPECT_EQ(psx_read_word(kData), 0xCAFEu);
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

// Suppression nests as a count: two begins and one end leave 1, and a surplus end at 0 has no
// effect.
TEST_F(Lockstep, SuppressionNeverGoesBelowZero) {
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
    ls_suppress_begin();
    ls_suppress_begin();
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 1);
    ls_suppress_end();
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
}

// The function window counts native game functions by frame; the report shows the counters.
TEST_F(Lockstep, FunctionWindowCounters) {
    ls_func_set_window(10, 20);
    // Only the first step is a game function inside frames 10 to 20 and counts as unhandled.
    // Frames 25 and 5 lie outside and give the two disabled skips. The call at 0x80008000 adds to
    // none of the three counters.
    struct Step {
        uint64_t frame;
        uint32_t pc;
    } steps[] = {{15, 0x80040000u}, {25, 0x80040000u}, {15, 0x80008000u}, {5, 0x80040000u}};
    for (const Step& s : steps) {
        s_frame_count = s.frame;
        ls_func_enter(s.pc, &cpu);
        ls_func_exit(s.pc, &cpu, 1);
    }
    char buf[1024];
    const size_t len = ls_get_func_json(buf, sizeof buf);
    const std::string j(buf, len);
    EXPECT_NE(j.find("\"skipped_unhandled\":1,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"skipped_disabled\":2,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"skipped_conflict\":0,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"window\":[10,20]"), std::string::npos) << j;
    EXPECT_EQ(j.substr(j.size() - 2), "]}");

    // An armed call keeps the interest bit through a window change, and a conflict is counted.
    s_frame_count = 12;
    // Frame 12 is inside the window, so this call arms and stays armed until the exit with the
    // same PC. Entering 0x80050000 meanwhile is the conflict, and the exit at 0x80040000 clears
    // the interest bit.
    ls_func_enter(0x80040000u, &cpu);
    EXPECT_EQ(ls_set_window(0, 0) & LS_BLOCK_INTEREST_BIT, LS_BLOCK_INTEREST_BIT);
    ls_func_enter(0x80050000u, &cpu);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "no shadow recording while a call is armed";
    ls_func_exit(0x80040000u, &cpu, 1);
    EXPECT_EQ(g_psx_debug_block_interest & LS_BLOCK_INTEREST_BIT, 0);
    const std::string k(buf, ls_get_func_json(buf, sizeof buf));
    EXPECT_NE(k.find("\"skipped_conflict\":1,"), std::string::npos) << k;
    EXPECT_NE(k.find("\"skipped_unhandled\":2,"), std::string::npos) << k;

    const std::string d(buf, ls_get_diverge_json(buf, sizeof buf));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(d.rfind("{\"found\":0,\"kind\":\"none\"", 0), 0u) << d;
    EXPECT_NE(d.find("\"window\":[0,0]"), std::string::npos) << d;
    EXPECT_EQ(ls_get_func_json(buf, 16), 15u) << "a short buffer is filled and terminated";
    // TearDown does not reset the function window, so the test does not leave 10 to 20 set for the
    // next one.
    ls_func_set_window(0, 0);
}
