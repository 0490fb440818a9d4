// Interrupt diagnostics: the interrupt-context ring, per-source accounting, the vblank log line,
// the freeze getter, and whether a snapshot may be taken at a given resume context.
#include <gtest/gtest.h>

#include <string>

#include "core/bios_dispatch.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"
#include "machine/call_units.h"

namespace {

// Shared setup for tests that change process-wide interrupt state. Whatever a test replaces or
// sets by hand must be put back here, or it leaks into the tests that run after it.
class InterruptDiag : public ::testing::Test {
protected:
    void SetUp() override {
        // The delivery and interpreter modules register these at start-up; tests that replace
        // them put the real ones back for the tests after them.
        delivery_ = *psx_irq_delivery_hooks();
        resume_context_ = *psx_irq_resume_context_hooks();
        psx_cycles_reset_for_boot();
        interrupts_init();
    }
    // The depths are plain globals that the snapshot test sets directly, so they are zeroed here
    // even when an assertion failed midway.
    void TearDown() override {
        psx_irq_set_delivery_hooks(&delivery_);
        psx_irq_set_resume_context_hooks(&resume_context_);
        psx_snapshot_host_call_reset();
        g_call_unit_depth = 0;
        g_psx_dispatch_depth = 0;
        interrupts_init();
        psx_cycles_reset_for_boot();
    }
    PsxIrqDeliveryHooks delivery_{};
    PsxIrqResumeContextHooks resume_context_{};
};

TEST_F(InterruptDiag, RingEntriesCarryTheirSequenceAndWrap) {
    psx_cycle_count = 777;
    i_stat = 0x5;
    i_mask = 0x4;
    PsxIrqCtxEntry* e = psx_irqctx_begin();
    EXPECT_EQ(e->seq, 0u);
    EXPECT_EQ(e->cycle, 777u);
    EXPECT_EQ(e->i_stat, 0x5u);
    EXPECT_EQ(e->i_mask, 0x4u);
    // The flag follows the enabled lines: 0x5 & 0x4 leaves 0x4, and bit 0, vblank, is gone even
    // though I_STAT still shows it.
    EXPECT_EQ(e->vblank, 0) << "vblank pending but masked";
    EXPECT_EQ(psx_irqctx_latest(), e);

    // A marker in slot 0, so that the wrap below can show the slot being cleared and not just
    // renumbered.
    e->exit_pc = 0xDEADBEEF;
    // Entry 0 already exists, so these calls take sequences 1 to PSX_IRQCTX_RING_SIZE. The last
    // one comes back round to slot 0, which then holds a sequence equal to the ring size.
    for (uint32_t i = 1; i <= PSX_IRQCTX_RING_SIZE; ++i) psx_irqctx_begin();
    EXPECT_EQ(g_irqctx_seq, PSX_IRQCTX_RING_SIZE + 1);
    EXPECT_EQ(g_irqctx_ring[0].seq, PSX_IRQCTX_RING_SIZE);
    EXPECT_EQ(g_irqctx_ring[0].exit_pc, 0u) << "a reused slot starts zeroed";
    EXPECT_EQ(psx_irqctx_latest()->seq, PSX_IRQCTX_RING_SIZE);
}

TEST_F(InterruptDiag, ExitsAreCountedPerPendingSource) {
    // An exit with several sources charges its full cycles to each of them: source 2 ends at 100 +
    // 10 = 110, while the total counts this exit once, 100 + 7 + 10 = 117. The per-source figures
    // therefore may add up to more than the total.
    psx_irq_diag_note_exit(0x5, 100);  // vblank and CD-ROM
    // With no pending bit there is no source to charge, so the exit goes to slot 11.
    psx_irq_diag_note_exit(0x0, 7);    // software interrupt
    psx_irq_diag_note_exit(0x4, 10);
    EXPECT_EQ(g_exc_src_deliveries[0], 1u);
    EXPECT_EQ(g_exc_src_cycles[0], 100u);
    EXPECT_EQ(g_exc_src_deliveries[2], 2u);
    EXPECT_EQ(g_exc_src_cycles[2], 110u);
    EXPECT_EQ(g_exc_src_deliveries[11], 1u);
    EXPECT_EQ(g_exc_src_cycles[11], 7u);
    EXPECT_EQ(g_exc_src_deliveries[1], 0u);
    EXPECT_EQ(g_exc_exits_total, 3u);
    EXPECT_EQ(g_exc_cycles_total, 117u);

    interrupts_init();
    EXPECT_EQ(g_exc_src_deliveries[2], 0u) << "power-on clears the counters";
    EXPECT_EQ(g_irqctx_seq, 0u);
}

TEST_F(InterruptDiag, VblankLogPrintsTheNewestVblankEntryOnly) {
    i_stat = 0x4;
    i_mask = 0x5;
    psx_irqctx_begin();
    testing::internal::CaptureStderr();
    interrupts_log_last_vblank_irqctx("t");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no vblank entry: nothing";

    // With I_MASK still 0x5 this entry has vblank pending and enabled. It is the second one begun,
    // hence seq=1 in the expected line.
    i_stat = 0x1;
    psx_cycle_count = 4242;
    PsxIrqCtxEntry* e = psx_irqctx_begin();
    e->handed_back = 1;
    e->same_thread = 1;
    e->reason = 2;
    e->exit_pc = 0x80010000u;
    e->epc = 0x80048000u;
    e->v0_exit = 1;
    e->v0_entry = 2;
    e->v1_exit = 3;
    e->v1_entry = 4;
    // This makes the latest entry one without vblank, so the log has to look back past it to
    // sequence 1.
    i_stat = 0x4;
    psx_irqctx_begin();  // newer, without vblank

    testing::internal::CaptureStderr();
    // A null tag is printed as "?".
    interrupts_log_last_vblank_irqctx(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvantix: rb irqctx ? vb seq=1 cyc=4242 restored=1 same_thr=1 reason=2 exit_pc=80010000 "
              "epc=80048000 v0_exit=00000001 v0_saved=00000002 v1_exit=00000003 v1_saved=00000004\n");
}

// At namespace scope because the hooks are captureless lambdas, which cannot read a test's local
// variables.
uint64_t g_cooldown = 0;

TEST_F(InterruptDiag, FreezeDiagReportsCooldownLeftAndTolerateNulls) {
    PsxIrqDeliveryHooks h = {};
    h.cooldown_until = [] { return g_cooldown; };
    h.last_check_cycle = [] { return uint64_t{31337}; };
    EXPECT_EQ(psx_last_irq_check_cycle(), ~0ull) << "no delivery: no check yet";
    psx_irq_set_delivery_hooks(&h);
    EXPECT_EQ(psx_last_irq_check_cycle(), 31337u);

    psx_cycle_count = 1000;
    total_checks = 5;
    dispatch_count = 3;
    exception_entries_total = 8;
    exception_reentry_blocks = 2;
    struct Case {
        uint64_t until;
        uint32_t left;
    };
    // With the clock at 1000, 1500 leaves 500, and a cooldown ending now or in the past leaves 0
    // instead of wrapping. The last case is 2^32 cycles away, which truncation to 32 bits would
    // turn into 0; it has to saturate.
    const Case cases[] = {{1500, 500}, {1000, 0}, {10, 0}, {1000 + 0x100000000ull, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        g_cooldown = c.until;
        uint64_t checks = 0, entries = 0, blocks = 0;
        // Nonzero starting values show that the getter really writes its zeros.
        int32_t disp = 0, in_exc = 7;
        uint32_t left = 123;
        psx_get_freeze_diag(&checks, &disp, &in_exc, &left, &entries, &blocks);
        EXPECT_EQ(left, c.left) << c.until;
        EXPECT_EQ(checks, 5u);
        EXPECT_EQ(disp, 3);
        EXPECT_EQ(in_exc, 0);
        EXPECT_EQ(entries, 8u);
        EXPECT_EQ(blocks, 2u);
    }
    // Each output is optional; these calls pass if they return.
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    psx_interrupt_delivery_diag(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    psx_interrupt_check_path_diag(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    s_fast_maintenance = 4;
    interrupts_resync_after_restore();
    EXPECT_EQ(psx_interrupt_total_checks(), 0u);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 0u);
}

// Two begins and three ends: the unmatched end must leave 0, not -1, or the next begin would count
// back to 0 and hide a call in progress.
TEST_F(InterruptDiag, HostCallDepthNeverGoesNegative) {
    psx_snapshot_host_call_begin();
    psx_snapshot_host_call_begin();
    psx_snapshot_host_call_end();
    psx_snapshot_host_call_end();
    psx_snapshot_host_call_end();
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0);
    psx_snapshot_host_call_restore(3);
    EXPECT_EQ(psx_snapshot_host_call_depth(), 3);
    psx_snapshot_host_call_reset();
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0);
}

uint32_t g_safe_pc = 0;
int32_t g_site = 0;

TEST_F(InterruptDiag, SnapshotSafetyFollowsTheResumeContext) {
    PsxIrqResumeContextHooks h = {};
    h.safe_resume_pc = [] { return g_safe_pc; };
    h.pump_site = [] { return g_site; };
    psx_irq_set_resume_context_hooks(&h);

    struct Case {
        const char* what;
        int32_t site;
        uint32_t safe_pc;
        uint32_t pc;
        int32_t dispatch_depth;
        int32_t host_calls;
        int32_t call_units;
        int safe;
    };
    // Site 0 overrides dispatch depth and call units but not a host call. At the accepted nonzero
    // sites the pc must match the safe pc once segment bits are ignored, so 0x00010000 matches
    // 0x80010000. Equality alone is not enough: 0 and the unaligned 0x80010002 are refused even
    // when both sides agree, and so is a dispatch depth of 2.
    const Case cases[] = {
        {"site 0 is safe even nested", 0, 0, 0, 3, 0, 2, 1},
        {"host call in progress", 0, 0, 0x80010000u, 1, 1, 0, 0},
        {"matching pc across segments", 1, 0x80010000u, 0x00010000u, 1, 0, 0, 1},
        {"site 6", 6, 0x80010000u, 0x80010000u, 0, 0, 0, 1},
        {"site 5 never", 5, 0x80010000u, 0x80010000u, 1, 0, 0, 0},
        {"unknown site", 7, 0x80010000u, 0x80010000u, 1, 0, 0, 0},
        {"other pc", 2, 0x80010000u, 0x80010004u, 1, 0, 0, 0},
        {"no safe pc", 3, 0, 0x80010000u, 1, 0, 0, 0},
        {"pc 0", 3, 0, 0, 1, 0, 0, 0},
        {"unaligned", 4, 0x80010002u, 0x80010002u, 1, 0, 0, 0},
        {"nested dispatch", 1, 0x80010000u, 0x80010000u, 2, 0, 0, 0},
        {"overlay call units", 1, 0x80010000u, 0x80010000u, 1, 0, 1, 0},
    };
    // Each pass sets all the inputs, so no row depends on the one before it.
    for (const Case& c : cases) {
        g_site = c.site;
        g_safe_pc = c.safe_pc;
        g_psx_dispatch_depth = c.dispatch_depth;
        psx_snapshot_host_call_restore(c.host_calls);
        g_call_unit_depth = c.call_units;
        EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(c.pc), c.safe) << c.what;
    }

    // The variants without an argument take the pc from the safe_resume_pc hook, so it matches
    // itself.
    g_site = 1;
    g_safe_pc = 0x80020000u;
    g_psx_dispatch_depth = 1;
    psx_snapshot_host_call_reset();
    g_call_unit_depth = 0;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 1);
    EXPECT_EQ(psx_irq_resume_context_snapshot_site(), 1);
    EXPECT_EQ(psx_irq_resume_context_snapshot_pc(), 0x80020000u);

    // The globals still say site 1 and pc 0x80020000, which would refuse this pc; the answer 1
    // comes from having no hooks.
    psx_irq_set_resume_context_hooks(nullptr);
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010000u), 1) << "no pump running: safe";
}

}  // namespace
