// The renderer settings commands through a loopback client: each answers with the value the
// renderer holds after the request, and out-of-range values take the renderer's own rule.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "debug_json_client.h"
#include "gl/gl_renderer.h"

using nlohmann::json;

namespace {

using cvx_test::InTempDir;
using cvx_test::request;

// Sends one-line JSON requests and checks the parsed replies. A first pass calls each command with
// no settings, and a second runs an ordered table of setters. The renderer keeps its settings
// between requests, so some rows in the table rest on what earlier rows left behind. At the end
// two getters read the renderer directly, to show that the replies told its real state.
TEST(DebugRenderCmds, EveryCommandAnswersOneJsonLineWithDefaults) {
    for (const char* name : {"dithering", "texture_filter", "accurate_blending", "texture_lod", "post_aa",
                             "gl_ws_ablate", "gl_wide_fast", "gl_texwin_batch", "bloom", "scanline", "gl_interp",
                             "batch_sites"}) {
        const json j = request(std::string("{\"cmd\":\"") + name + "\",\"id\":8}");
        // Text that did not parse comes back as a discarded value, so the test stops here before
        // it looks up keys in it.
        ASSERT_FALSE(j.is_discarded()) << name;
        EXPECT_EQ(j["id"], 8) << name;
        EXPECT_EQ(j["ok"], true) << name;
    }
}

TEST(DebugRenderCmds, SettersReadBackWhatIsInForce) {
    struct Case {
        const char* request;
        const char* member;
        // Held as json so that one column can carry integers, fractions and the text "vblank".
        json expect;
    };
    // The order of the rows matters. An aniso of 32 is clamped to 16 and 0 is raised to 1, while a
    // dithering mode of 3 falls back to 0, and a scanline pct of 150 is ignored, leaving the 40
    // set one row before.
    const Case cases[] = {
        {"{\"cmd\":\"dithering\",\"mode\":2}", "mode", 2},
        {"{\"cmd\":\"dithering\",\"mode\":3}", "mode", 0},
        {"{\"cmd\":\"dithering\",\"mode\":1}", "mode", 1},
        {"{\"cmd\":\"dithering\",\"mode\":-4}", "mode", 1},  // negative: only reads
        {"{\"cmd\":\"accurate_blending\",\"on\":9}", "on", 1},
        {"{\"cmd\":\"accurate_blending\",\"on\":0}", "on", 0},
        {"{\"cmd\":\"texture_lod\",\"mode\":1,\"aniso\":4}", "aniso", 4},
        {"{\"cmd\":\"texture_lod\",\"aniso\":32}", "aniso", 16},
        {"{\"cmd\":\"texture_lod\",\"aniso\":32}", "mode", 1},  // the missing key keeps its value
        {"{\"cmd\":\"texture_lod\",\"aniso\":0}", "aniso", 1},
        {"{\"cmd\":\"texture_lod\"}", "aniso", 1},
        {"{\"cmd\":\"post_aa\",\"mode\":2}", "mode", 2},
        {"{\"cmd\":\"post_aa\",\"mode\":5}", "mode", 0},
        {"{\"cmd\":\"post_aa\"}", "gpu_us", 0.0},
        {"{\"cmd\":\"gl_ws_ablate\",\"mode\":3}", "mode", 3},
        {"{\"cmd\":\"gl_ws_ablate\",\"mode\":4}", "mode", 0},
        {"{\"cmd\":\"gl_wide_fast\",\"on\":3}", "on", 1},
        {"{\"cmd\":\"gl_texwin_batch\",\"on\":0}", "on", 0},
        {"{\"cmd\":\"gl_texwin_batch\",\"on\":2}", "on", 1},
        {"{\"cmd\":\"bloom\",\"strength\":1.5,\"threshold\":0.75}", "strength", 1.5},
        {"{\"cmd\":\"bloom\",\"strength\":3}", "strength", 1.5},
        {"{\"cmd\":\"bloom\",\"threshold\":0}", "threshold", 0.75},
        {"{\"cmd\":\"bloom\",\"strength\":\"0.25\"}", "strength", 0.25},
        {"{\"cmd\":\"scanline\",\"on\":1,\"pct\":40}", "strength_pct", 40},
        {"{\"cmd\":\"scanline\",\"pct\":150}", "strength_pct", 40},
        {"{\"cmd\":\"scanline\",\"pct\":0}", "strength_pct", 0},
        {"{\"cmd\":\"scanline\",\"on\":5}", "scanlines", 1},
        {"{\"cmd\":\"scanline\",\"on\":0}", "scanlines", 0},
        {"{\"cmd\":\"gl_interp\"}", "source", "vblank"},
    };
    for (const Case& c : cases) {
        const json j = request(c.request);
        ASSERT_FALSE(j.is_discarded()) << c.request;
        EXPECT_EQ(j["ok"], true) << c.request;
        // Numbers compare by value across integer and floating types, so a reply of 0 would also
        // match the row that expects 0.0.
        EXPECT_EQ(j[c.member], c.expect) << c.request;
    }
    // The last dithering row that sets anything asks for mode 1, and the last batching row sends
    // 2, which is stored as 1.
    EXPECT_EQ(gl_renderer_dithering(), 1);
    EXPECT_EQ(gl_renderer_get_texture_window_batching(), 1);
}

}  // namespace
