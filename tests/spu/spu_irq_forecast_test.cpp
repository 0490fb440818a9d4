// The forecast of the SPU's next interrupt: never later than the frame whose rendering raises it
// (the machine core services the SPU only at the forecast), and exactly that frame where the
// loop's accesses are known ahead (capture position, reverb address, plain voices).
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "spu/spu_ctrl.h"
#include "spu_fixture.h"

using namespace spu_test;

namespace {

constexpr uint64_t kNever = ~uint64_t{0};
constexpr uint32_t kSpuLine = 1u << 9;

class SpuForecast : public SpuTest {
protected:
    void ram(uint32_t addr, const std::vector<uint8_t>& bytes) {
        wr(0x1A6, addr / 8);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) wr(0x1A8, bytes[i] | (bytes[i + 1] << 8));
    }
    // `n` ADPCM blocks from `addr`, each with the flags in `flags` (the rest of the list: 0).
    void blocks(uint32_t addr, uint32_t n, const std::vector<uint8_t>& flags) {
        std::vector<uint8_t> b(16 * n, 0);
        for (uint32_t i = 0; i < n; ++i) {
            b[16 * i] = 0x0C;  // shift 12, no filter
            b[16 * i + 1] = i < flags.size() ? flags[i] : 0;
            for (int j = 2; j < 16; ++j) b[16 * i + j] = static_cast<uint8_t>(0x11 * (i + j));
        }
        ram(addr, b);
    }
    void voice(int v, uint32_t start, uint16_t pitch, uint32_t repeat = 0) {
        wr(v * 16 + 0x00, 0x3FFF);
        wr(v * 16 + 0x02, 0x3FFF);
        wr(v * 16 + 0x04, pitch);
        wr(v * 16 + 0x06, start / 8);
        wr(v * 16 + 0x08, 0x00FF);
        wr(v * 16 + 0x0A, 0x1FC0);
        if (repeat) wr(v * 16 + 0x0E, repeat / 8);
    }
    void key_on(uint32_t mask) {
        wr(0x188, mask & 0xFFFF);
        wr(0x18A, mask >> 16);
    }
    // Renders frame by frame up to `limit` frames and answers the end cycle of the first frame
    // that raised the interrupt (kNever if none); before every frame, the forecast must not lie
    // after the frame if that frame raises it.
    uint64_t first_irq(uint32_t limit, const std::string& what) {
        for (uint32_t f = 0; f < limit; ++f) {
            const uint64_t forecast = spu_irq_forecast_cycle();
            i_stat = 0;
            frames(1);
            if (i_stat & kSpuLine) {
                EXPECT_LE(forecast, psx_cycle_count) << what << ": the interrupt came before its forecast";
                return psx_cycle_count;
            }
        }
        return kNever;
    }
};

