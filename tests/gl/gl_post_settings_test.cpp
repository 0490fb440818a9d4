// Post-effect bookkeeping without a GL context: pass sizes, the output-rectangle threshold, the
// bloom and anti-aliasing setters, the stages they switch on, the classification want, the
// player's preset setting and its diagnostics text, and live uniform overrides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "gl/gl_debug_knobs.h"
#include "gl/gl_internal.h"
#include "gl/gl_pgxp.h"
#include "gl/gl_post.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

// Returns the diagnostics as a string cut to the reported length. A result of zero or less gives
// an empty string, so a failed call shows up as a failed search in the tests.
std::string debug_text() {
    char buf[4096];
    const int n = gl_renderer_post_shader_debug(buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

fs::path write_file(const std::string& name, const std::string& text) {
    // One private folder for the process's presets, removed when the process ends.
    static const cvx_test::TempDir presets;
    // The static folder is created on the first call and shared by later ones, which puts a preset
    // and the shader it names side by side.
    const fs::path& dir = presets.path();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
}

}  // namespace

// Sizes are cut down, not rounded: 750 * 0.25 = 187.5 gives 187. A result below one pixel becomes
// 1, and a scale above 1 enlarges, as 640 * 4 = 2560 shows.
TEST(GlPostChain, PassSizes) {
    struct Row {
        int w, h;
        float scale;
        int last, ew, eh;
    } rows[] = {
        {1001, 750, 0.25f, 0, 250, 187},
        {1001, 750, 0.0001f, 0, 1, 1},
        {1001, 750, 0.25f, 1, 1001, 750},  // the last pass draws the whole output
        {640, 480, 4.0f, 0, 2560, 1920},
        {8, 8, 0.5f, 0, 4, 4},
    };
    for (const Row& r : rows) {
        int w = 0, h = 0;
        glr::pfx_pass_size(r.w, r.h, r.scale, r.last, &w, &h);
        EXPECT_EQ(w, r.ew) << r.w << "x" << r.h << " scale " << r.scale;
        EXPECT_EQ(h, r.eh) << r.w << "x" << r.h << " scale " << r.scale;
    }
}

// The size threshold applies after clipping to the 640x480 output. A rectangle at x = -95 and 100
// wide keeps 5 columns, which is under the minimum of 8, so it does not run. The clipped rectangle
// is written back even then.
TEST(GlPostChain, OutputRectangleClipAndThreshold) {
    struct Row {
        int x, y, w, h, run, cx, cy, cw, ch;
    } rows[] = {
        {0, 0, 8, 8, 1, 0, 0, 8, 8},
        {0, 0, 7, 100, 0, 0, 0, 7, 100},
        {0, 0, 100, 7, 0, 0, 0, 100, 7},
        {-20, -10, 100, 100, 1, 0, 0, 80, 90},
        {600, 400, 100, 100, 1, 600, 400, 40, 80},
        {-95, 0, 100, 100, 0, 0, 0, 5, 100},
    };
    for (const Row& r : rows) {
        int x = r.x, y = r.y, w = r.w, h = r.h;
        EXPECT_EQ(glr::pfx_clip_rect(640, 480, &x, &y, &w, &h), r.run) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        EXPECT_EQ(x, r.cx);
        EXPECT_EQ(y, r.cy);
        EXPECT_EQ(w, r.cw);
        EXPECT_EQ(h, r.ch);
    }
}

TEST(GlPostChain, BloomStrengthIsClampedAndSwitchesClassification) {
    // A value left in the environment would replace each strength the table sets.
    unsetenv("PSX_BLOOM");
    const float nan = std::nanf("");
    struct Row {
        float in, stored;
    } rows[] = {{5.0f, 2.0f}, {-1.0f, 0.0f}, {nan, 0.0f}, {0.7f, 0.7f}, {2.0f, 2.0f}, {0.0f, 0.0f}};
    // The table ends with 0, which leaves bloom and the classification off for the tests that
    // follow.
    for (const Row& r : rows) {
        gl_renderer_set_bloom(r.in);
        EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), r.stored) << r.in;
        EXPECT_EQ((glr::pfx_enabled_stages() & 1u) != 0, r.stored > 0.0f) << r.in;
        // Bloom reads the mask, so it alone turns the bloom-source classification on.
        EXPECT_EQ(glr::s_bcls_on, r.stored > 0.0f ? 1 : 0) << r.in;
        EXPECT_EQ(glr::s_pgxp_render_wanted, glr::s_bcls_on) << r.in;
    }
}

