// The interrupt check's paths at an interpreted taken branch: which path each delivery state
// takes, told by the counters each path keeps, the cycles it commits and what the branch
// boundary answers. The quiet path is made inline at the branch; every rare state must still
// reach the general path, and the quiet one must count exactly as the general path would.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "machine/cpu_state.h"
#include "core/interp/interp.h"
#include "machine/slow_features.h"
#include "machine/idle_skip.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/irq_rare.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "machine/traps_quiet.h"
#include "machine/host_polls.h"
#include "support/machine_fixture.h"

namespace {

struct Counts {
    uint64_t entry = 0, fast_sr = 0, fast_none = 0, checks = 0, eval = 0;
    uint32_t maintenance = 0;
    uint64_t cycle = 0;
    static Counts now() {
        Counts c;
        uint64_t delivered = 0;
        psx_interrupt_check_path_diag(&c.entry, &c.fast_sr, &c.fast_none, &c.checks, &c.eval, &delivered);
        c.maintenance = psx_interrupt_fast_maintenance();
        c.cycle = psx_cycle_count;
        return c;
    }
    Counts minus(const Counts& o) const {
        return Counts{entry - o.entry, fast_sr - o.fast_sr, fast_none - o.fast_none, checks - o.checks,
                      eval - o.eval,   maintenance - o.maintenance, cycle - o.cycle};
    }
    std::string str() const {
        return "entry " + std::to_string(entry) + " fast_sr " + std::to_string(fast_sr) + " fast_none " +
               std::to_string(fast_none) + " checks " + std::to_string(checks) + " eval " + std::to_string(eval) +
               " maintenance " + std::to_string(maintenance) + " committed " + std::to_string(cycle);
    }
};

struct Case {
    const char* name;
    std::function<void(CPUState&)> arm;
    Counts expect;   // deltas
    int boundary;    // what the branch boundary answers
};

constexpr uint32_t kPc = 0x80012340u;

class InterruptCheckPaths : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cycles_reset_for_boot();
        interrupts_init();
        psx_cpu_state_init(&cpu);
        idle0 = g_idle_skip_enabled;
        psx_idle_skip_set_enabled(0);  // read as off: unread, the word alone keeps every check off the quiet path
    }
    void TearDown() override {
        g_psx_guest_time_frozen = 0;
        psx_slow_features_refresh();
        g_psx_savestate_pending = 0;
        g_psx_cyc_local_acc = nullptr;
        psx_idle_skip_set_enabled(idle0);
        g_psx_irq_in_exception = 0;
        psx_defer_switch_pending = 0;
        psx_irq_rare_refresh();
        i_stat = i_mask = 0;
        interrupts_init();
        psx_cycles_reset_for_boot();
    }
    CPUState cpu{};
    int32_t idle0 = 0;
};