TEST_F(SpuForecast, AnswersTheFrameThatRaisesTheInterrupt) {
    struct Case {
        const char* what;
        uint32_t irq_addr;
        uint32_t ctrl;
        int voice;  // -1: none
        uint16_t pitch;
        uint32_t repeat;
        std::vector<uint8_t> flags;  // of the blocks at 0x2000
        uint32_t mbase;              // 0: leave
        bool exact;
        bool raises = true;
    };
    const Case cases[] = {
        {"capture buffer 0, first unit", 0x0000, 0xC040, -1, 0, 0, {}, 0, true},
        {"capture buffer 1, mid-buffer", 0x0640, 0xC040, -1, 0, 0, {}, 0, true},
        {"capture buffer 3, last unit", 0x0FF8, 0xC040, -1, 0, 0, {}, 0, true},
        {"voice at 1x, fifth block", 0x2040, 0xC040, 5, 0x1000, 0, {}, 0, true},
        {"voice at 0.3x, second half of a block", 0x2038, 0xC040, 0, 0x04D2, 0, {}, 0, true},
        {"voice at 4x (pitch above the cap)", 0x20F0, 0xC040, 7, 0x7FFF, 0, {}, 0, true},
        {"voice jumps at an end flag to its repeat address", 0x6010, 0xC040, 2, 0x1000, 0x6000, {0, 0, 3}, 0, true},
        {"voice's loop-start flag moves its repeat address", 0x7000, 0xC040, 3, 0x1000, 0x7000, {0, 4, 0, 3}, 0, true, false},
        {"end without repeat: the voice goes on at its repeat address", 0x6020, 0xC040, 4, 0x2000, 0x6000, {0, 1}, 0, true},
        {"pitch-modulated voice (taken at its fastest)", 0x2080, 0xC040, 9, 0x0800, 0, {}, 0, false},
        {"reverb work area, reads only", 0x38EE0, 0xC040, -1, 0, 0, {}, 0x38000, true},
        {"reverb work area, writing", 0x3A000, 0xC0C0, -1, 0, 0, {}, 0x38000, true},
        {"voice reads the work area reverb writes", 0x2200, 0xC0C0, 1, 0x1000, 0, {}, 0x2000, false},
        {"nothing reaches the address", 0x70000, 0xC040, -1, 0, 0, {}, 0, true, false},
        {"SPU off", 0x0000, 0x0040, -1, 0, 0, {}, 0, true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        blocks(0x2000, 64, c.flags);
        blocks(0x6000, 8, {});
        blocks(0x7000, 8, {});
        if (c.mbase) wr(0x1A2, c.mbase / 8);
        // Reverb offsets spread over the work area, as a game's preset spreads them.
        for (uint32_t r = 0x1C0; r < 0x200; r += 2) wr(r, static_cast<uint16_t>(0x40 + (r - 0x1C0) * 0x13));
        if (c.voice >= 0) {
            voice(c.voice, 0x2000, c.pitch, c.repeat);
            if (c.voice == 9) {
                voice(8, 0x6000, 0x1000);
                wr(0x190, 1u << 9);
                key_on(1u << 8);
            }
            key_on(1u << c.voice);
        }
        wr(0x1A4, c.irq_addr / 8);
        wr(0x1AA, c.ctrl);
        i_stat = 0;
        const uint64_t forecast = spu_irq_forecast_cycle();
        const uint64_t actual = first_irq(3000, c.what);
        if (c.exact && actual != kNever) {
            EXPECT_EQ(forecast, actual) << c.what;
        } else if (actual == kNever) {
            // Nothing came: the forecast found nothing either, or only its look-ahead's end.
            EXPECT_TRUE(forecast == kNever || forecast >= 1024u * 768u) << c.what << " " << forecast;
        } else {
            EXPECT_LE(forecast, actual) << c.what;
        }
        EXPECT_EQ(actual != kNever, c.raises) << c.what;
    }
}

// A latched interrupt cannot be raised again until the program acknowledges it; then the next
// forecast follows the loop from where it stands.
TEST_F(SpuForecast, ALatchedInterruptHasNoForecastUntilAcknowledged) {
    wr(0x1A4, 0x0100 / 8);
    wr(0x1AA, 0xC040);
    const uint64_t first = first_irq(1000, "capture");
    ASSERT_EQ(first, 0x81u * 768u);
    EXPECT_EQ(spu_irq_forecast_cycle(), kNever);
    frames(600);
    EXPECT_EQ(spu_irq_forecast_cycle(), kNever);
    wr(0x1AA, 0xC000);
    wr(0x1AA, 0xC040);
    const uint64_t forecast = spu_irq_forecast_cycle();
    const uint64_t second = first_irq(1000, "capture, again");
    EXPECT_EQ(forecast, second);
    EXPECT_EQ(second - first, 1024u * 768u)
        << "the capture position comes round every 512 frames; its turn while latched raised nothing";
}

// Random states, changed by register writes and transfers at random frames: every interrupt the
// loop raises comes at or after the forecast made before its frame.
TEST_F(SpuForecast, RandomStatesNeverRaiseItBeforeTheForecast) {
    std::mt19937 rng(116);
    uint32_t raised = 0;
    for (int round = 0; round < 24; ++round) {
        SetUp();
        std::vector<uint8_t> bytes(0x8000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(rng());
        for (size_t i = 0; i < bytes.size(); i += 16) {
            bytes[i] = static_cast<uint8_t>(rng() % 13);
            const uint32_t r = rng() % 8;
            bytes[i + 1] = static_cast<uint8_t>(r < 5 ? 0 : (r == 5 ? 4 : (r == 6 ? 3 : 1)));
        }
        ram(0x1000, bytes);
        wr(0x1A2, (0x1000 + (rng() % 0x7000)) / 8);
        for (uint32_t r = 0x1C0; r < 0x200; r += 2) wr(r, static_cast<uint16_t>(rng() % 0x1000));
        for (int v = 0; v < 24; ++v) {
            if (rng() % 3) continue;
            voice(v, 0x1000 + 16 * (rng() % 0x800), static_cast<uint16_t>(rng() % 0x5000),
                  0x1000 + 16 * (rng() % 0x800));
        }
        wr(0x190, rng() & 0xFFFE);
        key_on(rng() & 0xFFFFFF);
        wr(0x1AA, (rng() % 2) ? 0xC040 : 0xC0C0);
        wr(0x1A4, (0x1000 + (rng() % 0x8000)) / 8);
        for (int step = 0; step < 6; ++step) {
            const uint64_t got = first_irq(300 + rng() % 300, "round " + std::to_string(round));
            if (got != kNever) {
                ++raised;
                wr(0x1AA, 0xC000);
                wr(0x1AA, (rng() % 2) ? 0xC040 : 0xC0C0);
            }
            switch (rng() % 4) {
                case 0: wr(0x1A4, (0x1000 + (rng() % 0x8000)) / 8); break;
                case 1: key_on(1u << (rng() % 24)); break;
                case 2: ram(0x1000 + 16 * (rng() % 0x800), {0x0C, static_cast<uint8_t>(rng() % 8), 1, 2, 3, 4}); break;
                default: wr(0x1A2, (0x1000 + (rng() % 0x7000)) / 8); break;
            }
        }
    }
    EXPECT_GT(raised, 20u) << "the random states raise the interrupt often enough to test anything";
}

}  // namespace
