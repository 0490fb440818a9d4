// Interrupt delivery end to end: a hand-written guest handler registered in a small BIOS
// dispatch table is entered through the exception vector, checks what the CPU would show it,
// and leaves with RFE and a jump to EPC.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/bios_dispatch.h"
#include "core/interp/interp.h"
#include "machine/load_delay_slot.h"
#include "machine/interp_evidence.h"
#include "core/interp_iface.h"
#include "machine/dirty_ram.h"
#include "machine/lockstep.h"
#include "machine/bios_registry.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/scheduler.h"
#include "machine/traps.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kResume = 0x80010000u;

struct Seen {
    uint32_t epc, cause, sr, k0, in_exc, depth;
    int32_t phase, interp_active, ls_suppress;
    uint32_t r5;
};
Seen s_seen[4];
int s_runs = 0;
int s_ack = 1;           // the handler acknowledges the interrupts it sees
int s_nest_reenable = 0; // the handler re-enables IEc and checks once more
uint32_t s_nested_decision[2] = {0, 0};
CPUState* s_cpu = nullptr;
uint32_t s_safe_seen = 0xFFFFFFFFu;  // the interpreter's safe resume PC as the handler saw it

void rfe_and_return(CPUState* cpu) {
    const uint32_t sr = cpu->cop0[12];
    cpu->cop0[12] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
    cpu->pc = cpu->cop0[14];  // jr k0 after mfc0 k0, EPC
}

void handler(CPUState* cpu) {
    const int n = s_runs++;
    s_safe_seen = g_dirty_safe_resume_pc;
    if (n < 4) s_seen[n] = {cpu->cop0[14], cpu->cop0[13], cpu->cop0[12], cpu->gpr[26],
                            static_cast<uint32_t>(psx_get_in_exception()),
                            static_cast<uint32_t>(psx_exception_nest_depth()), g_exec_phase, g_dirty_interp_active,
                            g_ls_suppress_record, cpu->gpr[5]};
    cpu->gpr[2] = 0xDEAD0000u + n;  // clobbers v0; the interrupted code must get its own back
    if (s_nest_reenable) {
        cpu->cop0[12] |= 1u;
        const uint32_t epc = cpu->cop0[14];
        psx_check_interrupts_at(cpu, 0x80020000u);
        if (n < 2) s_nested_decision[n] = psx_irq_last_decision();
        cpu->cop0[14] = epc;
        cpu->cop0[12] &= ~1u;
    }
    if (s_ack) i_stat = 0;
    rfe_and_return(cpu);
}

void handler_no_rfe(CPUState* cpu) {
    handler(cpu);
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 3;
    cpu->pc = 0;
}

void bev_handler(CPUState* cpu) {
    ++s_runs;
    s_seen[0].epc = cpu->cop0[14];
    s_seen[0].k0 = cpu->gpr[26];
    i_stat = 0;
    rfe_and_return(cpu);
}

void leave(CPUState* cpu) { cpu->pc = 0; }

const PsxBiosDispatchEntry k_table[] = {
    {0x1FC00180u, 0, bev_handler},
    {0x1FC05000u, 0, handler},
    {0x1FC06000u, 0, handler_no_rfe},
    {0x1FC07000u, 0, leave},
};
PsxBiosDispatchConfig test_config() {
    PsxBiosDispatchConfig c = OpenBIOS_dispatch_config;
    c.table = k_table;
    c.count = sizeof k_table / sizeof k_table[0];
    return c;
}
const PsxBiosDispatchConfig k_config = test_config();
void test_dispatch(CPUState* cpu, uint32_t pc) { psx_bios_dispatch_run(&k_config, cpu, pc, 0); }
void test_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop) { psx_bios_dispatch_run(&k_config, cpu, pc, stop); }
const PsxBiosImage k_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "TESTBIOS", 0};
const PsxBiosBackend k_backend = {&k_image, test_dispatch, test_dispatch_call, nullptr, 0, nullptr, 0, "", "TEST"};

class IrqDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        s_cpu = &cpu;
        psx_next_service_cycle = UINT64_MAX;
        ASSERT_EQ(psx_bios_activate(&k_backend), 1);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        interrupts_init();
        set_vector(0x5000);
        cpu.cop0[12] = 0x401u;  // IEc, IM2
        cpu.gpr[2] = 0x1234u;
        cpu.gpr[26] = 0x5555u;
        s_runs = 0;
        s_ack = 1;
        s_nest_reenable = 0;
    }
    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_active = nullptr;
    }
    // lui k0, 0xBFC0; addiu k0, k0, off
    void set_vector(uint32_t off) {
        psx_write_word(0x80000080u, 0x3C1ABFC0u);
        psx_write_word(0x80000084u, 0x275A0000u | off);
    }
    void raise_enabled(uint32_t line) {
        i_mask |= 1u << line;
        psx_irq_raise(line, 0);
    }
    CPUState cpu;
};

}  // namespace

TEST_F(IrqDelivery, HandlerSeesTheExceptionAndRfeReturnsIntoTheInterruptedCode) {
    raise_enabled(0);
    const uint64_t now = psx_get_cycle_count();
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_EQ(s_runs, 1);
    EXPECT_EQ(s_seen[0].epc, kResume);
    EXPECT_EQ(s_seen[0].cause & 0x7Cu, 0u) << "ExcCode 0: interrupt";
    EXPECT_EQ(s_seen[0].cause & 0x400u, 0x400u) << "IP2 shows the pending line";
    EXPECT_EQ(s_seen[0].sr, 0x404u) << "status stack pushed: IEp = old IEc, IEc = 0";
    EXPECT_EQ(s_seen[0].k0, 0xBFC05000u) << "the vector stub's register holds the handler";
    EXPECT_EQ(s_seen[0].in_exc, 1u);
    EXPECT_EQ(s_seen[0].depth, 1u);
    EXPECT_EQ(cpu.cop0[12], 0x401u) << "RFE popped the stack";
    EXPECT_EQ(cpu.gpr[2], 0x1234u) << "registers handed back";
    EXPECT_EQ(cpu.gpr[26], 0x5555u) << "without a current thread all 32 registers are handed back";
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(psx_exception_nest_depth(), 0);
    EXPECT_EQ(psx_irq_last_decision(), 0x100u);
    EXPECT_EQ(psx_irq_cooldown_until(), now + 128) << "acknowledged: short cooldown";
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u) << "latch put back after the check";
    EXPECT_EQ(g_irq_deliver_count, 1u);
}

