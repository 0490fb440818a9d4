// Interrupt controller: the Cause.IP2 mirror, the vblank event and the SPU sample event as the
// real device service drives them, and the state-load resynchronisation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/gpu_vblank.h"
#include "machine/cycle_scale.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/timers.h"
#include "sio/sio_progress.h"
#include "spu/spu.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kSpucnt = 0x1F801DAAu;
constexpr uint32_t kSpuIrqAddr = 0x1F801DA4u;

struct Recorder {
    std::vector<uint64_t> vblank_ticks;  // guest cycle of each GPU vblank tick
    std::vector<uint64_t> pumps;         // guest cycle of each audio pump
    std::string order;                   // G = GPU tick, P = pump
};
Recorder* g_rec = nullptr;

void on_gpu_vblank() {
    g_rec->vblank_ticks.push_back(psx_get_cycle_count());
    g_rec->order += 'G';
}
void on_pump() {
    g_rec->pumps.push_back(psx_get_cycle_count());
    g_rec->order += 'P';
}

class Interrupts : public ::testing::Test {
protected:
    void SetUp() override {
        delivery_ = *psx_irq_delivery_hooks();  // the delivery module's own, put back after
        psx_cycles_reset_for_boot();
        psx_guest_cycle_scale_reset();
        timers_init();  // no counter an earlier test set up brings an event of its own
        interrupts_init();
        g_rec = &rec;
        gpu_set_vblank_callback(on_gpu_vblank);
        psx_irq_set_cause_ptr(&cause);
    }
    void TearDown() override {
        psx_irq_set_cause_ptr(nullptr);
        gpu_set_vblank_callback(nullptr);
        psx_set_midframe_audio_pump(nullptr);
        psx_irq_set_delivery_hooks(&delivery_);
        sio_progress_set_card_active(0);
        spu_write(kSpucnt, 0);
        g_psx_vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
        interrupts_init();
        psx_cycles_reset_for_boot();
        g_rec = nullptr;
    }
    uint32_t cause = 0;
    Recorder rec;
    PsxIrqDeliveryHooks delivery_{};
};

TEST_F(Interrupts, RaiseKeepsCauseIp2InStepThroughTheBusWrites) {
    cvx_test::boot_memory();
    cause = 0x8000007Cu;  // unrelated Cause bits must survive
    psx_irq_set_cause_ptr(&cause);

    psx_irq_raise(PSX_IRQ_CDROM, 7);
    EXPECT_EQ(i_stat, 1u << PSX_IRQ_CDROM);
    EXPECT_EQ(cause, 0x8000007Cu) << "a line I_MASK disables leaves IP2 clear";

    psx_write_word(0x1F801074u, 1u << PSX_IRQ_CDROM);
    EXPECT_EQ(cause, 0x8000047Cu) << "enabling the pending line sets IP2 at once";

    psx_irq_raise(PSX_IRQ_DMA, 0);
    psx_write_word(0x1F801070u, ~(1u << PSX_IRQ_CDROM));  // acknowledge CD-ROM only
    EXPECT_EQ(i_stat, 1u << PSX_IRQ_DMA);
    EXPECT_EQ(cause, 0x8000007Cu) << "the remaining pending line is masked";

    psx_write_word(0x1F801074u, 0xFFFFFFFFu);
    EXPECT_EQ(cause, 0x8000047Cu);

    // A new Cause pointer gets the rule applied when it is set.
    uint32_t other = 0;
    psx_irq_set_cause_ptr(&other);
    EXPECT_EQ(other, 0x400u);
}

TEST_F(Interrupts, RaiseWithoutCausePointerOnlySetsIStat) {
    psx_irq_set_cause_ptr(nullptr);
    cause = 0;
    i_mask = 0x7FF;
    psx_irq_raise(PSX_IRQ_SPU, 0);
    EXPECT_EQ(i_stat, 1u << PSX_IRQ_SPU);
    EXPECT_EQ(cause, 0u);
}

