// Mod texture banks: immutable definitions within a 256 MiB budget, forgetting ranges, the
// resolver's re-entry guard, and the GPU's packet questions against arenas in guest memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/mod_memory.h"
#include "mods/mod_plugin_api.h"
#include "gpu/mod_texture_banks.h"
#include "support/machine_fixture.h"

namespace {

// Tests texture banks through the calls a mod makes to define, forget and resolve them and through
// the lookups that read them back. Banks, resolver and arenas are state kept outside the fixture,
// so the bank session is reset before and after a test. Inside a test the order matters, since
// later steps build on banks, arenas or settings left by earlier ones. The packet test writes a
// trailer to guest memory and asks what belongs to an address.
class ModTextureBanks : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_mod_memory_reset_session();
        ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    }
    void TearDown() override { mod_texture_banks_reset_session(); }
};

TEST_F(ModTextureBanks, DefinitionsAreImmutableAndBudgeted) {
    std::vector<uint16_t> px(4 * 2, 0x1234);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 2, px.data()), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 2, px.data()), 1) << "same pixels again";
    std::vector<uint16_t> other = px;
    other[7] = 0x4321;
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 2, other.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 2, 4, px.data()), 0) << "same bytes, other shape";
    const uint16_t* p = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(mod_texture_bank_pixels(5, &p, &w, &h), 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(p[7], 0x1234) << "the first definition stays";

    // Ids wrap at 65536: 65536 becomes 0, which is refused, and 65537 becomes 1. A width of 0 or
    // above 1024, a height above 512 and null pixels are refused too.
    struct Case {
        uint32_t id, w, h;
        const uint16_t* px;
        int want;
    } cases[] = {{0, 1, 1, px.data(), 0},      {65536, 1, 1, px.data(), 0}, {65537, 1, 1, px.data(), 1},
                 {7, 0, 1, px.data(), 0},      {7, 1025, 1, px.data(), 0},  {7, 1, 513, px.data(), 0},
                 {7, 1, 1, nullptr, 0}};
    for (const Case& c : cases) EXPECT_EQ(psx_mod_define_texture_bank(c.id, c.w, c.h, c.px), c.want) << c.id;
    EXPECT_EQ(mod_texture_bank_pixels(1, &p, &w, &h), 1) << "65537 is bank 1";

    // 256 banks of 1 MiB fill the budget.
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    // 1024 * 512 pixels of 2 bytes are exactly 1 MiB. Without the reset above, the loop would fail
    // at banks 1 and 5, which already held other pixels.
    std::vector<uint16_t> big(1024 * 512, 7);
    for (uint32_t id = 1; id <= 256; ++id) ASSERT_EQ(psx_mod_define_texture_bank(id, 1024, 512, big.data()), 1) << id;
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1024, 512, big.data()), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(256, 1), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1024, 512, big.data()), 1) << "forgetting frees the budget";
}

TEST_F(ModTextureBanks, ForgetRangesAndTheResolversReentryGuard) {
    const uint16_t px[1] = {1};
    ASSERT_EQ(psx_mod_define_texture_bank(65535, 1, 1, px), 1);
    // The arguments are a first id and a count: 65000 with 537 would end at 65536, one past the
    // last id, while 536 ends at 65535.
    EXPECT_EQ(psx_mod_forget_texture_bank_range(65000, 537), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(65000, 536), 1);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(0, 1), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(1, 0), 0);
    const uint16_t* p = nullptr;
    int w = 1, h = 1;
    EXPECT_EQ(mod_texture_bank_pixels(65535, &p, &w, &h), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(w, 0);

    // Static storage lets the resolver, a lambda without captures, reach these two.
    static std::vector<uint32_t> asked;
    static int forget_during_resolve = -1;
    asked.clear();
    psx_mod_set_texture_bank_resolver([](uint32_t id) {
        asked.push_back(id);
        const uint16_t* q;
        int a, b;
        mod_texture_bank_pixels(id + 1, &q, &a, &b);  // asks for another missing bank: no recursion
        // The range itself is valid, so the 0 expected below comes from calling this while the
        // resolver runs.
        forget_during_resolve = psx_mod_forget_texture_bank_range(1, 1);
        // This array is gone once the resolver returns, yet the 9 is read afterwards, so the bank
        // needs its own copy.
        const uint16_t one[1] = {9};
        psx_mod_define_texture_bank(id, 1, 1, one);
    });
    ASSERT_EQ(mod_texture_bank_pixels(40, &p, &w, &h), 1);
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(asked, (std::vector<uint32_t>{40}));
    EXPECT_EQ(forget_during_resolve, 0);
    ASSERT_EQ(mod_texture_bank_pixels(40, &p, &w, &h), 1);
    EXPECT_EQ(asked.size(), 1u) << "a defined bank does not ask again";
    EXPECT_EQ(mod_texture_banks_reset_session(), 1);
    EXPECT_EQ(mod_texture_bank_pixels(41, &p, &w, &h), 0);
    EXPECT_EQ(asked.size(), 1u) << "the reset removes the resolver";
}

