// The draw-distance clamp and immediate-patch site tables: cut-off, masking, lookups, the live
// flags and the selector rules around activation and online sessions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/patch_sites.h"
#include "mods/mod_patch_sites.h"

namespace {

// The site tables, selectors and live flags are global, so they are emptied before and after each
// test.
class PatchSites : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_mod_immediate_reset();
    }
    // `value_count` reports the full list while the copy stops at the array's capacity. A test can
    // thus describe a site with too many values without writing past `values`.
    static PsxModImmediateSite imm(uint32_t addr, uint32_t word, uint32_t group, std::vector<uint16_t> values) {
        PsxModImmediateSite s{};
        s.address = addr;
        s.expected = word;
        s.group = group;
        s.value_count = static_cast<uint32_t>(values.size());
        for (size_t i = 0; i < values.size() && i < PSX_MOD_IMMEDIATE_MAX_VALUES; ++i) s.values[i] = values[i];
        return s;
    }
    // Selectors are accepted just between begin and end of an activation, so the three calls
    // belong together in this order.
    static void select(uint32_t group, uint32_t selector) {
        psx_mod_immediate_begin_activation();
        psx_mod_set_immediate_selector(group, selector);
        psx_mod_immediate_end_activation();
    }
};

TEST_F(PatchSites, ClampTableCutsMasksAndFinds) {
    std::vector<PsxDrawDistanceClampSite> many(300);
    // Addresses run downwards: entry 0 gets 0x800104AC and entry 299 gets 0x80010000. Cutting to
    // the first 256 listed must keep entry 0, whereas sorting before the cut would drop it.
    for (uint32_t i = 0; i < many.size(); ++i) many[i] = {0x80010000u + 4u * (299u - i), 0x1000u + i, 8, 100};
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(many.data(), 300), 256);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("lists 300 sites; keeping the first 256"), std::string::npos);
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 256);
    // Sorted after the cut: the first listed site (highest address) is still found.
    EXPECT_NE(psx_draw_distance_clamp_find(0x80010000u + 4u * 299u, 0x1000u), nullptr);

    const PsxDrawDistanceClampSite one{0x80012340u, 0x8FA40010u, 4, 1000};
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(&one, 1), 1);
    // The segment bits are ignored, so 0x00012340, 0x80012340 and 0xA0012340 name the same site.
    // The instruction word must still match exactly.
    EXPECT_NE(psx_draw_distance_clamp_find(0x00012340u, 0x8FA40010u), nullptr);
    EXPECT_NE(psx_draw_distance_clamp_find(0xA0012340u, 0x8FA40010u), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80012340u, 0x8FA40014u), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80012344u, 0x8FA40010u), nullptr);
}

TEST_F(PatchSites, ClampIsLiveOnlyWhenSwitchedOnWithSites) {
    // Returns 0 because there are no sites to act on, but the request is remembered: installing a
    // site below makes the clamp live without switching it on again.
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 0);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 1);
    const PsxDrawDistanceClampSite one{0x80012340u, 0x8FA40010u, 4, 1000};
    psx_draw_distance_set_clamp_sites(&one, 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 1);
    psx_mod_set_draw_distance_clamp(0);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
}