// Vblank comes due through the real device service, at exactly one frame period after boot,
// whether the cycles arrive in small charges or one long charge that the catch-up splits.
TEST_F(Interrupts, VblankFiresOncePerPeriodAtTheExactCycle) {
    struct Case {
        uint32_t period;
        bool one_leap;
    };
    const Case cases[] = {{PSX_VBLANK_CYCLES_NTSC, false},
                          {PSX_VBLANK_CYCLES_NTSC, true},
                          {PSX_VBLANK_CYCLES_PAL, false},
                          {PSX_VBLANK_CYCLES_PAL, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << (c.one_leap ? " leap" : " steps"));
        psx_cycles_reset_for_boot();
        g_psx_vblank_cycles = c.period;
        interrupts_init();
        rec = Recorder{};

        if (c.one_leap) {
            psx_advance_cycles(c.period - 1);
        } else {
            while (psx_cycle_count + 997 < c.period - 1) psx_advance_cycles(997);
            psx_advance_cycles(static_cast<uint32_t>(c.period - 1 - psx_cycle_count));
        }
        ASSERT_EQ(psx_cycle_count, c.period - 1);
        EXPECT_TRUE(rec.vblank_ticks.empty());
        EXPECT_EQ(i_stat & 1u, 0u);

        psx_advance_cycles(c.one_leap ? c.period + 5 : 1);
        ASSERT_EQ(rec.vblank_ticks.size(), c.one_leap ? 2u : 1u);
        EXPECT_EQ(rec.vblank_ticks[0], c.period);
        if (c.one_leap) {
            EXPECT_EQ(rec.vblank_ticks[1], 2ull * c.period);
        }
        EXPECT_EQ(g_vblank_raise_count, rec.vblank_ticks.size());
        EXPECT_EQ(i_stat & 1u, 1u);
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), c.one_leap ? 4u : 0u);
    }
}

TEST_F(Interrupts, OverdueCyclesRunEveryDueEventAndCarryTheExcess) {
    const uint32_t p = PSX_VBLANK_CYCLES_NTSC;
    struct Case {
        uint32_t since;
        size_t events;
        uint32_t left;
    };
    const Case cases[] = {{p - 1, 0, p - 1}, {p + p / 2, 1, p / 2}, {2 * p + p / 5, 2, p / 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since);
        rec = Recorder{};
        dispatch_count = 9;
        interrupts_set_cycles_since_vblank(c.since);
        EXPECT_EQ(interrupts_cycles_to_vblank(0xFFFFFFFFu), c.since < p ? p - c.since : 0u);
        interrupts_service_scheduled_events();
        EXPECT_EQ(rec.vblank_ticks.size(), c.events);
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), c.left);
        EXPECT_EQ(dispatch_count, c.events ? 0 : 9) << "the vblank event resets the frame's check count";
    }
}

TEST_F(Interrupts, FrameWorkRunsGpuTickThenAudioPump) {
    psx_set_midframe_audio_pump(on_pump);  // SPU interrupts off: no sample events
    interrupts_set_cycles_since_vblank(PSX_VBLANK_CYCLES_NTSC);
    interrupts_service_scheduled_events();
    EXPECT_EQ(rec.order, "GP");
}

TEST_F(Interrupts, MemoryCardExchangeHoldsVblankWhileItProgresses) {
    const uint32_t p = PSX_VBLANK_CYCLES_NTSC;
    sio_progress_set_card_active(1);
    psx_cycle_count = 1000;
    sio_progress_note_byte();
    interrupts_service_scheduled_events();  // sees the progress at cycle 1000

    interrupts_set_cycles_since_vblank(p);
    psx_cycle_count = 1000 + 9ull * p;
    interrupts_service_scheduled_events();
    EXPECT_TRUE(rec.vblank_ticks.empty()) << "nine periods without progress still hold";
    EXPECT_EQ(interrupts_cycles_to_vblank(0xFFFFFFFFu), 0u);

    // Progress renews the hold.
    sio_progress_note_byte();
    psx_cycle_count = 1000 + 10ull * p;
    interrupts_service_scheduled_events();
    EXPECT_TRUE(rec.vblank_ticks.empty());

    psx_cycle_count = 1000 + 20ull * p;
    interrupts_service_scheduled_events();
    EXPECT_EQ(rec.vblank_ticks.size(), 1u) << "ten periods without progress no longer hold";

    // With the exchange finished the vblank is not held at all.
    sio_progress_set_card_active(0);
    sio_progress_note_byte();
    interrupts_set_cycles_since_vblank(p);
    interrupts_service_scheduled_events();
    EXPECT_EQ(rec.vblank_ticks.size(), 2u);
}

