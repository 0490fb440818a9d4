// The SPU sample service through the real device service: it runs the host's audio pump only
// where the SPU's interrupt can come and before each vblank, and every interrupt, every output
// frame and the frames handed over before each vblank's frame work are those of pumping at every
// sample boundary (PSX_SPU_SAMPLE_EVENTS=every).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/gpu_vblank.h"
#include "machine/cycle_scale.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"
#include "machine/timers.h"
#include "spu/spu.h"
#include "spu/spu_cd_input.h"

namespace {

constexpr uint32_t kSpu = 0x1F801C00u;
constexpr uint32_t kSpuLine = 1u << PSX_IRQ_SPU;

struct Listened {
    std::vector<uint64_t> irqs;      // guest cycle of each SPU interrupt, seen by the pump
    std::vector<uint32_t> splits;    // output frames handed over before each vblank's frame work
    std::vector<int16_t> audio;      // every frame handed over
    uint64_t pumps = 0;
    uint16_t ctrl = 0;
};
Listened* g_run = nullptr;

void wr(uint32_t off, uint32_t v) { spu_write(kSpu + off, v); }

// As the host's pump: the SPU catches up, its output is handed over. The interrupt is
// acknowledged as a game's handler would.
void pump() {
    spu_catch_up();
    ++g_run->pumps;
    int16_t buf[2048 * 2];
    for (uint32_t n; (n = spu_output_pop(buf, 2048)) != 0;) g_run->audio.insert(g_run->audio.end(), buf, buf + 2 * n);
    if (i_stat & kSpuLine) {
        g_run->irqs.push_back(psx_get_cycle_count());
        i_stat &= ~kSpuLine;
        wr(0x1AA, g_run->ctrl & ~0x40u);
        wr(0x1AA, g_run->ctrl);
    }
}
// CD audio as the drive pushes it: the SPU first renders what is due, then the ring changes.
void push_cd(int16_t base, int n) {
    int16_t f[2 * 300];
    for (int i = 0; i < n; ++i) f[2 * i] = f[2 * i + 1] = static_cast<int16_t>(base + 37 * i);
    spu_cd_input_catch_up();
    spu_cd_audio_push(f, n);
}
bool g_cd_at_vblank = false;
void vblank_tick() {
    g_run->splits.push_back(static_cast<uint32_t>(g_run->audio.size() / 2));
    // The vblank's cycle is a sample boundary the advance reaches before the service there.
    if (g_cd_at_vblank) push_cd(static_cast<int16_t>(1000 * g_run->splits.size()), 300);
}

void blocks(uint32_t addr, uint32_t n, uint32_t loop_at) {
    wr(0x1A6, addr / 8);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t flags = i == loop_at ? 3 : 0;
        wr(0x1A8, 0x0C | (flags << 8));
        for (int j = 0; j < 7; ++j) wr(0x1A8, 0x1111u * (i + j + 1));
    }
}

class SpuSampleService : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycles_reset_for_boot();
        psx_guest_cycle_scale_reset();
        timers_init();
        interrupts_init();
        gpu_set_vblank_callback(vblank_tick);
    }
    void TearDown() override {
        gpu_set_vblank_callback(nullptr);
        psx_set_midframe_audio_pump(nullptr);
        spu_write(kSpu + 0x1AA, 0);
        unsetenv("PSX_SPU_SAMPLE_EVENTS");
        psx_spu_sample_events_reset_for_test();
        interrupts_init();
        psx_cycles_reset_for_boot();
        g_cd_at_vblank = false;
        spu_cd_audio_reset();
        g_run = nullptr;
    }

    // A machine just booted, its SPU sample service at every boundary (`every`) or where the
    // interrupt can come.
    static void boot(bool every) {
        if (every) setenv("PSX_SPU_SAMPLE_EVENTS", "every", 1);
        else unsetenv("PSX_SPU_SAMPLE_EVENTS");
        psx_spu_sample_events_reset_for_test();
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        i_stat = 0;
        spu_init();
    }

    // One run of `cycles` guest cycles charged `chunk` at a time, from the set-up `kind`.
    Listened run(int kind, uint32_t chunk, uint64_t cycles, bool every) {
        boot(every);
        spu_output_flush();
        Listened r;
        g_run = &r;
        r.ctrl = 0xC040;
        wr(0x180, 0x3FFF);
        wr(0x182, 0x3FFF);
        blocks(0x2000, 16, 15);
        for (uint32_t reg = 0x1C0; reg < 0x200; reg += 2) wr(reg, 0x40 + (reg - 0x1C0) * 0x13);
        switch (kind) {
            case 0:  // the capture buffers
                wr(0x1A4, 0x0640 / 8);
                break;
            case 1:  // a looping voice at 1x
                wr(0x00, 0x3FFF);
                wr(0x02, 0x3FFF);
                wr(0x04, 0x1000);
                wr(0x06, 0x2000 / 8);
                wr(0x0A, 0x1FC0);
                wr(0x0E, 0x2000 / 8);
                wr(0x1A4, 0x2080 / 8);
                wr(0x188, 1);
                break;
            default:  // the reverb's work area, written
                r.ctrl = 0xC0C0;
                wr(0x1A2, 0x38000 / 8);
                wr(0x1A4, 0x3A000 / 8);
                break;
        }
        wr(0x1AA, r.ctrl);
        psx_set_midframe_audio_pump(pump);
        psx_devices_schedule_touched();
        while (psx_cycle_count < cycles) psx_advance_cycles(chunk);
        const uint64_t pumps = r.pumps;
        pump();  // what the next vblank's pump hands over
        r.pumps = pumps;
        g_run = nullptr;
        return r;
    }
};