const Case kCases[] = {
    {"quiet", [](CPUState&) {}, {1, 0, 1, 0, 0, 1, 0}, 0},
    {"pending but masked by SR", [](CPUState&) { i_stat = i_mask = 1; }, {1, 1, 0, 0, 0, 1, 0}, 0},
    {"software interrupt with IEc off",
     [](CPUState& c) {
         c.cop0[12] = 0x100;
         c.cop0[13] = 0x100;
     },
     {1, 0, 0, 1, 1, 0, 0}, 0},
    // With no thread to switch from, the general path drops the switch, so the branch goes on.
    {"deferred switch", [](CPUState&) { psx_defer_switch_pending = 1; }, {1, 0, 0, 1, 1, 0, 0}, 0},
    {"in a handler with IEc off", [](CPUState&) { g_psx_irq_in_exception = 1; }, {1, 0, 0, 0, 0, 0, 0}, 0},
    {"savestate pending", [](CPUState&) { g_psx_savestate_pending = 1; }, {1, 0, 1, 0, 0, 1, 0}, 0},
    {"idle skip on", [](CPUState&) { psx_idle_skip_set_enabled(1); }, {1, 0, 1, 0, 0, 1, 0}, 0},
    {"guest time frozen", [](CPUState&) {
         g_psx_guest_time_frozen = 1;
         psx_slow_features_refresh();
     }, {0, 0, 0, 0, 0, 0, 0}, 0},
    {"cycles batched", [](CPUState&) { g_psx_cyc_batch = 7; }, {1, 0, 1, 0, 0, 1, 7}, 0},
    {"maintenance boundary", [](CPUState&) { s_fast_maintenance = 0x3FFFu; }, {1, 0, 1, 0, 0, 1, 0}, 0},
    {"already checked here at this cycle",
     [](CPUState&) {
         g_psx_irq_last_check_pc = kPc;
         g_psx_irq_last_check_cycle = psx_get_cycle_count();
     },
     {0, 0, 0, 0, 0, 0, 0}, 0},
    {"already checked at this cycle through another segment",
     [](CPUState&) {
         g_psx_irq_last_check_pc = kPc ^ 0x20000000u;
         g_psx_irq_last_check_cycle = psx_get_cycle_count();
     },
     {0, 0, 0, 0, 0, 0, 0}, 0},
    {"checked at this cycle elsewhere",
     [](CPUState&) {
         g_psx_irq_last_check_pc = kPc + 4;
         g_psx_irq_last_check_cycle = psx_get_cycle_count();
     },
     {1, 0, 1, 0, 0, 1, 0}, 0},
    {"already checked here, with cycles in the local accumulator",
     [](CPUState&) {
         static uint32_t acc;
         acc = 5;
         g_psx_cyc_local_acc = &acc;
         g_psx_irq_last_check_pc = kPc;
         g_psx_irq_last_check_cycle = psx_get_cycle_count();
     },
     {0, 0, 0, 0, 0, 0, 0}, 0},
    {"checked here at an earlier cycle",
     [](CPUState&) {
         g_psx_irq_last_check_pc = kPc;
         g_psx_irq_last_check_cycle = psx_get_cycle_count();
         g_psx_cyc_batch = 3;
     },
     {1, 0, 1, 0, 0, 1, 3}, 0},
};

TEST_F(InterruptCheckPaths, EachStateTakesItsPathAtTheBranchBoundary) {
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        g_dirty_safe_resume_pc = 0x80001110u;
        g_cosim_dirty_pump_site = 6;
        cpu.pc = kPc;
        k.arm(cpu);
        psx_irq_rare_refresh();  // the cases write the flags directly; their setters keep the word
        const Counts before = Counts::now();
        const int r = dirty_ram_pump_boundary(&cpu, kPc, 1);
        const Counts d = Counts::now().minus(before);
        EXPECT_EQ(d.str(), k.expect.str());
        EXPECT_EQ(r, k.boundary);
        EXPECT_EQ(cpu.pc, kPc);
        EXPECT_EQ(g_psx_cyc_batch, 0u) << "the batch is committed or was never open";
        EXPECT_EQ(g_dirty_safe_resume_pc, 0x80001110u) << "the check's resume PC is put back";
        EXPECT_EQ(g_cosim_dirty_pump_site, 6);
    }
}

// The plain check (translated code's block end) and the branch boundary share the quiet path:
// the same state counts the same through either.
TEST_F(InterruptCheckPaths, ThePlainCheckCountsAsTheBoundary) {
    for (const Case& k : kCases) {
        if (k.expect.checks == 0 && k.expect.entry == 0 && k.expect.cycle == 0) continue;  // the same-check skip
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        k.arm(cpu);
        psx_irq_rare_refresh();  // the cases write the flags directly; their setters keep the word
        const Counts before = Counts::now();
        psx_check_interrupts(&cpu);
        EXPECT_EQ(Counts::now().minus(before).str(), k.expect.str());
    }
}

}  // namespace
