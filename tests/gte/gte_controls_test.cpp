// Projection controls: dome settings and probe, and the field-of-view setting reader.
#include <gtest/gtest.h>

#include <string>

#include "gte/gte_controls.h"
#include "gte/gte_internal.h"
#include "support/machine_fixture.h"

namespace {

// Runs the reader with stderr captured, so a test can check both the returned scale and the
// warning. Each CaptureStderr needs its GetCapturedStderr before the next capture starts, because
// gtest allows only one stderr capture at a time.
double load(const std::string& text, std::string* err) {
    testing::internal::CaptureStderr();
    const double v = psx_projection_scale_from_config(text.data(), text.size(), "game.toml");
    *err = testing::internal::GetCapturedStderr();
    return v;
}

}  // namespace

TEST(GteControls, FovScaleFromGameConfiguration) {
    struct Case {
        const char* text;
        double value;
        const char* message;  // nullptr: silent
    } cases[] = {
        {"[video]\nfov_scale = 1.25\n", 1.25, nullptr},
        {"[video]\nfov_scale = 2\n", 2.0, nullptr},
        {"[video]\nfov_scale = 8.0\n", 8.0, nullptr},
        {"[video]\nother = 1\n", 1.0, nullptr},
        {"title = \"x\"\n", 1.0, nullptr},
        {"[video]\nfov_scale = 0\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = 9\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = nan\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = \"wide\"\n", 1.0, "must be a number"},
        {"[video\nfov_scale = 2\n", 1.0, ""},
    };
    for (const Case& k : cases) {
        std::string err;
        EXPECT_EQ(load(k.text, &err), k.value) << k.text;
        // A missing section or key is no error: the scale is 1.0 and nothing is printed.
        // Out-of-range or mistyped values also give 1.0, so only the message tells the two apart.
        if (!k.message) {
            EXPECT_TRUE(err.empty()) << err;
        } else {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(err.rfind("corvantix: [video] fov_scale ignored (", 0), 0u) << err;
            EXPECT_NE(err.find(k.message), std::string::npos) << err;
            EXPECT_NE(err.find("); using 1.0 (faithful)\n"), std::string::npos) << err;
        }
    }
    std::string err;
    testing::internal::CaptureStderr();
    // Null text of length zero gives 1.0 too, but with a warning, unlike text that merely lacks
    // the key.
    EXPECT_EQ(psx_projection_scale_from_config(nullptr, 0, "game.toml"), 1.0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("fov_scale ignored"), std::string::npos);
}

TEST(GteControls, DomeExpandRatio) {
    using namespace Corvantix::GTE::detail;
    // The ratio is the aspect over 4:3, kept as a fraction: 16 * 3 = 48 over 9 * 4 = 36.
    gte_ws_set_dome_expand(1, 16, 9);
    EXPECT_EQ(s_ws_dome_on, 1);
    EXPECT_EQ(s_ws_dome_num, 48);  // not reduced
    EXPECT_EQ(s_ws_dome_den, 36);
    // 4:3 gives 12 over 12, a factor of one, while the switch argument stays 1.
    gte_ws_set_dome_expand(1, 4, 3);
    EXPECT_EQ(s_ws_dome_num, s_ws_dome_den);
    gte_ws_set_dome_expand(0, 16, 0);
    EXPECT_EQ(s_ws_dome_on, 0);
    EXPECT_EQ(s_ws_dome_num, 1);
}

TEST(GteControls, DomeSitesAreMaskedAndCapped) {
    using namespace Corvantix::GTE::detail;
    uint32_t sites[40];
    // The top bits must be dropped when stored: 0xE0000100 becomes 0x100, and entry 31 becomes
    // 0x11F.
    for (uint32_t i = 0; i < 40; ++i) sites[i] = 0xE0000000u | (0x100u + i);
    gte_ws_configure_dome_sites(sites, 40);
    EXPECT_EQ(s_ws_dome_call_sites_n, 32);
    EXPECT_EQ(s_ws_dome_call_sites[0], 0x100u);
    EXPECT_EQ(s_ws_dome_call_sites[31], 0x11Fu);
    // A negative count leaves an empty list.
    gte_ws_configure_dome_sites(sites, -3);
    EXPECT_EQ(s_ws_dome_call_sites_n, 0);
}

TEST(GteControls, DomeProbeKeepsFortyEightSites) {
    using namespace Corvantix::GTE::detail;
    gte_dome_probe(1, 100);
    // One caller more than the table holds: site 49 finds it full and gets no entry.
    for (uint32_t site = 1; site <= 49; ++site) {
        s_gte_caller_ra = site;
        dome_probe_note(150);
        dome_probe_note(99);  // below the threshold
    }
    // A site already in the full table is still updated. Its count is 2, from 150 and 400; the 99
    // did not count.
    s_gte_caller_ra = 1;
    dome_probe_note(400);
    int32_t sites[64], counts[64], max_sz[64];
    ASSERT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 64), 48);
    EXPECT_EQ(sites[0], 1);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(max_sz[0], 400);
    EXPECT_EQ(sites[47], 48);
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 0), 0);
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 3), 3);
    gte_dome_probe(0, 0);  // off keeps the entries
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 64), 48);
    gte_dome_probe(1, 0);  // on empties them
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 64), 0);
    gte_dome_probe(0, 4000);
    // The caller address is a global that dome_probe_note reads as the site, so it is cleared for
    // later tests.
    s_gte_caller_ra = 0;
}

TEST(GteControls, SuppressAndThreshold) {
    EXPECT_EQ(gte_ws_set_suppress(7), 1);
    EXPECT_EQ(gte_ws_set_suppress(0), 0);
    gte_ws_set_far_threshold(1234);
    EXPECT_EQ(gte_ws_get_far_threshold(), 1234);
    gte_ws_set_far_threshold(900);
    // Preset to nonzero, so that the zeros read below prove the call wrote them.
    int32_t mn = 1, mx = 1, n = 1, far = 1;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(n, 0);
}
