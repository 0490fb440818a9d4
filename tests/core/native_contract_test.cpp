// The translated-function contract, exercised with small hand-written functions in the form
// the translator emits (resume keys, per-block charges, block-end flush, exit bookkeeping).
#include <gtest/gtest.h>

#include <cstring>

#include "core/native_inline.h"
#include "machine/cycle_scale.h"
#include "support/machine_fixture.h"

namespace {

// A game function at 0x80010000: block A (3 instructions, one load: charged 5) calls
// 0x80020000 with return address 0x8001000C; block B (2 instructions: charged 2) returns.
void func_80010000(CPUState* cpu) {
    const uint32_t resume = cpu->pc;
    // The depth goes up before the resume test because both ways out end in psx_cyc_bb_defer_end,
    // so each call must raise it exactly once whichever block it starts in.
    ++g_psx_cyc_bb_defer;
    if (resume != 0) {
        // The key is consumed here. One that matches no resume point falls out of this branch and
        // runs block A from the top, as a pc of 0 does.
        cpu->pc = 0;
        if (resume == 0x8001000Cu) goto block_b;
    }
    // Only the path through block A records the entry; the jump to block_b skips this line, so a
    // return from the callee leaves the callee's own record in place.
    g_psx_last_fn_entry = 0x80010000u;
    psx_cpu_charge(5);
    // The value has to outlive this C call, since block B runs in a later one. It stays in the
    // guest register record, not in a local.
    cpu->gpr[8] = psx_native_span_word(cpu, 0x80000100u);
    cpu->gpr[31] = 0x8001000Cu;
    psx_cyc_batch_flush();
    cpu->pc = 0x80020000u;
    psx_cyc_bb_defer_end();
    return;
block_b:
    psx_cpu_charge(2);
    cpu->gpr[2] = cpu->gpr[8] + 1;
    psx_cyc_batch_flush();
    cpu->pc = cpu->gpr[31];
    psx_cyc_bb_defer_end();
}

// One block that falls through into the next function.
void func_80030004(CPUState* cpu) {
    g_psx_last_fn_entry = 0x80030004u;
    ++g_psx_cyc_bb_defer;
    psx_cpu_charge(1);
    cpu->pc = 0x80040000u;
    psx_cyc_bb_defer_end();
}
void func_80030000(CPUState* cpu) {
    g_psx_last_fn_entry = 0x80030000u;
    // Called at depth 0, this makes 1, the inner function makes 2 and its end returns to 1, so
    // only the end below reaches 0, where an open batch is flushed.
    ++g_psx_cyc_bb_defer;
    psx_cpu_charge(1);
    func_80030004(cpu);  // fall-through: no flush, no interrupt check
    psx_cyc_bb_defer_end();
}

// An alias entry hands over to its shared body without touching the defer depth.
void psx_alias_body_80050000(CPUState* cpu, uint32_t entry) {
    // The entry address selects the block. With another value the body returns with pc and the
    // cycle count untouched.
    if (entry == 0x80050010u) {
        psx_cpu_charge(4);
        cpu->pc = cpu->gpr[31];
    }
}
void func_80050010(CPUState* cpu) {
    // The wrapper records the alias address itself, because the shared body is not told to and
    // receives the entry only as an argument.
    g_psx_last_fn_entry = 0x80050010u;
    psx_alias_body_80050000(cpu, 0x80050010u);
}

class Contract : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_guest_cycle_scale_reset();
        // With the next service point out of reach, the tests can compare cycle counts exactly
        // with what they charged.
        psx_next_service_cycle = UINT64_MAX;
        g_psx_cyc_bb_defer = 0;
        g_psx_last_fn_entry = 0;
    }
    CPUState cpu;
};

