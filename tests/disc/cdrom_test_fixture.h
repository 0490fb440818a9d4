// A booted machine with a test disc in the CD-ROM drive, and helpers that play guest command
// sequences through the bus registers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "disc/cdrom.h"
#include "disc/disc_fixture.h"
#include "dma/dma.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "spu/spu_cd_input.h"
#include "support/machine_fixture.h"

namespace cdrom_test {

constexpr uint32_t kCdIrq = 1u << PSX_IRQ_CDROM;

class CdromTest : public ::testing::Test {
protected:
    cvx_test::TempDir dir;
    uint32_t iso_sectors = 0;

    void SetUp() override {
        cvx_test::boot_memory();
        interrupts_init();
        dma_init();
    }
    void TearDown() override {
        cdrom_set_speed(1);
        cdrom_set_game_speed(1);
        cdrom_set_instant_rate(32);
        cdrom_init(nullptr);
        spu_cd_audio_reset();
        dma_init();
        interrupts_init();
        psx_cycles_reset_for_boot();
    }

    // Builds the test disc (make_disc.py options) and mounts `file` (disc.cue, disc.iso...).
    void mount(const std::string& options = "", const std::string& file = "disc.cue") {
        iso_sectors = disc_test::make_disc(dir.path(), options);
        ASSERT_GT(iso_sectors, 0u);
        cdrom_init((dir / file).string().c_str());
        ASSERT_TRUE(cdrom_has_disc());
    }

    // The bus settles the devices before an access, not after, so the drive's new deadline is
    // taken at once as the guest's next register access would.
    static void wr(int reg, uint8_t v) {
        psx_write_byte(0x1F801800u + reg, v);
        psx_devices_mmio_sync();
    }
    static uint8_t rd(int reg) { return psx_read_byte(0x1F801800u + reg); }
    static void index(int i) { wr(0, static_cast<uint8_t>(i)); }

    static void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        index(0);
        for (uint8_t p : params) wr(2, p);
        wr(1, cmd);
    }
    static uint8_t flag() {
        index(1);
        return rd(3) & 0x1F;
    }
    static void ack(uint8_t v = 0x1F) {
        index(1);
        wr(3, v);
        i_stat &= ~kCdIrq;
    }
    static std::vector<uint8_t> response() {
        std::vector<uint8_t> r;
        while (rd(0) & 0x20) r.push_back(rd(1));
        return r;
    }
    static void run(uint64_t cycles, uint32_t step = 256) {
        while (cycles > 0) {
            const uint32_t n = cycles < step ? static_cast<uint32_t>(cycles) : step;
            psx_advance_cycles(n);
            cycles -= n;
        }
    }
    // Runs until the drive's interrupt line is raised; returns the cycles it took, or ~0 when
    // nothing came within `limit`.
    static uint64_t wait_irq(uint64_t limit = 200'000'000, uint32_t step = 64) {
        const uint64_t start = psx_cycle_count;
        while (!(i_stat & kCdIrq)) {
            if (psx_cycle_count - start > limit) return ~0ull;
            psx_advance_cycles(step);
        }
        return psx_cycle_count - start;
    }
    // Waits for the next response and returns its code and bytes, acknowledging it.
    struct Response {
        uint8_t code;
        std::vector<uint8_t> bytes;
    };
    static Response next(uint64_t limit = 200'000'000) {
        if (wait_irq(limit) == ~0ull) return {0, {}};
        Response r{flag(), response()};
        ack();
        return r;
    }
    static Response exec(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        command(cmd, params);
        return next();
    }
};

inline std::vector<uint8_t> bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> r;
    for (int x : v) r.push_back(static_cast<uint8_t>(x));
    return r;
}

}  // namespace cdrom_test
