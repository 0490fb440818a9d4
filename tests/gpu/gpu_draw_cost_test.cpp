// What drawing costs in guest time: the cost of each kind of command (clipped to the drawing
// area, textured and read-back pixels dearer), and that it reaches the guest's cycle count.
#include "gpu/gpu_draw_cost.h"
#include "gpu/gpu_fixture.h"
#include "machine/psx_cycles.h"

namespace {

uint64_t cost_of(std::initializer_list<uint32_t> words) {
    const uint64_t before = gpu_draw_cost_total();
    for (uint32_t w : words) gpu_write_gp0(w);
    return gpu_draw_cost_total() - before;
}

// GPU clocks to CPU cycles, as the model converts them.
constexpr uint64_t cpu(uint64_t clocks) { return clocks * 7 / 11; }

TEST_F(GpuTest, DrawingCostFollowsTheClippedAreaAndThePixelKind) {
    struct Case {
        const char* what;
        std::initializer_list<uint32_t> words;
        uint64_t cycles;
    } cases[] = {
        {"full-VRAM fill (width rounded up to 16)", {0x02000000u, 0, 0x01FF03F1u}, cpu(1024u * 511u)},
        {"full-VRAM copy, a read and a write per pixel", {0x80000000u, 0, 0, 0}, cpu(1024u * 512u * 2u)},
        {"flat triangle: half its box", {0x20FFFFFFu, 0x00000000u, 0x00000064u, 0x00640000u}, cpu(100u * 100u / 2u)},
        {"semi-transparent flat triangle reads the destination",
         {0x22FFFFFFu, 0x00000000u, 0x00000064u, 0x00640000u}, cpu(100u * 100u / 2u * 2u)},
        {"textured quad, two clocks a pixel",
         {0x2C808080u, 0x00000000u, 0, 0x00000010u, 0, 0x00100000u, 0, 0x00100010u, 0}, cpu(16u * 16u * 2u)},
        {"16x16 textured sprite", {0x7C808080u, 0x00100010u, 0}, cpu(16u * 16u * 2u)},
        {"variable flat rectangle", {0x60FFFFFFu, 0x00000000u, 0x00200040u}, cpu(64u * 32u)},
        {"line counts its longer axis", {0x40FFFFFFu, 0x00000000u, 0x00030009u}, cpu(10u)},
        {"a triangle the GPU refuses costs nothing", {0x20FFFFFFu, 0x00000000u, 0x000003FFu, 0x00000400u}, 0},
        {"environment commands cost nothing", {0xE1000000u}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(cost_of(c.words), c.cycles) << c.what;

    // Clipped to the drawing area (0,0)-(49,49) first.
    gp0({0xE4000000u | (49u << 10) | 49u});
    EXPECT_EQ(cost_of({0x20FFFFFFu, 0x00000000u, 0x00000064u, 0x00640000u}), cpu(50u * 50u / 2u));
    EXPECT_EQ(cost_of({0x60FFFFFFu, 0x00300030u, 0x00200040u}), cpu(2u * 2u));
    // The drawing offset moves the box before the clip.
    gp0({0xE5000000u | (100u << 11) | 100u});
    EXPECT_EQ(cost_of({0x60FFFFFFu, 0x00000000u, 0x00200040u}), 0u);
}

TEST_F(GpuTest, PolylineSegmentsAreChargedOneByOne) {
    // Three vertices, two segments of 11 and 21 points.
    EXPECT_EQ(cost_of({0x48FFFFFFu, 0x00000000u, 0x0000000Au, 0x0014000Au, 0x55555555u}), cpu(11u) + cpu(21u));
}

TEST_F(GpuTest, DrawingCostReachesGuestTime) {
    psx_cycles_flush_pending();
    const uint64_t before = psx_get_cycle_count();
    gp0({0x80000000u, 0, 0, 0});
    psx_cycles_flush_pending();
    EXPECT_GE(psx_get_cycle_count() - before, cpu(1024u * 512u * 2u));
}

}  // namespace
