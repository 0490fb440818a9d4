// The interrupt check's rare word: the quiet check at a taken branch reads the machine's rare
// flags as one word their setters keep. A setter that forgets its bit lets a branch take the
// quiet path while a deferred switch, a savestate request or frozen time waits for the general
// one; verify mode must stop there and name the flag.
#include <gtest/gtest.h>

#include <functional>

#include "machine/cpu_state.h"
#include "core/interp/interp.h"
#include "core/interp/interp_fast.h"
#include "machine/idle_skip.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/irq_rare.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "machine/traps_quiet.h"
#include "machine/host_polls.h"
#include "state/savestate.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kPc = 0x80012340u;

class IrqRare : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cycles_reset_for_boot();
        interrupts_init();
        psx_cpu_state_init(&cpu);
        idle0 = g_idle_skip_enabled;
        psx_idle_skip_set_enabled(0);
        savestate_reset_configuration();
        savestate_configure(dir.path().c_str(), 0xB105u, 0x80010000u, "openbios", 0);
        ASSERT_EQ(g_psx_irq_rare, 0u) << psx_irq_rare_name(g_psx_irq_rare);
    }
    void TearDown() override {
        g_psx_interp_fast_verify = -1;
        cancel_pending_states();
        savestate_reset_configuration();
        psx_irq_delivery_hooks()->reset(0);
        psx_idle_skip_set_enabled(idle0);
        g_psx_guest_time_frozen = 0;
        g_psx_irq_in_exception = 0;
        psx_defer_switch_pending = 0;
        g_psx_savestate_pending = 0;
        psx_irq_rare_refresh();
        interrupts_init();
        psx_cycles_reset_for_boot();
    }
    // The branch boundary's interrupt check at kPc: answers whether it was the quiet one (told
    // by the counters: the quiet check counts as nothing pending and makes no general check).
    bool boundary_quiet() {
        g_psx_irq_last_check_cycle = ~0ull;
        uint64_t none0 = 0, checks0 = 0, none1 = 0, checks1 = 0;
        psx_interrupt_check_path_diag(nullptr, nullptr, &none0, &checks0, nullptr, nullptr);
        cpu.pc = kPc;
        dirty_ram_pump_boundary(&cpu, kPc, 6);
        psx_interrupt_check_path_diag(nullptr, nullptr, &none1, &checks1, nullptr, nullptr);
        return none1 == none0 + 1 && checks1 == checks0;
    }
    CPUState cpu{};
    int32_t idle0 = 0;
    cvx_test::TempDir dir;
};

PsxCycleTimeSave g_window;

struct Setter {
    const char* name;
    uint32_t bit;
    std::function<void()> on, off;
    // The boundary's general check counts apart from the quiet one: frozen time makes no check,
    // a savestate request's would save, and an unread idle skip switch is read there (off).
    bool counted_apart;
};

const Setter kSetters[] = {
    {"idle skip back to unread", PSX_IRQ_RARE_IDLE_SKIP, [] { psx_idle_skip_set_enabled(-1); },
     [] { psx_idle_skip_set_enabled(0); }, false},
    {"deferred switch restored with a state", PSX_IRQ_RARE_DEFER_SWITCH,
     [] { psx_irq_delivery_hooks()->deferred_switch_set(0x100u, 0x200u, 1u); },
     [] { psx_irq_delivery_hooks()->deferred_switch_set(0u, 0u, 0u); }, true},
    {"deferred switch dropped by the delivery reset", PSX_IRQ_RARE_DEFER_SWITCH,
     [] { psx_irq_delivery_hooks()->deferred_switch_set(0x100u, 0x200u, 1u); },
     [] { psx_irq_delivery_hooks()->reset(1); }, true},
    {"savestate requested and cancelled", PSX_IRQ_RARE_SAVESTATE,
     [] { ASSERT_EQ(savestate_request_save_protocol(1), 1); }, [] { cancel_pending_states(); }, false},
    {"time frozen for a render pass", PSX_IRQ_RARE_TIME_FROZEN,
     [] { ASSERT_EQ(psx_cycle_freeze_begin(&g_window, 100000u, nullptr), 1); },
     [] { psx_cycle_freeze_end(&g_window); }, false},
    {"time frozen for an uncharged window", PSX_IRQ_RARE_TIME_FROZEN,
     [] { ASSERT_EQ(psx_cycle_uncharged_begin(&g_window, 100000u), 1); },
     [] { psx_cycle_uncharged_end(&g_window); }, false},
};