TEST_F(IrqDelivery, GatesBeforeDelivery) {
    struct Case {
        const char* what;
        uint32_t sr, cause_sw, mask, raise;
        uint32_t decision;
        int runs;
    } cases[] = {
        {"IM2 clear", 0x001u, 0, 1, 1, 0u, 0},  // fast path too
        {"IEc clear", 0x400u, 0, 1, 1, 0u, 0},  // fast path: no decision is made
        {"software interrupt with its mask", 0x101u, 0x100u, 0, 0, 0x100u, 1},
        {"software interrupt masked", 0x201u, 0x100u, 0, 0, 0u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        interrupts_init();
        s_runs = 0;
        cpu.cop0[12] = c.sr;
        cpu.cop0[13] = c.cause_sw;
        i_mask = c.mask;
        if (c.raise) psx_irq_raise(0, 0);
        psx_check_interrupts_at(&cpu, kResume);
        EXPECT_EQ(s_runs, c.runs);
        if (c.decision) {
            EXPECT_EQ(psx_irq_last_decision(), c.decision);
        }
        cpu.cop0[13] = 0;
    }
}

TEST_F(IrqDelivery, NestsOnceAndRefusesAThirdLevel) {
    raise_enabled(0);
    s_ack = 0;
    s_nest_reenable = 1;
    // Depth 1 re-enables and is interrupted (depth 2); depth 2 re-enables and is refused.
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_EQ(s_runs, 2);
    EXPECT_EQ(s_seen[1].depth, 2u);
    EXPECT_EQ(s_seen[1].epc, 0x80020000u);
    EXPECT_EQ(s_nested_decision[1], 0x201u) << "depth 2 cannot be interrupted";
    EXPECT_EQ(exception_reentry_blocks, 1u);
    EXPECT_EQ(g_nestgate_depth, 1u);
    EXPECT_EQ(psx_exception_nest_depth(), 0);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(IrqDelivery, UnacknowledgedInterruptWaitsOutTheLongCooldown) {
    raise_enabled(0);
    s_ack = 0;
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_EQ(s_runs, 1);
    EXPECT_EQ(psx_irq_cooldown_until(), psx_get_cycle_count() + 8192);
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(s_runs, 1);
    EXPECT_EQ(psx_irq_last_decision(), 0x202u);
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0);

    // A handler that acknowledged the controller line leaves no cooldown.
    interrupts_init();
    s_ack = 1;
    raise_enabled(PSX_IRQ_PAD_CARD);
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(s_runs, 2);
    EXPECT_EQ(psx_irq_cooldown_until(), 0u);
}

TEST_F(IrqDelivery, NoResumePcUsesTheSentinel) {
    set_vector(0x6000);
    psx_write_word(PSX_EXC_SENTINEL_EPC, 0x12345678u);
    raise_enabled(0);
    psx_check_interrupts(&cpu);
    ASSERT_EQ(s_runs, 1);
    EXPECT_EQ(s_seen[0].epc, PSX_EXC_SENTINEL_EPC);
    EXPECT_EQ(psx_read_word(PSX_EXC_SENTINEL_EPC), 0u) << "a NOP is written at the sentinel";
    EXPECT_EQ(cpu.gpr[2], 0x1234u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(IrqDelivery, TopLevelResumeGivesTheCpuPcAsEpc) {
    // Right after a state load the first check can come before any latch: the thread continues
    // at the PC the resume put in the CPU, so that is the EPC (not the sentinel).
    ASSERT_TRUE(psx_scheduler_arm_resume(0xBFC07000u));
    psx_irq_clear_resume_latches();
    cpu.pc = 0x80040000u;
    raise_enabled(0);
    psx_check_interrupts(&cpu);
    ASSERT_EQ(s_runs, 1);
    EXPECT_EQ(s_seen[0].epc, 0x80040000u);
    EXPECT_EQ(cpu.pc, 0x80040000u);
    // Consume the armed resume and the resume state so later checks see none.
    i_mask = 0;
    EXPECT_EQ(psx_scheduler_run(&cpu), 0u);
    psx_scheduler_top_level_resume_clear();
}

TEST_F(IrqDelivery, HandlerRunsInItsOwnPhaseAndWhatItChangesIsPutBack) {
    // The handler is not part of the interpreted run it interrupted, runs in the exception
    // phase, and lockstep records none of its bus traffic; all three come back after it, also
    // when the handler is left by an escape.
    for (int escape : {0, 1}) {
        SCOPED_TRACE(escape);
        s_runs = 0;
        set_vector(escape ? 0x6000 : 0x5000);
        g_exec_phase = 1;
        g_dirty_interp_active = 1;
        const int32_t suppress0 = g_ls_suppress_record;
        raise_enabled(0);
        psx_check_interrupts_at(&cpu, kResume + 8u * static_cast<uint32_t>(escape));
        ASSERT_EQ(s_runs, 1);
        EXPECT_EQ(s_seen[0].phase, 3);
        EXPECT_EQ(s_seen[0].interp_active, 0);
        EXPECT_EQ(s_seen[0].ls_suppress, suppress0 + 1);
        EXPECT_EQ(g_exec_phase, 1);
        EXPECT_EQ(g_dirty_interp_active, 1);
        EXPECT_EQ(g_ls_suppress_record, suppress0) << "balanced over the handler";
        g_exec_phase = 0;
        g_dirty_interp_active = 0;
        psx_irq_delivery_reset(0);
    }
}

TEST_F(IrqDelivery, BevUsesTheRomVectorAndWritesNoRegister) {
    cpu.cop0[12] = 0x400401u;
    raise_enabled(0);
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_EQ(s_runs, 1);
    EXPECT_EQ(s_seen[0].epc, kResume);
    EXPECT_EQ(s_seen[0].k0, 0x5555u);
}

TEST_F(IrqDelivery, DispatchEntryChecksOncePerCycleAndPc) {
    cpu.cop0[12] = 0x401u;
    raise_enabled(0);
    s_ack = 0;
    psx_check_interrupts_dispatch_entry(&cpu, kResume);
    const uint64_t calls = psx_hr_interrupt_at_calls;
    EXPECT_TRUE(psx_interrupts_checked_at_current_cycle(kResume | 0xA0000000u));
    psx_check_interrupts_dispatch_entry(&cpu, kResume);
    EXPECT_EQ(psx_hr_interrupt_at_calls, calls);
    psx_check_interrupts_dispatch_entry(&cpu, kResume + 4);
    EXPECT_EQ(psx_hr_interrupt_at_calls, calls + 1);
}

// An interrupt taken at an interpreter check: its safe resume PC is the EPC, it is cleared while
// the handler runs and put back afterwards, and its pending load lands before the handler runs.
TEST_F(IrqDelivery, InterpreterResumePcIsTheEpcAndItsPendingLoadLands) {
    dirty_ram_ld_delay_stage(cpu.gpr, 5, 0x77u, 0x80030004u);
    PsxLoadDelaySlot slot{};
    dirty_ram_ld_delay_save(&slot);
    ASSERT_EQ(slot.armed, 1u);
    raise_enabled(0);
    g_dirty_safe_resume_pc = 0x80030004u;
    g_cosim_dirty_pump_site = 1;
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_EQ(s_runs, 1);
    EXPECT_EQ(s_seen[0].epc, 0x80030004u) << "the safe resume PC wins over the compiled latch";
    EXPECT_EQ(s_safe_seen, 0u) << "cleared for the handler's run";
    EXPECT_EQ(g_dirty_safe_resume_pc, 0x80030004u) << "put back after it";
    dirty_ram_ld_delay_save(&slot);
    EXPECT_EQ(slot.armed, 0u) << "landed before the handler ran";
    EXPECT_EQ(cpu.gpr[5], 0x77u);
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = 0;
    dirty_ram_ld_delay_discard();
}

// An interrupt that becomes deliverable at a taken branch whose delay slot loads: the check at the
// branch takes it before the target's instruction (the load's own delay slot) runs, the load
// completes before the exception entry, and after the return that instruction reads the loaded
// value (no old value put back for it a second time).
TEST_F(IrqDelivery, InterruptAtTheTargetOfABranchWhoseSlotLoadsSeesTheLoadDone) {
    constexpr uint32_t kCode = 0x80100000u;
    const uint32_t words[] = {
        0xAD490000u,  // sw r9, 0(r10): I_MASK enables the pending line
        0x10000002u,  // beq r0, r0, +2
        0x8D050000u,  // lw r5, 0(r8) (the branch's delay slot)
        0x24060063u,  // addiu r6, r0, 99 (skipped)
        0x00A03021u,  // addu r6, r5, r0 (the target: the load's delay slot)
        0x00000000u,  // the stop address
    };
    for (uint32_t i = 0; i < 6; ++i) psx_write_word(kCode + 4u * i, words[i]);
    dirty_ram_mark_executable_range(kCode & 0x1FFFFFFFu, sizeof words);
    psx_write_word(0x80000200u, 0x77u);
    dirty_ram_ld_delay_discard();
    cpu.gpr[5] = 5;
    cpu.gpr[8] = 0x80000200u;
    cpu.gpr[9] = 1;
    cpu.gpr[10] = 0x1F801074u;
    i_mask = 0;
    psx_irq_raise(0, 0);
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kCode + 20u), 1);
    ASSERT_EQ(s_runs, 1) << "taken at the branch";
    EXPECT_EQ(s_seen[0].epc, kCode + 16u) << "the target is the interrupted instruction";
    EXPECT_EQ(s_seen[0].r5, 0x77u) << "the load completed before the exception entry";
    EXPECT_EQ(cpu.gpr[6], 0x77u) << "the target ran after the return on the loaded value";
    EXPECT_EQ(cpu.gpr[5], 0x77u);
    PsxLoadDelaySlot slot{};
    dirty_ram_ld_delay_save(&slot);
    EXPECT_EQ(slot.armed, 0u);
    dirty_ram_ld_delay_discard();
}