TEST_F(Contract, EntryAndResumeKeys) {
    psx_write_word(0x80000100, 41);
    func_80010000(&cpu);
    EXPECT_EQ(cpu.pc, 0x80020000u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x80010000u);
    EXPECT_EQ(psx_cycle_count, 5u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);

    g_psx_last_fn_entry = 0x80020000u;  // the callee ran
    cpu.pc = 0x8001000Cu;                // the dispatcher resumes at the return address
    func_80010000(&cpu);
    EXPECT_EQ(g_psx_last_fn_entry, 0x80020000u) << "a resume is not an entry";
    EXPECT_EQ(cpu.gpr[2], 42u);
    // Register 31 still holds the address block A put there for its call, and no caller's value
    // was reloaded, so block B's return leads back to its own key.
    EXPECT_EQ(cpu.pc, 0x8001000Cu);
    EXPECT_EQ(psx_cycle_count, 7u);

    cpu.pc = 0x80010004u;  // not a resume key: starts from the entry
    func_80010000(&cpu);
    EXPECT_EQ(g_psx_last_fn_entry, 0x80010000u);
    EXPECT_EQ(cpu.pc, 0x80020000u);
}

TEST_F(Contract, ChargeScalesWithTheCarriedFraction) {
    // A divisor of 2 is held as the 16.16 reciprocal 0x8000. Charging 10 gives 10 * 0x8000 =
    // 0x50000, which is 5 whole cycles and no fraction. Charging 1 gives only the fraction 0x8000,
    // and the next 1 carries it over into cycle 6.
    psx_guest_cycle_scale_set(2);
    ASSERT_EQ(g_psx_gcs_recip_q16, 0x8000u);
    psx_cpu_charge(10);
    EXPECT_EQ(psx_cycle_count, 5u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
    psx_cpu_charge(1);
    EXPECT_EQ(psx_cycle_count, 5u);
    psx_cpu_charge(1);
    EXPECT_EQ(psx_cycle_count, 6u);
    psx_guest_cycle_scale_reset();
}

// The charge takes the open batch with it, 40 + 7 = 47, and leaves both the batch and its limit at
// 0.
TEST_F(Contract, BlockChargeCommitsAnOpenBatch) {
    g_psx_cyc_batch = 40;
    g_psx_cyc_batch_limit = 64;
    psx_cpu_charge(7);
    EXPECT_EQ(psx_cycle_count, 47u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
}

TEST_F(Contract, FallThroughFlushesOnlyAtTheOuterExit) {
    g_psx_cyc_batch = 9;  // an interpreter-style batch left open
    int32_t depth_seen = -1;
    // Observe the inner exit: after func_80030004 returns the depth must be 1 and the batch
    // (folded into the charges) unflushed work must not have been committed by a flush.
    ++g_psx_cyc_bb_defer;  // stand-in for the outer function's entry
    func_80030004(&cpu);
    depth_seen = g_psx_cyc_bb_defer;
    --g_psx_cyc_bb_defer;
    EXPECT_EQ(depth_seen, 1) << "the inner exit lowers the depth from 2 to 1";

    g_psx_cyc_bb_defer = 0;
    func_80030000(&cpu);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(cpu.pc, 0x80040000u);
}

TEST_F(Contract, DeferEndFlushesAtDepthZeroAndIgnoresNegative) {
    g_psx_cyc_bb_defer = 2;
    g_psx_cyc_batch = 30;
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_batch, 30u) << "no flush while still nested";
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 30u);
    // A depth already below zero is neither lowered further nor taken as the outermost exit, so
    // the 5 batched cycles stay where they are.
    g_psx_cyc_bb_defer = -1;
    g_psx_cyc_batch = 5;
    psx_cyc_bb_defer_end();
    EXPECT_EQ(g_psx_cyc_bb_defer, -1);
    EXPECT_EQ(g_psx_cyc_batch, 5u);
    // The batch is a global that the check above leaves at 5, and SetUp does not assign it, so it
    // is emptied by hand.
    g_psx_cyc_batch = 0;
    g_psx_cyc_bb_defer = 0;
}

// Both sources are committed in one flush, 12 from the accumulator and 3 from the batch. The
// accumulator is zeroed but stays registered.
TEST_F(Contract, FlushDrainsTheLocalAccumulatorWithoutReentry) {
    uint32_t acc = 12;
    g_psx_cyc_local_acc = &acc;
    g_psx_cyc_batch = 3;
    psx_cyc_batch_flush();
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);
    EXPECT_EQ(psx_cycle_count, 15u);
    // The global points at a local of this test and must be cleared before that local goes out of
    // scope.
    g_psx_cyc_local_acc = nullptr;
}