void put_float(uint32_t address, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    psx_mod_write_word(address, bits);
}

TEST_F(ModTextureBanks, PacketsFindTheirBankAndTrailerOnlyInsideAnArena) {
    // Nine words make a 36-byte packet. The expected bank 0x3412 is built from top bytes: 0x12
    // stands in words[3], and 0x34 in both words[0] and words[6].
    const uint32_t words[9] = {0x34808080u, 0, 0, 0x12808080u, 0, 0, 0x34808080u, 0, 0};
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u) << "too small for a packet and a word";
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(160, 4);
    ASSERT_NE(arena, 0u);
    EXPECT_EQ(mod_texture_packet_bank(arena, words, 9), 0x3412);
    EXPECT_EQ(mod_texture_packet_bank(arena + 160 - 36, words, 9), 0x3412);
    EXPECT_EQ(mod_texture_packet_bank(arena + 160 - 35, words, 9), 0) << "35 bytes before the arena's end";
    EXPECT_EQ(mod_texture_packet_bank(arena - 4, words, 9), 0);
    EXPECT_EQ(mod_texture_packet_bank(arena, words, 8), 0);
    uint32_t flat[9];
    std::memcpy(flat, words, sizeof flat);
    flat[0] = 0x30808080u;  // shaded, untextured
    EXPECT_EQ(mod_texture_packet_bank(arena, flat, 9), 0);

    const float good[9] = {1.0f, 0.5f, 0.25f, -2048.0f, 2048.0f, 1.5f, 2.5f, 3.0f, -4.0f};
    // The trailer starts right behind the packet: a tag word, then three floats for persp and six
    // for pos, so packet and trailer take 76 bytes.
    psx_mod_write_word(arena + 36, 0x48545031u);
    for (int i = 0; i < 9; ++i) put_float(arena + 40 + 4 * i, good[i]);
    float persp[3], pos[6];
    ASSERT_EQ(mod_texture_packet_precision(arena, persp, pos), 1);
    EXPECT_EQ(persp[1], 0.5f);
    EXPECT_EQ(pos[0], -2048.0f);
    EXPECT_EQ(pos[5], -4.0f);
    // Each row spoils one float, which is restored afterwards. The first three must be above 0 and
    // at most 1, the other six within -2048 to 2048, ends included; infinity and NaN fail.
    struct Bad {
        int index;
        float value;
    } bad[] = {{0, 0.0f}, {1, 1.0001f}, {3, 2048.5f}, {8, -2049.0f}, {4, __builtin_inff()}, {2, __builtin_nanf("")}};
    for (const Bad& b : bad) {
        put_float(arena + 40 + 4 * b.index, b.value);
        EXPECT_EQ(mod_texture_packet_precision(arena, persp, pos), 0) << b.index << " " << b.value;
        put_float(arena + 40 + 4 * b.index, good[b.index]);
    }
    psx_mod_write_word(arena + 36, 0x48545030u);
    EXPECT_EQ(mod_texture_packet_precision(arena, persp, pos), 0) << "no tag";
    EXPECT_EQ(mod_texture_packet_precision(arena + 160 - 75, persp, pos), 0) << "trailer past the arena";

    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "batching off";
    psx_mod_set_texture_bank_batching(1);
    const int modes[] = {1, 1, 0, 1};
    for (int m = 0; m < 4; ++m) EXPECT_EQ(mod_texture_bank_batchable(1, 0, m), modes[m]) << m;
    EXPECT_EQ(mod_texture_bank_batchable(0, 0, 0), 0);
    EXPECT_EQ(mod_texture_bank_batchable(1, 1, 0), 0);

    // The 160-byte arena counts as the first of sixteen, so the loop starts at 1. The refused
    // 39-byte request took no place.
    for (int i = 1; i < 16; ++i) ASSERT_NE(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << i;
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << "a seventeenth arena";
}

}  // namespace
