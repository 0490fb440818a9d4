// A booted machine with the DMA controller and interrupt controller reset, and register helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "machine/slow_features.h"
#include "dma/dma.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

namespace dma_test {

constexpr uint32_t kDpcr = 0x1F8010F0u, kDicr = 0x1F8010F4u;
constexpr uint32_t madr(int ch) { return 0x1F801080u + 16u * ch; }
constexpr uint32_t bcr(int ch) { return madr(ch) + 4; }
constexpr uint32_t chcr(int ch) { return madr(ch) + 8; }
constexpr uint32_t kStart = 1u << 24, kTrigger = 1u << 28, kMaster = 1u << 23;
constexpr uint32_t enable(int ch) { return 1u << (16 + ch); }
constexpr uint32_t flag(int ch) { return 1u << (24 + ch); }
constexpr uint32_t kDma3 = 1u << PSX_IRQ_DMA;
// Every channel enabled (bit 4n+3), the reset priorities kept.
constexpr uint32_t kAllEnabled = 0x0FEDCBA9u;

class DmaTest : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        interrupts_init();
        dma_init();
        dma_write(kDpcr, kAllEnabled);
    }
    void TearDown() override {
        g_psx_render_pass_active = 0;
        g_psx_guest_time_frozen = 0;
        psx_slow_features_refresh();
        psx_in_device_service = 0;
        dma_init();
        interrupts_init();
        psx_cycles_reset_for_boot();
    }
    static void poke(uint32_t a, uint32_t v) { psx_write_word(a, v); }
    static uint32_t peek(uint32_t a) { return psx_read_word(a); }
    // Runs OTC over n entries ending at `top`, with the given DICR set first.
    static void run_otc(uint32_t top, uint32_t n) {
        dma_write(madr(6), top);
        dma_write(bcr(6), n);
        dma_write(chcr(6), kStart | kTrigger | 2u);
    }
};

}  // namespace dma_test