TEST_F(Contract, AliasEntryLeavesTheDeferDepth) {
    cpu.gpr[31] = 0x80060000u;
    g_psx_cyc_bb_defer = 0;
    func_80050010(&cpu);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(cpu.pc, 0x80060000u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x80050010u);
}

TEST(CpuRecord, StartUpValues) {
    CPUState cpu;
    // The fill pattern makes a field that the initialiser skips show up as 0xAB bytes instead of
    // passing as a lucky zero.
    std::memset(&cpu, 0xAB, sizeof cpu);
    psx_cpu_state_init(&cpu);
    EXPECT_EQ(cpu.ld_target, PSX_LD_NONE);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.read_word, &psx_read_word);
    EXPECT_EQ(cpu.write_byte, &psx_write_byte);
    EXPECT_EQ(cpu.muldiv_ready, 0u);
}

// ---- memory routines ----

uint64_t stat(int i) { return g_psx_direct_memory_stats[i]; }

// These match the record's store handler signatures and discard the value, so memory that stays
// unchanged shows the store went through the pointer.
void drop_word(uint32_t, uint32_t) {}
void drop_half(uint32_t, uint16_t) {}
void drop_byte(uint32_t, uint8_t) {}

TEST_F(Contract, LoadPathsAndTheirCounters) {
    psx_write_word(0x801FFFFC, 0x44332211);
    // The counters run on across tests, so the checks compare with values taken here.
    const uint64_t inline0 = stat(PSX_DMS_LOAD_INLINE_RAM), helper_ram = stat(PSX_DMS_LOAD_HELPER_RAM);
    EXPECT_EQ(psx_native_span_word(&cpu, 0x801FFFFC), 0x44332211u);
    EXPECT_EQ(stat(PSX_DMS_LOAD_INLINE_RAM), inline0 + 1);
    // The word at 0x801FFFFC is the last one in the 2 MB of RAM. One byte further on, the load
    // gets 22, 33 and 44 from RAM, and its top byte, beyond the end, reads 0.
    EXPECT_EQ(psx_native_span_word(&cpu, 0x801FFFFD), 0x00443322u) << "past mask - 3: through the handler";
    EXPECT_EQ(stat(PSX_DMS_LOAD_HELPER_RAM), helper_ram + 1);
    EXPECT_EQ(psx_native_span_byte(&cpu, 0x801FFFFF), 0x44u);
    EXPECT_EQ(stat(PSX_DMS_LOAD_INLINE_RAM), inline0 + 2) << "bytes have no bound test";

    const uint64_t scratch = stat(PSX_DMS_LOAD_HELPER_SCRATCH), other = stat(PSX_DMS_LOAD_HELPER_OTHER);
    psx_native_span_word(&cpu, 0x1F800010);
    psx_native_span_word(&cpu, 0xFFFE0130);
    EXPECT_EQ(stat(PSX_DMS_LOAD_HELPER_SCRATCH), scratch + 1);
    EXPECT_EQ(stat(PSX_DMS_LOAD_HELPER_OTHER), other + 1);

    // An armed read watch sends even an aligned RAM load to the helper, hence the second helper
    // count. The record still has its default word reader, so the callback counter does not move.
    g_ram_read_watch_active = 1;
    const uint64_t nondefault = psx_hr_bus_callbacks[2];
    psx_native_span_word(&cpu, 0x80000000);
    g_ram_read_watch_active = 0;
    EXPECT_EQ(stat(PSX_DMS_LOAD_HELPER_RAM), helper_ram + 2);
    EXPECT_EQ(psx_hr_bus_callbacks[2], nondefault);

    // These are compared with 0 and not with a starting value, so they hold only if nothing
    // earlier in the process raised them.
    EXPECT_EQ(stat(PSX_DMS_LOAD_INLINE_SCRATCH), 0u);
    EXPECT_EQ(stat(PSX_DMS_STORE_INLINE_RAM), 0u);
    EXPECT_EQ(stat(PSX_DMS_STORE_INLINE_SCRATCH), 0u);
}