// The variable is read again on each set call, so changing it between calls takes effect at once.
// It wins even over an argument of 0.
TEST(GlPostChain, BloomEnvironmentOverridesEveryCall) {
    setenv("PSX_BLOOM", "0.5", 1);
    gl_renderer_set_bloom(2.0f);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 0.5f);
    gl_renderer_set_bloom(0.0f);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 0.5f);
    setenv("PSX_BLOOM", "", 1);  // empty: the argument stands
    gl_renderer_set_bloom(1.25f);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 1.25f);
    unsetenv("PSX_BLOOM");
}

TEST(GlPostChain, AntiAliasingModesAndExclusiveStages) {
    struct Row {
        int in, stored;
        unsigned stages;
    } rows[] = {{1, 1, 4u}, {2, 2, 8u}, {7, 0, 0u}, {-1, 0, 0u}, {0, 0, 0u}};
    unsetenv("PSX_BLOOM");
    // The stage mask is compared as a whole below, and an active bloom would add bit 1, turning an
    // expected 4 into 5.
    gl_renderer_set_bloom(0.0f);
    // Unknown modes are stored as 0 instead of being clamped or ignored: 7 comes right after 2 and
    // switches anti-aliasing off.
    for (const Row& r : rows) {
        gl_renderer_set_post_aa(r.in);
        EXPECT_EQ(gl_renderer_post_aa(), r.stored) << r.in;
        EXPECT_EQ(glr::pfx_enabled_stages(), r.stages) << r.in;
    }
    // FXAA reads no mask: the classification stays off.
    gl_renderer_set_post_aa(1);
    EXPECT_EQ(glr::s_bcls_on, 0);
    EXPECT_EQ(gl_renderer_post_aa_passes(), 0u);  // nothing ran without a context
}

TEST(GlPostChain, BloomDebugTakesOnlyValuesInRange) {
    unsetenv("PSX_BLOOM");
    GlBloomReport r{};
    gl_renderer_bloom_debug(1.5f, 0.4f, 0, &r);
    EXPECT_FLOAT_EQ(r.strength, 1.5f);
    EXPECT_FLOAT_EQ(r.threshold, 0.4f);
    // Unlike the plain setter, which clamps 5 to 2, this call leaves the strength at 1.5 when
    // given 2.5.
    gl_renderer_bloom_debug(2.5f, 0.0f, 0, &r);  // out of range: both unchanged
    EXPECT_FLOAT_EQ(r.strength, 1.5f);
    EXPECT_FLOAT_EQ(r.threshold, 0.4f);
    // Negative values change nothing, which lets a caller read the report without touching the
    // settings.
    gl_renderer_bloom_debug(-1.0f, -1.0f, 0, &r);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 1.5f);
    EXPECT_EQ(r.passes, 0u);
    EXPECT_EQ(r.timed, 0u);
    EXPECT_DOUBLE_EQ(r.us_mean, 0.0);
    // A strength of 0 is in range and is applied although the threshold beside it is not. The
    // report pointer may be null.
    gl_renderer_bloom_debug(0.0f, -1.0f, 0, nullptr);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 0.0f);
    EXPECT_EQ(glr::s_bcls_on, 0);
}

TEST(GlPostChain, UserPresetStatusAndMaskWant) {
    // Must be unset before the first preset call, because a path taken from the environment stays
    // in force for the whole process.
    unsetenv("PSX_POST_SHADER");
    unsetenv("PSX_BLOOM");
    // With bloom and anti-aliasing off, the preset is the only thing left that can ask for the
    // mask.
    gl_renderer_set_bloom(0.0f);
    gl_renderer_set_post_aa(0);
    const fs::path good = write_file("masked.pfx", "pfx 1\npass a\nshader body.glsl\ninput u_m mask\n");
    write_file("body.glsl", "void main() { o = texture(u_m, v_uv); }\n");
    gl_renderer_set_post_shader(good.string().c_str());
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    EXPECT_NE(debug_text().find("\"status\":\"parsed: 1 passes\""), std::string::npos) << debug_text();
    EXPECT_EQ(glr::s_bcls_on, 1);  // the preset reads the mask

    const fs::path bad = write_file("bad.pfx", "pfx 1\n");
    // A preset that fails to parse does not leave the previous one running: the loaded flag and
    // the mask request both drop.
    gl_renderer_set_post_shader(bad.string().c_str());
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    EXPECT_NE(debug_text().find("\"status\":\"not loaded: line 1: no passes\""), std::string::npos) << debug_text();
    EXPECT_EQ(glr::s_bcls_on, 0);

    gl_renderer_set_post_shader(nullptr);
    EXPECT_EQ(glr::pfx_enabled_stages(), 0u);
    EXPECT_EQ(debug_text().substr(0, 10), "\"path\":\"\",");
}

