// The mod site tables inside the interpreter's step: the immediate patch before
// decode and the draw-distance clamp on game text. (Instruction and memory-address hooks are
// covered through the registration API in the mods tests.)
// Each test arms its own site table and disarms it afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "core/interp/interp.h"
#include "machine/load_delay_slot.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_patch_sites.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kText = 0x80020000u;  // inside the game's text
constexpr uint32_t kRam = 0x80100000u;   // outside it
constexpr uint32_t kData = 0x80140000u;

uint32_t R(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd) { return (rs << 21) | (rt << 16) | (rd << 11) | fn; }
uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }

class InterpModHooks : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        s_calls.clear();
    }
    void TearDown() override {
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_mod_immediate_reset();
        dirty_ram_ld_delay_discard();
    }
    // Runs the words at `at` one by one (no branches) and lands the load-delay slot.
    void run(uint32_t at, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(at + 4u * static_cast<uint32_t>(i), words[i]);
        dirty_ram_mark_executable_range(at & 0x1FFFFFFFu, static_cast<uint32_t>(words.size() * 4));
        uint32_t pc = at;
        for (size_t i = 0; i < words.size(); ++i) {
            uint32_t next = 0;
            ASSERT_EQ(exec_one_fetched(&cpu, pc, fetch_word(pc & 0x1FFFFFFFu), &next), 0u);
            pc = next;
        }
        dirty_ram_ld_delay_flush(cpu.gpr);
    }
    CPUState cpu;
    static std::vector<uint32_t> s_calls;
};
std::vector<uint32_t> InterpModHooks::s_calls;

TEST_F(InterpModHooks, ImmediatePatchChangesTheExecutedWordOnly) {
    const uint32_t addiu = I(9, 0, 10, 5);  // addiu t2, zero, 5
    PsxModImmediateSite s{};
    s.address = kRam;
    s.expected = addiu;
    s.group = 4;
    s.value_count = 2;
    s.values[0] = 0xFFF0;
    s.values[1] = 0x0123;
    psx_mod_immediate_set_sites(&s, 1);
    const struct {
        uint32_t selector, want;
    } cases[] = {{0, 5}, {1, 0xFFFFFFF0u}, {2, 0x123}};
    for (const auto& c : cases) {
        psx_mod_immediate_reset();
        psx_mod_immediate_begin_activation();
        psx_mod_set_immediate_selector(4, c.selector);
        psx_mod_immediate_end_activation();
        cpu.gpr[10] = 0;
        run(kRam, {addiu});
        EXPECT_EQ(cpu.gpr[10], c.want) << "selector " << c.selector;
        EXPECT_EQ(psx_read_word(kRam), addiu);  // guest memory keeps the game's word
    }
}

TEST_F(InterpModHooks, DrawDistanceClampBoundsTheRegisterOnGameTextOnly) {
    const uint32_t addu = R(33, 8, 0, 10);  // addu t2, t0, zero
    const struct {
        const char* name;
        uint32_t at;
        int enabled;
        uint32_t word;
        uint32_t before, want;
    } cases[] = {
        {"above the limit", kText, 1, addu, 500, 100},
        {"below it (signed)", kText, 1, addu, 0xFFFFFFFBu, 0xFFFFFFFBu},
        {"switched off", kText, 0, addu, 500, 500},
        {"outside the game text", kRam, 1, addu, 500, 500},
        {"another word at the site", kText, 1, R(33, 8, 0, 11), 500, 500},
    };
    for (const auto& c : cases) {
        const PsxDrawDistanceClampSite site{c.at, addu, 8, 100};
        psx_draw_distance_set_clamp_sites(&site, 1);
        psx_mod_set_draw_distance_clamp(c.enabled);
        cpu.gpr[8] = c.before;
        cpu.gpr[10] = cpu.gpr[11] = 0;
        run(c.at, {c.word});
        EXPECT_EQ(cpu.gpr[8], c.want) << c.name;
        EXPECT_EQ(cpu.gpr[c.word == addu ? 10 : 11], c.want) << c.name;
        EXPECT_EQ(cpu.gpr[0], 0u);
    }
}

}  // namespace