TEST_F(Contract, StoresAlwaysGoThroughTheRecordsHandler) {
    // Only the copy gets the discarding handlers; the fixture's own record keeps the defaults for
    // the last store below.
    CPUState copy = cpu;
    copy.write_word = drop_word;
    copy.write_half = drop_half;
    copy.write_byte = drop_byte;
    const uint64_t ram_stores = stat(PSX_DMS_STORE_HELPER_RAM);
    const uint64_t w = psx_hr_bus_callbacks[5], h = psx_hr_bus_callbacks[4], b = psx_hr_bus_callbacks[3];
    psx_native_store_word(&copy, 0x80000200, 1);
    psx_native_store_half(&copy, 0x80000200, 1);
    psx_native_store_byte(&copy, 0x80000200, 1);
    EXPECT_EQ(psx_read_word(0x80000200), 0u);
    // The count goes by address, so a store that its handler throws away is still counted as a RAM
    // store.
    EXPECT_EQ(stat(PSX_DMS_STORE_HELPER_RAM), ram_stores + 3);
    EXPECT_EQ(psx_hr_bus_callbacks[5], w + 1);
    EXPECT_EQ(psx_hr_bus_callbacks[4], h + 1);
    EXPECT_EQ(psx_hr_bus_callbacks[3], b + 1);

    psx_native_store_word(&cpu, 0x80000200, 0x01020304);
    EXPECT_EQ(psx_read_word(0x80000200), 0x01020304u);
}

TEST_F(Contract, UnalignedMerges) {
    struct Case {
        uint32_t offset, old, lwl, lwr;
    };
    // At offset 1, LWL puts memory bytes 1 and 0 (CC DD) in the register's top half and keeps
    // 3344, while LWR puts bytes 3 to 1 (AA BB CC) in the low end and keeps 11. LWL at 3 and LWR
    // at 0 replace the whole register.
    const Case loads[] = {
        {0, 0x11223344u, 0xDD223344u, 0xAABBCCDDu},
        {1, 0x11223344u, 0xCCDD3344u, 0x11AABBCCu},
        {2, 0x11223344u, 0xBBCCDD44u, 0x1122AABBu},
        {3, 0x11223344u, 0xAABBCCDDu, 0x112233AAu},
    };
    psx_write_word(0x80000300, 0xAABBCCDD);
    for (const Case& c : loads) {
        EXPECT_EQ(psx_lwl(&cpu, 0x80000300 + c.offset, c.old), c.lwl) << c.offset;
        EXPECT_EQ(psx_lwr(&cpu, 0x80000300 + c.offset, c.old), c.lwr) << c.offset;
    }

    struct StoreCase {
        uint32_t offset, swl, swr;
    };
    // At offset 1, SWL writes the register's top half 1122 over bytes 1 and 0, and SWR writes its
    // low three bytes 223344 over bytes 3 to 1.
    const StoreCase stores[] = {
        {0, 0xAABBCC11u, 0x11223344u},
        {1, 0xAABB1122u, 0x223344DDu},
        {2, 0xAA112233u, 0x3344CCDDu},
        {3, 0x11223344u, 0x44BBCCDDu},
    };
    for (const StoreCase& c : stores) {
        psx_write_word(0x80000300, 0xAABBCCDD);
        psx_swl(&cpu, 0x80000300 + c.offset, 0x11223344);
        EXPECT_EQ(psx_read_word(0x80000300), c.swl) << "swl " << c.offset;
        // The word is restored between the two stores because each expectation assumes the
        // untouched bytes of 0xAABBCCDD.
        psx_write_word(0x80000300, 0xAABBCCDD);
        psx_swr(&cpu, 0x80000300 + c.offset, 0x11223344);
        EXPECT_EQ(psx_read_word(0x80000300), c.swr) << "swr " << c.offset;
    }

    // SWL at a+3 with SWR at a writes a whole unaligned word.
    psx_write_word(0x80000400, 0);
    psx_write_word(0x80000404, 0);
    // The address 0x80000405 is offset 1 of the second word, so CAFE lands in its low half. The
    // SWR at offset 2 of the first word then puts BABE in that word's high half.
    psx_swl(&cpu, 0x80000402 + 3, 0xCAFEBABE);
    psx_swr(&cpu, 0x80000402, 0xCAFEBABE);
    EXPECT_EQ(psx_read_word(0x80000402), 0xCAFEBABEu);
}

}  // namespace