TEST_F(SpuSampleService, InterruptsAndOutputAreThoseOfPumpingAtEveryBoundary) {
    const char* kinds[] = {"capture buffers", "looping voice", "reverb work area"};
    const uint32_t chunks[] = {700, 5000, 30000};
    const uint64_t cycles = 3ull * PSX_VBLANK_CYCLES_NTSC + 1000;
    for (int kind = 0; kind < 3; ++kind) {
        for (uint32_t chunk : chunks) {
            const std::string what = std::string(kinds[kind]) + ", charges of " + std::to_string(chunk);
            const Listened every = run(kind, chunk, cycles, true);
            ASSERT_GE(every.irqs.size(), 2u) << what << ": the set-up raises the interrupt again and again";
            ASSERT_EQ(every.splits.size(), 3u) << what;
            const Listened lazy = run(kind, chunk, cycles, false);
            EXPECT_EQ(lazy.irqs, every.irqs) << what;
            EXPECT_EQ(lazy.splits, every.splits) << what;
            EXPECT_TRUE(lazy.audio == every.audio) << what << ": " << lazy.audio.size() << " against " << every.audio.size();
            EXPECT_LT(lazy.pumps * 20, every.pumps) << what << ": the pump still runs at most boundaries";
        }
    }
}

// CD audio pushed while the SPU renders lazily reaches the frames pumping at every boundary gives
// it to: pushed at each vblank (inside the device advance, before that boundary's service) and
// after a register access's sync (after the service at that cycle), the frames before each push
// find the ring as it was, empty or not (it runs dry between the pushes).
TEST_F(SpuSampleService, CdAudioReachesTheFramesPumpingAtEveryBoundaryGivesItTo) {
    const auto listen = [&](bool every) {
        boot(every);
        Listened r;
        g_run = &r;
        r.ctrl = 0xC041;  // on, interrupt enabled, CD audio in
        wr(0x180, 0x3FFF);
        wr(0x182, 0x3FFF);
        wr(0x1B0, 0x7FFF);
        wr(0x1B2, 0x7FFF);
        wr(0x1A4, 0x7FFF0 / 8);  // nothing reaches it in these frames
        wr(0x1AA, r.ctrl);
        g_cd_at_vblank = true;
        psx_set_midframe_audio_pump(pump);
        psx_devices_schedule_touched();
        int16_t next = -20000;
        for (uint64_t k = 0; psx_cycle_count < 3ull * PSX_VBLANK_CYCLES_NTSC + 5000; ++k) {
            psx_advance_cycles(900);
            if (k % 389 == 5) {
                psx_devices_mmio_sync();
                push_cd(next, 40);
                next = static_cast<int16_t>(next + 3001);
            }
        }
        pump();
        g_cd_at_vblank = false;
        g_run = nullptr;
        spu_cd_audio_reset();
        return r;
    };
    const Listened every = listen(true);
    const Listened lazy = listen(false);
    ASSERT_EQ(every.splits.size(), 3u);
    EXPECT_NE(std::count(every.audio.begin(), every.audio.end(), 0), static_cast<long>(every.audio.size()))
        << "the CD audio is heard";
    EXPECT_EQ(lazy.splits, every.splits);
    EXPECT_TRUE(lazy.audio == every.audio) << lazy.audio.size() << " against " << every.audio.size();
    EXPECT_LT(lazy.pumps * 20, every.pumps);
}

// The boundary up to which CD input changes find the SPU rendered: the last one the device
// service has passed (one reached by an advance is passed only by the service after it).
TEST_F(SpuSampleService, CdInputFindsTheSpuRenderedToTheLastBoundaryPassed) {
    struct Case {
        const char* what;
        uint64_t serviced;
        uint64_t now;
        uint64_t want;
    };
    const Case cases[] = {
        {"right after the service at a boundary", 768 * 10, 768 * 10, 768 * 10},
        {"a cycle after it", 768 * 10, 768 * 10 + 1, 768 * 10},
        {"an advance that reaches a boundary", 768 * 10, 768 * 12, 768 * 11},
        {"an advance past it", 768 * 10, 768 * 12 + 5, 768 * 12},
        {"after a service between boundaries", 768 * 10 + 3, 768 * 10 + 3, 768 * 10},
    };
    Listened r;
    g_run = &r;
    r.ctrl = 0xC040;
    spu_init();
    wr(0x1A4, 0x7FFF0 / 8);
    wr(0x1AA, 0xC040);
    psx_spu_sample_events_reset_for_test();
    psx_set_midframe_audio_pump(pump);
    const auto vblank_pump = [] {  // the vblank runs the pump: it is seen to render or not
        interrupts_set_cycles_since_vblank(PSX_VBLANK_CYCLES_NTSC);
        interrupts_service_scheduled_events();
    };
    vblank_pump();
    for (const Case& c : cases) {
        psx_cycle_count = c.serviced;
        psx_spu_sample_event_service();
        psx_cycle_count = c.now;
        EXPECT_EQ(psx_spu_sample_rendered_to(), c.want) << c.what;
    }
    wr(0x1AA, 0xC000);
    EXPECT_EQ(psx_spu_sample_rendered_to(), 0u) << "with the SPU's interrupt off nothing renders at boundaries";
    wr(0x1AA, 0xC040);
    psx_set_midframe_audio_pump([] {});  // the movie-skip mute: the pump idles
    psx_cycle_count = 768 * 20;
    vblank_pump();
    psx_spu_sample_event_service();
    EXPECT_EQ(psx_spu_sample_rendered_to(), 0u) << "a pump that does not render leaves nothing rendered";
    g_run = nullptr;
}

}  // namespace