// None of these files has to exist, since the path is reported even when loading fails. Each byte
// of an invalid sequence gets its own replacement, so the three surrogate bytes give three.
TEST(GlPostChain, DebugTextIsValidJsonForAnyPathBytes) {
    unsetenv("PSX_POST_SHADER");
    // The literal after \xff is split in two because a hex escape takes in every hex digit that
    // follows, and b is one.
    struct Row {
        const char* path;
        const char* json;
    } rows[] = {
        {"/x/caf\xc3\xa9.pfx", "/x/caf\xc3\xa9.pfx"},          // valid UTF-8 passes unchanged
        {"/x/a\xff" "b.pfx", "/x/a\\ufffdb.pfx"},               // a stray byte
        {"/x/\xc3(.pfx", "/x/\\ufffd(.pfx"},                    // a cut sequence
        {"/x/\xc0\xaf.pfx", "/x/\\ufffd\\ufffd.pfx"},           // an overlong form
        {"/x/\xed\xa0\x80.pfx", "/x/\\ufffd\\ufffd\\ufffd.pfx"},  // a surrogate
        {"/x/q\"b\\\x01.pfx", "/x/q\\\"b\\\\\\u0001.pfx"},
    };
    for (const Row& r : rows) {
        gl_renderer_set_post_shader(r.path);
        const std::string t = debug_text();
        // The prefix "path":" is 8 characters long, and the 2 covers the closing quote and comma.
        EXPECT_EQ(t.substr(0, 8 + std::strlen(r.json) + 2), std::string("\"path\":\"") + r.json + "\",") << t;
    }
    gl_renderer_set_post_shader(nullptr);
    // Text that does not fit gives 0 and an empty string, not a cut piece of JSON.
    char tiny[8];
    EXPECT_EQ(gl_renderer_post_shader_debug(tiny, sizeof tiny), 0);
    EXPECT_EQ(tiny[0], '\0');
}

// The table holds 16 names. u_gain takes one slot although it is set twice, and u_n1 to u_n15 take
// the other 15. The refused names use no slot, or u_n15 would not fit. Nothing here empties the
// table, so the count relies on no earlier test having set a uniform.
TEST(GlPostChain, LiveUniformOverrides) {
    psx_host_set_post_uniform("u_gain", 1.0f, 2.0f, 3.0f, 4.0f);
    psx_host_set_post_uniform("u_gain", 0.5f, 0.0f, 0.0f, 0.0f);  // same name: replaced
    psx_host_set_post_uniform("u_bad", std::nanf(""), 0.0f, 0.0f, 0.0f);
    psx_host_set_post_uniform("", 1.0f, 1.0f, 1.0f, 1.0f);
    psx_host_set_post_uniform("u_abcdefghijklmnopqrstuvwxyz01234", 1.0f, 1.0f, 1.0f, 1.0f);  // 32 characters
    for (int i = 1; i < 17; ++i) psx_host_set_post_uniform(("u_n" + std::to_string(i)).c_str(), 1.0f, 0.0f, 0.0f, 0.0f);
    const std::string t = debug_text();
    // The second call replaces all four components, so the earlier 2, 3 and 4 are gone.
    EXPECT_NE(t.find("\"u_gain\":[0.5,0,0,0]"), std::string::npos) << t;
    EXPECT_EQ(t.find("u_bad"), std::string::npos);
    EXPECT_EQ(t.find("u_abcdef"), std::string::npos);
    EXPECT_NE(t.find("\"u_n15\""), std::string::npos);
    EXPECT_EQ(t.find("\"u_n16\""), std::string::npos) << t;  // the seventeenth name is ignored
}

TEST(GlPostChain, SharedVertexStageCompiles) {
    if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0) GTEST_SKIP() << "no glslangValidator";
    // The validator picks the shader stage from the .vert extension, so the file name matters.
    const fs::path f = write_file("post.vert", glr::PFX_POST_VS);
    EXPECT_EQ(std::system(("glslangValidator " + f.string() + " >/dev/null 2>&1").c_str()), 0);
}

// Last in the file: the pin holds for the rest of the process.
TEST(GlPostChain, EnvironmentPinsThePresetPath) {
    // The built-in shader needs no file of its own, so this preset loads from a single file.
    const fs::path envp = write_file("env.pfx", "pfx 1\npass a\nshader builtin:fxaa\ninput u_tex source\n");
    setenv("PSX_POST_SHADER", envp.string().c_str(), 1);
    // The argument names a file that cannot load, so a loaded preset proves that the environment's
    // path was used.
    gl_renderer_set_post_shader("/nonexistent/other.pfx");
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    gl_renderer_set_post_shader("");  // ignored from now on
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    EXPECT_NE(debug_text().find(envp.filename().string()), std::string::npos);
    unsetenv("PSX_POST_SHADER");
}
