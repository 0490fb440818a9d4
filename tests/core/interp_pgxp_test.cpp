// Precise geometry through interpreted guest code: a perspective transformation's sub-pixel
// screen position must survive the GTE moves, stores, loads (with their delay slot) and ALU
// instructions the interpreter runs, so that the GPU finds it for the drawing packet's word.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/load_delay_slot.h"
#include "core/interp_iface.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "gte/pgxp_gpu.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kBase = 0x80100000u;
constexpr uint32_t kVertexStore = 0x80010000u;  // r9: where the game keeps projected vertices
constexpr uint32_t kPacket = 0x80020000u;       // r11: a drawing packet

uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
uint32_t cop2_move(uint32_t sub, uint32_t rt, uint32_t rd) { return (0x12u << 26) | (sub << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t NOP = 0;
constexpr uint32_t RTPS = 0x4A000000u | 0x0180001u;
constexpr uint32_t LW = 0x23, SW = 0x2B, ADDIU = 0x09, SWC2 = 0x3A;

class InterpPgxp : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        pgxp_set_enabled(1);
        // Identity rotation, no translation, screen centre (160, 120), projection distance 200.
        gte_write_ctrl(&cpu, 0, 0x1000);
        gte_write_ctrl(&cpu, 2, 0x1000);
        gte_write_ctrl(&cpu, 4, 0x1000);
        gte_write_ctrl(&cpu, 24, 160u << 16);
        gte_write_ctrl(&cpu, 25, 120u << 16);
        gte_write_ctrl(&cpu, 26, 200);
        cpu.gpr[9] = kVertexStore;
        cpu.gpr[11] = kPacket;
        cpu.gpr[12] = (static_cast<uint32_t>(static_cast<uint16_t>(-53)) << 16) | 101u;  // VXY0
        cpu.gpr[13] = 400;                                                               // VZ0
    }
    void TearDown() override {
        dirty_ram_ld_delay_discard();
        psx_pgxp_load_delay_discard();
        pgxp_set_enabled(0);
    }
    // The vertex goes into the GTE by MTC2 and is projected by RTPS; SXY2 is then (210.5, 93.5).
    static std::vector<uint32_t> project() {
        return {cop2_move(4, 12, 0), cop2_move(4, 13, 1), NOP, RTPS};
    }
    void run(std::vector<uint32_t> code) {
        for (size_t i = 0; i < code.size(); ++i) psx_write_word(kBase + 4u * static_cast<uint32_t>(i), code[i]);
        dirty_ram_mark_executable_range(kBase & 0x1FFFFFFFu, static_cast<uint32_t>(code.size() * 4));
        cpu.pc = kBase;
        ASSERT_EQ(interp_run(&cpu, static_cast<uint32_t>(code.size())), code.size());
    }
    // What the GPU finds for the packet word at `addr` (2: the precise memory shadow).
    int lookup(uint32_t addr, int32_t* fx = nullptr, int32_t* fy = nullptr, uint16_t* z = nullptr) {
        const uint32_t w = psx_read_word(addr);
        int32_t x = 0, y = 0;
        uint16_t d = 0;
        const int r = pgxp_get_precise_vertex(addr, w, static_cast<int16_t>(w & 0xFFFFu),
                                              static_cast<int16_t>(w >> 16), &x, &y, &d);
        if (fx) *fx = x;
        if (fy) *fy = y;
        if (z) *z = d;
        return r;
    }
    CPUState cpu;
};

// Each path carries SXY2 into the packet word at kPacket + 4.
TEST_F(InterpPgxp, ProjectedVertexReachesTheGpuThroughInterpretedCode) {
    struct Case {
        const char* name;
        std::vector<uint32_t> transfer;
    } cases[] = {
        {"SWC2, LW, ADDIU, SW", {I(SWC2, 9, 14, 0), I(LW, 9, 8, 0), NOP, I(ADDIU, 8, 10, 0), I(SW, 11, 10, 4)}},
        {"MFC2, SW", {cop2_move(0, 8, 14), NOP, I(SW, 11, 8, 4)}},
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<uint32_t> code = project();
        code.insert(code.end(), c.transfer.begin(), c.transfer.end());
        run(code);
        const uint32_t w = psx_read_word(kPacket + 4);
        EXPECT_EQ(w, (93u << 16) | 210u) << c.name;  // the integer screen position
        int32_t fx = 0, fy = 0;
        uint16_t z = 0;
        EXPECT_EQ(lookup(kPacket + 4, &fx, &fy, &z), 2) << c.name;
        EXPECT_NEAR(fx / 65536.0, 210.5, 1.0 / 64) << c.name;
        EXPECT_NEAR(fy / 65536.0, 93.5, 1.0 / 64) << c.name;
        EXPECT_EQ(z, 400) << c.name;
        TearDown();
    }
}

// The instruction in a load's delay slot sees the register's old value and its old shadow;
// the loaded shadow lands after it. When the loaded integer equals the old one, PGXP still
// asks for the slot, because the shadows differ.
TEST_F(InterpPgxp, DelaySlotInstructionSeesTheOldShadow) {
    const uint32_t w = (93u << 16) | 210u;
    const uint32_t olds[] = {0x1234u, w};
    for (const uint32_t old : olds) {
        SetUp();
        cpu.gpr[8] = old;
        std::vector<uint32_t> code = project();
        const uint32_t tail[] = {I(SWC2, 9, 14, 0), I(LW, 9, 8, 0), I(ADDIU, 8, 10, 0), I(SW, 11, 8, 4),
                                 I(SW, 11, 10, 8)};
        code.insert(code.end(), std::begin(tail), std::end(tail));
        run(code);
        EXPECT_EQ(cpu.gpr[10], old);
        EXPECT_EQ(psx_read_word(kPacket + 4), w);
        EXPECT_EQ(lookup(kPacket + 4), 2) << std::hex << old;
        EXPECT_EQ(lookup(kPacket + 8), 0) << std::hex << old;
        TearDown();
    }
}

// With PGXP off the same program runs the same and leaves nothing precise behind.
TEST_F(InterpPgxp, NothingIsTrackedWhilePgxpIsOff) {
    pgxp_set_enabled(0);
    std::vector<uint32_t> code = project();
    const uint32_t tail[] = {I(SWC2, 9, 14, 0), I(LW, 9, 8, 0), NOP, I(SW, 11, 8, 4)};
    code.insert(code.end(), std::begin(tail), std::end(tail));
    run(code);
    EXPECT_EQ(psx_read_word(kPacket + 4), (93u << 16) | 210u);
    EXPECT_EQ(pgxp_probe_precise_vertex(kPacket + 4, psx_read_word(kPacket + 4), 210, 93), 0);
}

}  // namespace