TEST_F(Interrupts, SampleQueryAnswersTheDistanceToTheNextBoundary) {
    psx_set_midframe_audio_pump(on_pump);
    spu_init();
    spu_write(kSpuIrqAddr, 0x400 / 8);  // where the capture position writes the first frame
    spu_write(kSpucnt, 0xC040);         // SPU on, its interrupt due at the next frame
    struct Case {
        uint64_t cycle;
        uint32_t expect;
    };
    const Case cases[] = {{0, 768}, {768 * 5, 768}, {768 * 5 + 1, 767}, {768 * 6 - 1, 1}};
    for (const Case& c : cases) {
        psx_cycle_count = c.cycle;
        EXPECT_EQ(psx_spu_sample_event_cycles_to_next(0xFFFFFFFFu), c.expect) << c.cycle;
        EXPECT_EQ(g_spu_sample_last_query_delta, c.expect);
    }

    const uint64_t ctrl = g_spu_sample_ctrl_rejects, pump = g_spu_sample_pump_null_rejects;
    spu_write(kSpucnt, 0x8000);  // SPU on, its interrupt disabled
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(0), PSX_NO_EVENT);
    EXPECT_EQ(g_spu_sample_ctrl_rejects, ctrl + 1);
    spu_write(kSpucnt, 0x40);
    psx_set_midframe_audio_pump(nullptr);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(0), PSX_NO_EVENT);
    EXPECT_EQ(g_spu_sample_pump_null_rejects, pump + 1);
}

TEST_F(Interrupts, SampleEventSettingValues) {
    struct Case {
        const char* value;
        int on;
    };
    const Case cases[] = {{nullptr, 1}, {"", 1}, {"1", 1}, {"yes", 1}, {"0", 0}, {"00", 1}, {"0x", 1},
                          {"every", 2}, {"everyone", 1}, {"Every", 1}};
    for (const Case& c : cases) EXPECT_EQ(psx_spu_sample_events_value_on(c.value), c.on) << (c.value ? c.value : "(unset)");
}

TEST_F(Interrupts, SampleEventSettingZeroTurnsTheEventOff) {
    setenv("PSX_SPU_SAMPLE_EVENTS", "0", 1);
    psx_spu_sample_events_reset_for_test();  // earlier tests in this process may have read it
    const uint64_t mode_rejects = g_spu_sample_mode_rejects;
    psx_set_midframe_audio_pump(on_pump);
    spu_write(kSpucnt, 0x40);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(0), PSX_NO_EVENT);
    EXPECT_EQ(g_spu_sample_mode_rejects, mode_rejects + 1);
    psx_advance_cycles(768 * 3);
    EXPECT_TRUE(rec.pumps.empty());
    unsetenv("PSX_SPU_SAMPLE_EVENTS");
    psx_spu_sample_events_reset_for_test();
}

// With SPU interrupts enabled, a pump installed and the interrupt due at every frame (a pump that
// does not render leaves it due), the service stops at every sample boundary and pumps exactly
// there; without the enable nothing is pumped and no deadline is set for it.
TEST_F(Interrupts, SampleEventsPumpAtEveryBoundaryThroughTheService) {
    psx_set_midframe_audio_pump(on_pump);
    spu_init();
    spu_write(kSpuIrqAddr, 0x400 / 8);
    spu_write(kSpucnt, 0xC040);
    psx_devices_schedule_touched();  // as the bus does after every device register write
    const uint64_t pumps0 = g_spu_sample_service_pumps;  // earlier tests' pumps count in it too

    psx_advance_cycles(100);
    EXPECT_EQ(psx_next_service_cycle, 768u);
    EXPECT_EQ(psx_deadline_source(), PSX_DEADLINE_SPU_SAMPLE);

    while (psx_cycle_count < 768 * 6 + 100) psx_advance_cycles(50);
    psx_advance_cycles(768 * 4);  // one long charge: the catch-up stops at each boundary
    std::vector<uint64_t> want;
    for (uint64_t k = 1; k <= 10; ++k) want.push_back(768 * k);
    EXPECT_EQ(rec.pumps, want);
    EXPECT_EQ(g_spu_sample_service_pumps - pumps0, 10u);
    EXPECT_EQ(g_spu_sample_deferred_mismatches, 0u);

    rec = Recorder{};
    spu_write(kSpucnt, 0);
    psx_advance_cycles(768 * 4);
    EXPECT_TRUE(rec.pumps.empty());
    EXPECT_NE(psx_deadline_source(), PSX_DEADLINE_SPU_SAMPLE);
}

// A fake delivery state standing in for the exception delivery's own.
struct FakeDelivery {
    uint64_t cooldown = 0;
    uint32_t from = 0, target = 0, pending = 0;
    int resets = 0;
};
FakeDelivery g_fake;

