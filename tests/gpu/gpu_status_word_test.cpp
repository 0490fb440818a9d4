// GPUSTAT is kept assembled between reads: every way a program (or a state load) changes a field
// the word shows must leave the kept word equal to one assembled afresh from the fields.
#include <cstdint>
#include <functional>
#include <vector>

#include "gpu/gpu_fixture.h"
#include "gpu/gpu_vblank.h"
#include "machine/interrupts.h"

namespace {

struct Step {
    const char* what;
    std::function<void()> run;
};

// Reads the word before every step, so a kept word is in place when the step changes a field:
// a writer that forgets to say so leaves the old word behind and the comparison shows it.
void run_steps(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        const uint32_t before = gpu_peek_gpustat();
        ASSERT_EQ(before, gpu_gpustat_assembled()) << "before " << s.what;
        s.run();
        EXPECT_EQ(gpu_peek_gpustat(), gpu_gpustat_assembled()) << s.what;
        EXPECT_EQ(gpu_read_gpustat(), gpu_gpustat_assembled()) << s.what;
    }
}

TEST_F(GpuTest, KeptStatusWordFollowsEveryWriter) {
    std::vector<uint32_t> snap(gpu_snapshot_bytes());
    auto gp1 = [](uint32_t w) { return [w] { gpu_write_gp1(w); }; };
    auto gp0w = [](std::initializer_list<uint32_t> ws) {
        std::vector<uint32_t> v(ws);
        return [v] {
            for (uint32_t w : v) gpu_write_gp0(w);
        };
    };
    const std::vector<Step> steps = {
        {"E1 page, blend, depth, dither, draw to display", gp0w({0xE1000000u | 0x7FFu})},
        {"E1 back to page 3", gp0w({0xE1000003u})},
        {"E6 set mask", gp0w({0xE6000001u})},
        {"E6 check mask", gp0w({0xE6000002u})},
        // A textured triangle's page goes into the environment (bits 0-8).
        {"textured triangle page", gp0w({0x24808080u, 0, 0, 0x0010u, 0x01AE0000u | 0x0010u, 0x00100000u, 0})},
        {"GP1 04 DMA direction 1", gp1(0x04000001u)},
        {"GP1 04 DMA direction 3", gp1(0x04000003u)},
        {"GP1 03 display on", gp1(0x03000000u)},
        {"GP1 08 640 wide, PAL, 24-bit, reverse", gp1(0x08000000u | 0x03u | 0x08u | 0x10u | 0x80u)},
        {"GP1 08 368 wide", gp1(0x08000040u)},
        {"GP1 08 480 lines interlaced", gp1(0x08000000u | 0x04u | 0x20u | 0x01u)},
        {"GP1 07 display range", gp1(0x07000000u | (250u << 10) | 20u)},
        {"vblank tick (interlace field)", [] { gpu_vblank_tick(); }},
        {"vblank tick again", [] { gpu_vblank_tick(); }},
        {"GP1 08 NTSC 480 lines interlaced", gp1(0x08000000u | 0x04u | 0x20u)},
        {"GP1 07 empty range", gp1(0x07000000u | (10u << 10) | 40u)},
        {"GP1 07 range past the frame", gp1(0x07000000u | (400u << 10) | 300u)},
        {"GP0 C0 VRAM read starts", gp0w({0xC0000000u, 0, 0x00010002u})},
        {"GPUREAD ends the read", [] { (void)gpu_read_gpuread(); }},
        {"GP1 02 acknowledge", gp1(0x02000000u)},
        {"save state", [&] { ASSERT_EQ(gpu_snapshot_write(reinterpret_cast<uint8_t*>(snap.data())), 1); }},
        {"GP1 00 reset", gp1(0x00000000u)},
        {"state load", [&] { ASSERT_EQ(gpu_snapshot_read(reinterpret_cast<uint8_t*>(snap.data()), snap.size()), 1); }},
        {"machine reset of the GPU", [] { gpu_reset_state(0); }},
        {"state load again", [&] { ASSERT_EQ(gpu_snapshot_read(reinterpret_cast<uint8_t*>(snap.data()), snap.size()), 1); }},
        {"GP1 08 non-interlaced", gp1(0x08000001u)},
        {"power-on PAL", [] { gpu_set_power_on_video_mode(1); }},
        {"init", [] { gpu_init(); }},
        {"power-on NTSC", [] { gpu_set_power_on_video_mode(0); }},
    };
    run_steps(steps);

    // The steps reached the fields (the table is not a row of no-ops): the word after a few steps.
    gpu_init();
    gp0({0xE1000000u | 0x7FFu, 0xE6000003u});
    gpu_write_gp1(0x04000002u);
    gpu_write_gp1(0x08000000u | 0x3Fu);
    EXPECT_EQ(gpu_peek_gpustat() & 0x7FFFFFFFu, 0x7FFu | 3u << 11 | 3u << 17 | 1u << 19 | 1u << 20 | 1u << 21 |
                                                    1u << 22 | 1u << 23 | 1u << 25 | 1u << 26 | 1u << 28 | 2u << 29);
}