// Every setter keeps its bit as it changes its flag, both ways, and the branch boundary's check
// follows: off the quiet path while the flag is set, back on it once cleared.
TEST_F(IrqRare, EverySetterKeepsItsBitAndTheBoundaryFollows) {
    for (const Setter& s : kSetters) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(boundary_quiet());
        s.on();
        EXPECT_EQ(g_psx_irq_rare, psx_irq_rare_from_flags());
        EXPECT_EQ(g_psx_irq_rare, s.bit);
        EXPECT_FALSE(psx_check_interrupts_quiet(&cpu));
        if (s.counted_apart) EXPECT_FALSE(boundary_quiet());
        s.off();
        EXPECT_EQ(g_psx_irq_rare, psx_irq_rare_from_flags());
        EXPECT_EQ(g_psx_irq_rare, 0u);
        EXPECT_TRUE(boundary_quiet());
    }
}

// A handler's own flag is set and cleared around its run by the delivery, which also leaves it
// to the reset; the reset must take the bit with it.
TEST_F(IrqRare, TheDeliveryResetClearsTheHandlerBit) {
    g_psx_irq_in_exception = 1;
    psx_irq_rare_refresh();
    ASSERT_EQ(g_psx_irq_rare, static_cast<uint32_t>(PSX_IRQ_RARE_IN_HANDLER));
    psx_irq_delivery_hooks()->reset(0);
    EXPECT_EQ(g_psx_irq_rare, 0u);
    EXPECT_TRUE(boundary_quiet());
}

TEST_F(IrqRare, EveryBitHasAName) {
    for (uint32_t i = 0; i < PSX_IRQ_RARE_COUNT; ++i) EXPECT_STRNE(psx_irq_rare_name(1u << i), "?") << i;
    EXPECT_STREQ(psx_irq_rare_name(0), "?");
    EXPECT_STREQ(psx_irq_rare_name(PSX_IRQ_RARE_SAVESTATE | PSX_IRQ_RARE_IDLE_SKIP), "?");
}

using IrqRareDeathTest = IrqRare;

// A flag cleared behind the word leaves its bit set: every branch then makes the general check,
// which counts differently from the quiet one. Verify mode stops at that check, naming the flag.
TEST_F(IrqRareDeathTest, VerifyModeNamesAFlagClearedBehindTheWord) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        std::function<void()> on, poke;
        const char* message;
    } cases[] = {
        {[] { psx_idle_skip_set_enabled(-1); }, [] { g_idle_skip_enabled = 0; }, "rare word differs from the flags: idle skip"},
        {[] { psx_irq_delivery_hooks()->deferred_switch_set(1u, 2u, 1u); }, [] { psx_defer_switch_pending = 0; },
         "rare word differs from the flags: deferred thread switch"},
        {[] { ASSERT_EQ(savestate_request_save_protocol(2), 1); }, [] { g_psx_savestate_pending = 0; },
         "rare word differs from the flags: savestate request"},
    };
    for (const auto& c : cases) {
        const auto stale = [&] {
            c.on();
            c.poke();
            g_psx_interp_fast_verify = 1;
            boundary_quiet();
        };
        EXPECT_DEATH(stale(), c.message);
    }
    // Kept by its setter, the same flag just takes the general path.
    g_psx_interp_fast_verify = 1;
    psx_irq_delivery_hooks()->deferred_switch_set(0x100u, 0x200u, 1u);
    EXPECT_FALSE(boundary_quiet());
    psx_irq_delivery_hooks()->deferred_switch_set(0u, 0u, 0u);
}

// Idle skip switched on keeps the checks quiet: the fast path's chains and steady steps go on
// (they are what skips a wait loop), and only the unread switch has a bit.
TEST_F(IrqRare, IdleSkipSwitchedOnKeepsTheQuietCheck) {
    psx_idle_skip_set_enabled(1);
    EXPECT_EQ(g_psx_irq_rare, 0u);
    EXPECT_EQ(g_psx_irq_rare, psx_irq_rare_from_flags());
    EXPECT_TRUE(psx_check_interrupts_quiet(&cpu));
    EXPECT_TRUE(boundary_quiet());
    psx_idle_skip_set_enabled(0);
}

}  // namespace