void install_fake_delivery() {
    g_fake = FakeDelivery{};
    PsxIrqDeliveryHooks h = {};
    h.reset = [](int) {
        g_fake.cooldown = 0;
        g_fake.from = g_fake.target = g_fake.pending = 0;
        ++g_fake.resets;
    };
    h.cooldown_until = [] { return g_fake.cooldown; };
    h.set_cooldown_until = [](uint64_t c) { g_fake.cooldown = c; };
    h.deferred_switch_get = [](uint32_t* f, uint32_t* t, uint32_t* p) {
        *f = g_fake.from;
        *t = g_fake.target;
        *p = g_fake.pending;
    };
    h.deferred_switch_set = [](uint32_t f, uint32_t t, uint32_t p) {
        g_fake.from = f;
        g_fake.target = t;
        g_fake.pending = p;
    };
    psx_irq_set_delivery_hooks(&h);
}

TEST_F(Interrupts, ResyncAfterLoadClearsDeliveryStateOrPutsBackTheRecord) {
    install_fake_delivery();
    i_stat = 0x5;
    i_mask = 0x1;
    interrupts_set_cycles_since_vblank(1234);
    dispatch_count = 17;
    g_fake.cooldown = 999;
    g_fake.from = 0x100;
    g_fake.target = 0x200;
    g_fake.pending = 1;
    psx_cycle_count = 5000;

    interrupts_resync_after_restore();  // a load without a record
    PsxIrqResumeTiming got = {};
    interrupts_resume_timing_get(&got);
    EXPECT_EQ(got.cooldown_until, 0u);
    EXPECT_EQ(got.switch_from, 0u);
    EXPECT_EQ(got.switch_target, 0u);
    EXPECT_EQ(got.switch_pending, 0u);
    EXPECT_EQ(got.sio_progress_cycle, 5000u);
    EXPECT_EQ(i_stat, 0x5u) << "the load's registers stay";
    EXPECT_EQ(i_mask, 0x1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 1234u);
    EXPECT_EQ(dispatch_count, 0);

    PsxIrqResumeTiming r = {};
    r.cooldown_until = 77777;
    r.sio_seq = 42;
    r.sio_progress_cycle = 4321;
    r.switch_from = 0x8000E000u;
    r.switch_target = 0x8000E0C0u;
    r.switch_pending = 5;  // normalised to 1
    interrupts_resume_timing_set(&r);
    interrupts_resume_timing_set(nullptr);  // ignored
    interrupts_resync_after_restore();
    interrupts_resume_timing_get(&got);
    EXPECT_EQ(got.cooldown_until, 77777u);
    EXPECT_EQ(got.sio_seq, 42u);
    EXPECT_EQ(got.sio_progress_cycle, 4321u);
    EXPECT_EQ(got.switch_from, 0x8000E000u);
    EXPECT_EQ(got.switch_target, 0x8000E0C0u);
    EXPECT_EQ(got.switch_pending, 1u);
    EXPECT_EQ(g_fake.pending, 1u);

    // The record is consumed: the next load without one clears again.
    interrupts_resync_after_restore();
    interrupts_resume_timing_get(&got);
    EXPECT_EQ(got.cooldown_until, 0u);
    EXPECT_EQ(got.switch_pending, 0u);
}

TEST_F(Interrupts, CosimHashCoversTimingInOrder) {
    PsxIrqResumeTiming r = {};
    r.sio_progress_cycle = 0x1122334455667788ull;
    interrupts_resume_timing_set(&r);
    interrupts_set_cycles_since_vblank(0xA1B2C3D4u);
    const uint8_t bytes[] = {0xD4, 0xC3, 0xB2, 0xA1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    EXPECT_EQ(interrupts_cosim_hash(0xCBF29CE484222325ull), h);

    uint32_t since = 0, in_exc = 9;
    interrupts_cosim_dump(&since, &in_exc);
    interrupts_cosim_dump(nullptr, nullptr);
    EXPECT_EQ(since, 0xA1B2C3D4u);
    EXPECT_EQ(in_exc, 0u);
    interrupts_resync_after_restore();  // the record is consumed: no later test starts with it
}

TEST_F(Interrupts, NextEventForTheDebugServerHonoursTheVblankMask) {
    interrupts_set_cycles_since_vblank(1000);
    i_mask = 0;
    EXPECT_EQ(cycles_to_next_event(), PSX_NO_EVENT);
    i_mask = 1;
    EXPECT_EQ(cycles_to_next_event(), PSX_VBLANK_CYCLES_NTSC - 1000);
}

}  // namespace