// The line flag of an interlaced 480-line display follows the time since vblank without any
// writer: the kept word must show the flag the fields give at every point of the frame.
TEST_F(GpuTest, KeptStatusWordLineFlagFollowsTime) {
    struct Case {
        uint32_t mode, range;
    };
    const Case cases[] = {
        {0x08000024u, 0x07000000u | (256u << 10) | 16u},   // NTSC interlaced, the standard range
        {0x0800002Cu, 0x07000000u | (300u << 10) | 20u},   // PAL interlaced
        {0x08000024u, 0x07000000u | (10u << 10) | 40u},    // empty range
        {0x08000020u, 0x07000000u | (256u << 10) | 16u},   // interlaced, 240 lines: lcf alone
        {0x08000004u, 0x07000000u | (256u << 10) | 16u},   // 480 lines without interlace: lcf alone
    };
    const uint32_t saved = interrupts_get_cycles_since_vblank();
    for (const Case& c : cases) {
        gpu_write_gp1(c.mode);
        gpu_write_gp1(c.range);
        for (int field = 0; field < 2; ++field) {
            gpu_vblank_tick();
            int ones = 0, zeros = 0;
            for (uint32_t step = 0; step <= 64; ++step) {
                interrupts_set_cycles_since_vblank(g_psx_vblank_cycles / 64u * step);
                const uint32_t want = gpu_gpustat_assembled();
                EXPECT_EQ(gpu_peek_gpustat(), want) << std::hex << c.mode << " " << c.range << std::dec << " step " << step;
                (want >> 31 ? ones : zeros) += 1;
            }
            // Within one field the standard range shows both values, so the times above reach the flag's change.
            if (c.mode == 0x08000024u && c.range == (0x07000000u | (256u << 10) | 16u) && (lcf & 1u)) {
                EXPECT_GT(ones, 0);
                EXPECT_GT(zeros, 0);
            }
        }
    }
    interrupts_set_cycles_since_vblank(saved);
}

// A poll loop's reads are made in one step for as long as the word is said to hold: the word must
// read the same up to the last cycle of that span and change at its end (where the span is not
// the rest of the frame).
TEST_F(GpuTest, StatusWordHoldsForTheCyclesItIsSaidTo) {
    struct Case {
        uint32_t mode, range;
    };
    const Case cases[] = {
        {0x08000024u, 0x07000000u | (256u << 10) | 16u},  // NTSC interlaced: the flag moves with the beam
        {0x0800002Cu, 0x07000000u | (300u << 10) | 20u},  // PAL interlaced
        {0x08000004u, 0x07000000u | (256u << 10) | 16u},  // no interlace: nothing moves until the vblank
    };
    const uint32_t saved = interrupts_get_cycles_since_vblank();
    for (const Case& c : cases) {
        gpu_write_gp1(c.mode);
        gpu_write_gp1(c.range);
        for (int field = 0; field < 2; ++field) {
            gpu_vblank_tick();
            int changes = 0;
            for (uint32_t step = 0; step < 16; ++step) {
                const uint32_t at = g_psx_vblank_cycles / 16u * step;
                interrupts_set_cycles_since_vblank(at);
                const uint32_t word = gpu_peek_gpustat();
                for (uint32_t ahead : {0u, 7u}) {
                    const uint64_t held = gpu_gpustat_cycles_held(ahead);
                    ASSERT_GT(held, 0u);
                    if (held == ~0ull) {
                        interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 1u);
                        EXPECT_EQ(gpu_peek_gpustat(), word) << std::hex << c.mode << std::dec << " step " << step;
                    } else {
                        interrupts_set_cycles_since_vblank(static_cast<uint32_t>(at + ahead + held - 1u));
                        EXPECT_EQ(gpu_peek_gpustat(), word) << std::hex << c.mode << std::dec << " step " << step;
                        interrupts_set_cycles_since_vblank(static_cast<uint32_t>(at + ahead + held));
                        EXPECT_NE(gpu_peek_gpustat(), word) << std::hex << c.mode << std::dec << " step " << step;
                        ++changes;
                    }
                    interrupts_set_cycles_since_vblank(at);
                }
            }
            // The interlaced modes' flag changes within the field that has lcf set.
            if (c.mode != 0x08000004u && (lcf & 1u)) EXPECT_GT(changes, 0) << std::hex << c.mode;
            if (c.mode == 0x08000004u) EXPECT_EQ(changes, 0);
        }
    }
    interrupts_set_cycles_since_vblank(saved);
}

// The poll count made for n reads at once is the one n reads one by one leave, across its wrap.
TEST_F(GpuTest, PollCountMadeAtOnceWrapsAsReadsOneByOne) {
    for (uint32_t start : {0u, 1u, 998u, 999u}) {
        for (uint64_t n : {1ull, 2ull, 999ull, 1000ull, 2501ull}) {
            gpustat_poll_count = start;
            for (uint64_t i = 0; i < n; ++i) (void)gpu_read_gpustat();
            const uint32_t want = gpustat_poll_count;
            gpustat_poll_count = start;
            gpu_gpustat_polls_made(n);
            EXPECT_EQ(gpustat_poll_count, want) << "from " << start << " by " << n;
        }
    }
}

}  // namespace