TEST_F(PatchSites, ImmediateTableKeepsValidSitesAndPatchesBySelector) {
    const uint32_t addiu = 0x24080005u;  // addiu t0, zero, 5
    const std::vector<PsxModImmediateSite> sites = {
        imm(0x80020000u, addiu, 64, {1}),                 // group out of range
        imm(0x80020004u, addiu, 1, {}),                   // no values
        imm(0x80020008u, addiu, 1, std::vector<uint16_t>(15, 9)),
        imm(0x80020000u, addiu, 2, {0x1111, 0x2222}),     // same address, two words
        imm(0x80020000u, 0x24090005u, 3, {0x3333}),
    };
    std::vector<PsxModImmediateSite> with_sixteen = sites;
    with_sixteen.push_back(imm(0x8002000Cu, addiu, 1, {1}));
    // The count is raised by hand to 16, one more than the 15 accepted above, although a single
    // value was filled in. Of the six sites, the three with a bad group, no values or too many
    // values are dropped.
    with_sixteen.back().value_count = 16;
    EXPECT_EQ(psx_mod_immediate_set_sites(with_sixteen.data(), static_cast<int>(with_sixteen.size())), 3);
    EXPECT_EQ(psx_mod_immediate_site_count(), 3);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);

    // Selectors count from 1, so 2 picks the second value: 0x24080005 keeps its upper half 0x2408
    // and becomes 0x24082222.
    struct Case {
        uint32_t group, selector, addr, word, want;
    } cases[] = {
        {2, 0, 0x80020000u, addiu, addiu},                       // selector 0 keeps the original
        {2, 2, 0x00020000u, addiu, 0x24082222u},                 // any segment, upper half kept
        {2, 1, 0xA0020000u, addiu, 0x24081111u},
        {2, 3, 0x80020000u, addiu, addiu},                       // beyond the site's two values
        {3, 1, 0x80020000u, 0x24090005u, 0x24093333u},           // the site matching the word
        {3, 1, 0x80020004u, 0x24090005u, 0x24090005u},           // not a site
    };
    for (const Case& c : cases) {
        // Clears the selector of the previous case but keeps the installed sites, which is why
        // they are set just once.
        psx_mod_immediate_reset();
        select(c.group, c.selector);
        EXPECT_EQ(psx_mod_immediate_patch(c.addr, c.word), c.want) << c.group << "/" << c.selector;
        // The flag follows the selector, not the outcome: selector 3 exceeds the site's two values
        // and patches nothing, yet the flag is 1.
        EXPECT_EQ(g_psx_mod_immediate_live, c.selector != 0 ? 1 : 0);
    }
}

TEST_F(PatchSites, SelectorsNeedActivationAndOfflineSessions) {
    const PsxModImmediateSite s = imm(0x80020000u, 0x24080005u, 2, {7});
    psx_mod_immediate_set_sites(&s, 1);
    EXPECT_EQ(psx_mod_set_immediate_selector(2, 1), 0);  // outside activation
    EXPECT_EQ(psx_mod_immediate_selector(2), 0);
    psx_mod_immediate_begin_activation();
    // Groups run from 0 to 63 and selectors from 0 to 15, so both calls go one past the end.
    EXPECT_EQ(psx_mod_set_immediate_selector(64, 1), 0);
    EXPECT_EQ(psx_mod_set_immediate_selector(2, 16), 0);
    EXPECT_EQ(psx_mod_set_immediate_selector(2, 1), 1);
    psx_mod_immediate_end_activation();
    EXPECT_EQ(g_psx_mod_immediate_live, 1);

    EXPECT_EQ(psx_mod_immediate_begin_session(1), 1);
    // Selector 1 was accepted before, but starting the online session turns patching off.
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(2, 0), 1);  // 0 is accepted online
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
    // A nonzero selector is refused online and also marks the session invalid, which the check
    // after the activation reads.
    EXPECT_EQ(psx_mod_set_immediate_selector(2, 1), 0);
    psx_mod_immediate_end_activation();
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
}

TEST_F(PatchSites, GameConfigListsAreHandedOver) {
    std::vector<CorvantixV4::DrawDistanceClamp> clamps(2);
    clamps[0] = {0x80012340u, 0x8FA40010u, 4, 1000};
    // A negative `max` has to survive the handover, so it must stay signed all the way to the
    // site.
    clamps[1] = {0x80012300u, 0x8FA50010u, 5, -3};
    EXPECT_EQ(CorvantixV4::mod_install_draw_distance_clamps(clamps), 2);
    const PsxDrawDistanceClampSite* site = psx_draw_distance_clamp_find(0x80012300u, 0x8FA50010u);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->reg, 5u);
    EXPECT_EQ(site->max, -3);

    std::vector<CorvantixV4::ModImmediateSite> sites(2);
    sites[0] = {0x80020000u, 0x24080005u, 1, {0x10, 0x20}};
    sites[1] = {0x80020004u, 0x24080005u, 1, std::vector<uint16_t>(16, 1)};  // too many values
    EXPECT_EQ(CorvantixV4::mod_install_immediate_sites(sites), 1);
    // Selector 2 picks 0x20, the second value of the one site that was kept.
    select(1, 2);
    EXPECT_EQ(psx_mod_immediate_patch(0x80020000u, 0x24080005u), 0x24080020u);
}

}  // namespace
