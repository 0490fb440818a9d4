// The GL callbacks of a VR frame under a real GL 3.3 context: eye copies into sRGB and linear
// swapchain images (numpy checks the colour conversion), surface layers placed in front of the
// eye, the flat-picture copy, and every piece of GL state the callbacks touch read back unchanged.
// The front end has no runtime here, so a test hook opens the frame and supplies the eye poses,
// and the stereo pair the callbacks read is a pair of textures the test makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gl/gl_openxr.h"
#include "gl/gl_pass.h"
#include "gl/gl_pass_internal.h"
#include "gl_session.h"
#include "support/machine_fixture.h"

namespace {

// The eye images are small enough that eye_pattern's column * 4 (up to 252) and row * 8 (up to
// 248) fit a byte without wrapping.
constexpr int kW = 64, kH = 32;
// The GL internal formats GL_SRGB8_ALPHA8 and GL_RGBA8 as 64-bit numbers, the type in which
// open_frame hands over the swapchain format.
constexpr int64_t kSrgb8Alpha8 = 0x8C43, kRgba8 = 0x8058;

// Makes a texture with one level; the nearest filters keep it complete without mipmaps. It binds
// on whichever unit is active and leaves that unit's 2D binding at 0. With a pixel unpack buffer
// bound, GL would read px as an offset into that buffer, so callers unbind it first.
GLuint make_tex(GLint internal, int w, int h, const void* px) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Wraps a texture as colour attachment 0. GL_FRAMEBUFFER names the draw and the read binding
// together, so both are at 0 on return.
GLuint make_fbo(GLuint tex) {
    GLuint f = 0;
    p_glGenFramebuffers(1, &f);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, f);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    return f;
}

// The texture's pixels as stored, row 0 first.
std::vector<uint8_t> read_tex(GLuint tex, int w, int h) {
    // Must be fetched before make_fbo, which leaves the read binding at 0.
    GLint prev = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev);
    const GLuint f = make_fbo(tex);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, f);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prev));
    p_glDeleteFramebuffers(1, &f);
    return px;
}

// Red gives the column and green the row, so a flip, shift or swap of axes changes the bytes.
// Pixel (10, 3) is 40, 24, 45, 255. Blue reaches 63 * 3 + 31 * 5 = 344 and is cut to its low byte.
std::vector<uint8_t> eye_pattern() {
    std::vector<uint8_t> px(kW * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &px[(y * kW + x) * 4];
            p[0] = static_cast<uint8_t>(x * 4), p[1] = static_cast<uint8_t>(y * 8);
            p[2] = static_cast<uint8_t>((x * 3 + y * 5) & 0xFF), p[3] = 255;
        }
    return px;
}

// Every GL state the callbacks may touch, as numbers.
std::vector<GLint> gl_state() {
    // The values go in a fixed order, so two snapshots can be compared as whole vectors; a
    // difference is located by its index.
    std::vector<GLint> v;
    const GLenum ints[] = {GL_CURRENT_PROGRAM, GL_VERTEX_ARRAY_BINDING, GL_ARRAY_BUFFER_BINDING, GL_ACTIVE_TEXTURE,
                           GL_DRAW_FRAMEBUFFER_BINDING, GL_READ_FRAMEBUFFER_BINDING, GL_READ_BUFFER,
                           GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA,
                           GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA, GL_UNPACK_ALIGNMENT,
                           GL_PIXEL_UNPACK_BUFFER_BINDING, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                           GL_UNPACK_SKIP_PIXELS};
    for (GLenum e : ints) {
        GLint x = 0;
        glGetIntegerv(e, &x);
        v.push_back(x);
    }
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    v.insert(v.end(), vp, vp + 4);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (GLboolean b : mask) v.push_back(b);
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB})
        v.push_back(glIsEnabled(cap));
    // The glcap view of blend and stencil is recorded beside glIsEnabled's answer, so a callback
    // that leaves either one changed fails the comparison.
    v.push_back(glr::glcap_blend_enabled());
    v.push_back(glr::glcap_stencil_enabled());
    // The texture on each of the first four units and the 2D filters of the one on unit 0.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // GL_TEXTURE_BINDING_2D answers for the active unit alone, so the loop has to select each unit
    // in turn. The active unit was read beforehand and is put back afterwards, which keeps the
    // snapshot from disturbing what it measures.
    for (int u = 0; u < 4; ++u) {
        p_glActiveTexture(GL_TEXTURE0 + u);
        GLint t = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &t);
        v.push_back(t);
    }
    p_glActiveTexture(static_cast<GLenum>(active));
    return v;
}

// Filters belong to the texture object, not to the context, so they are read here and compared
// apart from gl_state's vector. The active unit's binding is put back.
GLint tex_filter(GLuint tex, GLenum which) {
    GLint prev = 0, f = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexParameteriv(GL_TEXTURE_2D, which, &f);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
    return f;
}

// Opens a GL session at scale 1 and points the current published stereo pair at two textures
// holding the same pattern. eye_px stays on the CPU as the reference for what an eye that was not
// drawn into must still hold.
struct XrGl : ::testing::Test {
    GlSession session;
    GLuint eye_tex[2] = {0, 0}, eye_fbo[2] = {0, 0};
    std::vector<uint8_t> eye_px = eye_pattern();

    void SetUp() override {
        ASSERT_EQ(session.open(1), 1);
        for (int e = 0; e < 2; ++e) {
            eye_tex[e] = make_tex(GL_RGBA8, kW, kH, eye_px.data());
            eye_fbo[e] = make_fbo(eye_tex[e]);
        }
        // The published stereo pair the callbacks read.
        saved_stage = glr::s_stereo_pair[glr::s_stereo_current];
        // The pair and its valid flag are globals, saved before they are overwritten so that
        // TearDown can put them back.
        saved_valid = glr::s_stereo_valid;
        glr::StereoStage& f = glr::s_stereo_pair[glr::s_stereo_current];
        for (int e = 0; e < 2; ++e) {
            f.tex[e] = eye_tex[e], f.fbo[e] = eye_fbo[e];
            f.w[e] = kW, f.h[e] = kH;
        }
        // BeginRecordsThePairItStartsFrom expects to find this id in s_xr_begin_pair.
        f.pair_id = 7;
        f.guest_cycle = 1234;
        glr::s_stereo_valid = 1;
    }
    glr::StereoStage saved_stage;
    int saved_valid = 0;
    // Restores through s_stereo_current, so a test must not change that index. It also closes the
    // test frame and sets the gamma to 1, which the exact-copy test requires on entry.
    void TearDown() override {
        glr::s_stereo_pair[glr::s_stereo_current] = saved_stage;
        glr::s_stereo_valid = saved_valid;
        psx_openxr_test_set_frame(0, 0, 0, nullptr, nullptr);
        psx_openxr_enable(0);
        gl_renderer_set_post_gamma(1.0f);
    }
    // Opens a frame with both eyes at the origin looking down -z through a +-45 degree view.
    static void open_frame(int64_t format) {
        // Each pose is a position followed by a quaternion with w last, here the identity. The
        // view is given as tangents, with left and right first: tan 45 degrees is 1, so the
        // picture spans -1 to 1 both ways.
        const OpenXrEyePose poses[2] = {{{0, 0, 0}, {0, 0, 0, 1}}, {{0, 0, 0}, {0, 0, 0, 1}}};
        const float fov[2][4] = {{-1, 1, 1, -1}, {-1, 1, 1, -1}};
        psx_openxr_test_set_frame(1, 1, format, poses, fov);
    }
    // Puts unusual values into every state the callbacks touch.
    struct Odd {
        // Keeps the GL names made by set_odd_state, so that clear_odd_state can unbind and delete
        // its objects.
        GLuint prog = 0, vao = 0, buf = 0, pbo = 0, tex[4] = {0, 0, 0, 0}, fb_tex = 0, fb = 0;
    };
    // caps switches all the capabilities on or off together. Tests need both: with them on, a
    // callback that disables one and forgets it is caught; with them off, one that leaves
    // something enabled is.
    static void set_odd_state(Odd& o, int caps) {
        p_glGenVertexArrays(1, &o.vao);
        p_glBindVertexArray(o.vao);
        p_glGenBuffers(1, &o.buf);
        p_glBindBuffer(GL_ARRAY_BUFFER, o.buf);
        p_glGenBuffers(1, &o.pbo);
        p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, o.pbo);
        p_glBufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STREAM_DRAW);
        p_glUseProgram(glr::s_blit_prog);
        std::vector<uint8_t> one(4 * 4, 9);
        // The textures below are made from client memory or a null pointer. With the buffer still
        // bound, GL would take those pointers as offsets into it. It is bound again once the
        // uploads are done.
        p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        o.fb_tex = make_tex(GL_RGBA8, 8, 8, nullptr);
        o.fb = make_fbo(o.fb_tex);
        for (int u = 0; u < 4; ++u) {
            o.tex[u] = make_tex(GL_RGBA8, 1, 1, one.data());
            p_glActiveTexture(GL_TEXTURE0 + u);
            glBindTexture(GL_TEXTURE_2D, o.tex[u]);
        }
        p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, o.pbo);
        // A unit other than 0, so that a callback which simply ends on unit 0 is noticed.
        p_glActiveTexture(GL_TEXTURE2);
        p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, o.fb);
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, o.fb);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glViewport(1, 2, 30, 40);
        // A draw made with this mask would lose green and alpha, so a callback has to set its own
        // mask as well as put this one back.
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
        // The colour and alpha halves differ in factors and equation, so restoring them with one
        // non-separate call would show.
        p_glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_DST_ALPHA, GL_SRC_COLOR);
        p_glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
        // An RGBA8 upload with these settings in force would start 5 * 4 + 2 * 4 = 28 bytes into
        // its data and step 20 bytes a row. A callback that uploads pixels needs its own values
        // first.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 5);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 1);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 2);
        glr::glcap_blend(caps);
        glr::glcap_stencil(caps);
        for (GLenum cap : {GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB}) {
            if (caps)
                glEnable(cap);
            else
                glDisable(cap);
        }
    }
    // Runs after each callback, before the next set_odd_state: that function uploads textures and
    // relies on the default unpack settings and on no unpack buffer being bound.
    static void clear_odd_state(Odd& o) {
        p_glBindVertexArray(0);
        p_glBindBuffer(GL_ARRAY_BUFFER, 0);
        p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        p_glUseProgram(0);
        p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
        // The read buffer is state of the bound framebuffer, and GL_BACK is valid only for the
        // window's, so framebuffer 0 must be bound first.
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glr::glcap_blend(0);
        glr::glcap_stencil(0);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        p_glActiveTexture(GL_TEXTURE0);
        p_glDeleteVertexArrays(1, &o.vao);
        p_glDeleteBuffers(1, &o.buf);
        p_glDeleteBuffers(1, &o.pbo);
        p_glDeleteFramebuffers(1, &o.fb);
    }
};

// A surface record of one colour (RGBA8) held by the caller.
OpenXrSurface solid_surface(std::vector<uint8_t>& px, const uint8_t rgba[4], float x, float y, float z,
                            const float q[4], float w_m, float h_m, uint32_t flags) {
    // The record returned points into px, so the vector must outlive its use and must not be
    // reallocated meanwhile. Calling again with the same vector keeps its 64 bytes in place and
    // only recolours them.
    px.resize(4 * 4 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = rgba[i % 4];
    OpenXrSurface s;
    // Fields not set below are zero.
    std::memset(&s, 0, sizeof s);
    s.size = sizeof s;
    s.width = s.height = 4;
    s.flags = flags;
    s.position[0] = x, s.position[1] = y, s.position[2] = z;
    std::memcpy(s.orientation, q, sizeof s.orientation);
    s.width_m = w_m, s.height_m = h_m;
    s.pixels = px.data();
    return s;
}

TEST_F(XrGl, EyeCopyIntoAnSrgbImageIsTheFlippedBlit) {
    open_frame(kSrgb8Alpha8);
    // Another gamma would take the converting draw, and the bytes could not be compared exactly.
    ASSERT_EQ(gl_renderer_get_post_gamma(), 1.0f);
    const GLuint target = make_tex(GL_SRGB8_ALPHA8, kW, kH, nullptr);
    ASSERT_EQ(openxr_copy_eye(1, target, kW, kH), 1);
    const auto got = read_tex(target, kW, kH);
    // Target row 0 must equal eye row 31, whose green is 248, and so on; no tolerance is allowed.
    for (int y = 0; y < kH; ++y)
        ASSERT_EQ(0, std::memcmp(&got[y * kW * 4], &eye_px[(kH - 1 - y) * kW * 4], kW * 4)) << "row " << y;
    glDeleteTextures(1, &target);
}

TEST_F(XrGl, EyeCopyIntoALinearImageConvertsFromSrgb) {
    cvx_test::TempDir dir;
    // Three combinations run: linear at gamma 1, then linear and sRGB at gamma 2. Gamma comes
    // before the decode. Red 128, in column 32, becomes about 55 in a linear image at gamma 1 and
    // 117 at gamma 2; in an sRGB image at gamma 2 it becomes about 181.
    for (const float gamma : {1.0f, 2.0f}) {
        gl_renderer_set_post_gamma(gamma);
        // An sRGB image under a gamma other than 1 takes the converting draw too (without the
        // sRGB decode); a linear one always decodes.
        for (const int64_t format : {kRgba8, kSrgb8Alpha8}) {
            if (format == kSrgb8Alpha8 && gamma == 1.0f) continue;
            open_frame(format);
            const GLuint target = make_tex(format == kRgba8 ? GL_RGBA8 : GL_SRGB8_ALPHA8, kW, kH, nullptr);
            ASSERT_EQ(openxr_copy_eye(0, target, kW, kH), 1);
            const auto got = read_tex(target, kW, kH);
            glDeleteTextures(1, &target);
            cvx_test::write_file(dir / "eye.rgba", eye_px);
            cvx_test::write_file(dir / "got.rgba", got);
            // The script computes the expected picture independently in floating point. It flips
            // the rows as the copy does, leaves alpha unconverted and prints the largest
            // difference over all pixels and channels.
            cvx_test::write_text(dir / "check.py",
                                 "import sys, numpy as np\n"
                                 "w, h, gamma, lin = int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])\n"
                                 "eye = np.fromfile(sys.argv[1] + '/eye.rgba', np.uint8).reshape(h, w, 4) / 255.0\n"
                                 "got = np.fromfile(sys.argv[1] + '/got.rgba', np.uint8).reshape(h, w, 4).astype(float)\n"
                                 "c = eye[::-1].copy()\n"
                                 "rgb = c[..., :3]\n"
                                 "if gamma != 1: rgb = np.maximum(rgb, 0) ** (1 / gamma)\n"
                                 "if lin: rgb = np.where(rgb <= 0.04045, rgb / 12.92, ((rgb + 0.055) / 1.055) ** 2.4)\n"
                                 "c[..., :3] = rgb\n"
                                 "print('%.4f' % np.abs(got - c * 255).max())\n");
            std::string out;
            ASSERT_EQ(cvx_test::run_command("/usr/bin/python3 " + (dir / "check.py").string() + " " + dir.path().string() +
                                                " " + std::to_string(kW) + " " + std::to_string(kH) + " " +
                                                std::to_string(gamma) + " " + (format == kRgba8 ? "1" : "0"),
                                            &out),
                      0)
                << out;
            // The difference is in 8-bit steps; one step leaves room for rounding in the shader
            // and in the store.
            EXPECT_LE(std::stod(out), 1.0) << "gamma " << gamma << " format " << format;
        }
    }
}

TEST_F(XrGl, SurfaceLayersArePlacedInFrontOfTheEye) {
    open_frame(kSrgb8Alpha8);
    const float id[4] = {0, 0, 0, 1};
    // Opaque, so covered pixels can be compared with the colour exactly.
    const uint8_t red[4] = {250, 10, 20, 255};
    std::vector<uint8_t> px;
    // One metre ahead, half a metre wide, through +-45 degrees: the middle quarter of the eye.
    OpenXrSurface s = solid_surface(px, red, 0, 0, -1, id, 0.5f, 0.5f, 0);
    ASSERT_EQ(psx_openxr_surface(&s), 1);
    ASSERT_EQ(openxr_surface_draw(0), 1);
    auto got = read_tex(eye_tex[0], kW, kH);
    const auto at = [&](const std::vector<uint8_t>& img, int x, int y) { return &img[(y * kW + x) * 4]; };
    EXPECT_EQ(0, std::memcmp(at(got, kW / 2, kH / 2), red, 4));
    // The edges lie at tangents +-0.25, which is columns 24 to 40 and rows 12 to 20 of the eye.
    // Pixel (26, 18) is therefore inside, while (42, 16), checked below, is just past the right
    // edge.
    EXPECT_EQ(0, std::memcmp(at(got, kW / 2 - 6, kH / 2 + 2), red, 4));
    EXPECT_EQ(0, std::memcmp(at(got, 2, 2), at(eye_px, 2, 2), 4)) << "outside the surface the eye is kept";
    EXPECT_EQ(0, std::memcmp(at(got, kW / 2 + 10, kH / 2), at(eye_px, kW / 2 + 10, kH / 2), 4));
    // The other eye was not drawn into.
    EXPECT_EQ(read_tex(eye_tex[1], kW, kH), eye_px);

    // Surfaces are drawn over the eye picture itself, so the pattern has to be written back before
    // the next case. The texture object stays the same, which keeps its framebuffer attachment
    // valid.
    const auto reset_eye = [&] {
        glBindTexture(GL_TEXTURE_2D, eye_tex[0]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, eye_px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    };
    // A floor tile turned 90 degrees about x: its lower corners at z = -0.26 + 0.25 = -0.01
    // are too close, so nothing of it is drawn; 4 cm further away it is drawn.
    const float tilt[4] = {-static_cast<float>(M_SQRT1_2), 0, 0, static_cast<float>(M_SQRT1_2)};
    // The half height of 0.25 lies along z after the turn. At -0.30 the near edge is at z = -0.05
    // and falls below the view, at tangent -0.1 / 0.05 = -2, but the far edge at -0.55 has tangent
    // -0.18, so part of the tile is visible.
    for (const float z : {-0.26f, -0.30f}) {
        reset_eye();
        s = solid_surface(px, red, 0, -0.1f, z, tilt, 0.5f, 0.5f, 0);
        // Expecting an untouched eye also requires that the upright surface from the first part is
        // no longer drawn.
        ASSERT_EQ(psx_openxr_surface(&s), 1);
        ASSERT_EQ(openxr_surface_draw(0), 1);
        if (z == -0.26f)
            EXPECT_EQ(read_tex(eye_tex[0], kW, kH), eye_px) << "a corner 1 cm in front of the eye hides the surface";
        else
            EXPECT_NE(read_tex(eye_tex[0], kW, kH), eye_px);
    }
    // A surface that faces the viewer, placed on the viewer, is not drawn; a metre away it is.
    for (const float z : {0.0f, -1.0f}) {
        reset_eye();
        // The last argument sets the flag for facing the viewer. At z = 0 the direction from
        // surface to eye has zero length, so there is nothing to turn towards.
        s = solid_surface(px, red, 0, 0, z, id, 0.5f, 0.5f, 1);
        ASSERT_EQ(psx_openxr_surface(&s), 1);
        ASSERT_EQ(openxr_surface_draw(0), 1);
        got = read_tex(eye_tex[0], kW, kH);
        if (z == 0.0f)
            EXPECT_EQ(got, eye_px);
        else
            EXPECT_EQ(0, std::memcmp(at(got, kW / 2, kH / 2), red, 4));
    }
    // A field of view with no width draws nothing.
    reset_eye();
    const OpenXrEyePose poses[2] = {{{0, 0, 0}, {0, 0, 0, 1}}, {{0, 0, 0}, {0, 0, 0, 1}}};
    // Left and right are both 1, so the width a projection would divide by is 1 - 1 = 0. The draw
    // must still answer 1, with the eye unchanged.
    const float flat[2][4] = {{1, 1, 1, -1}, {1, 1, 1, -1}};
    psx_openxr_test_set_frame(1, 1, kSrgb8Alpha8, poses, flat);
    ASSERT_EQ(openxr_surface_draw(0), 1);
    EXPECT_EQ(read_tex(eye_tex[0], kW, kH), eye_px);
}

TEST_F(XrGl, NativeCopyTakesThePublishedRectangle) {
    // The published rectangle is a global, so it is saved here and put back at the end.
    const int saved[4] = {s_native_surface_rect[0], s_native_surface_rect[1], s_native_surface_rect[2],
                          s_native_surface_rect[3]};
    // The window picture: one colour in the rectangle (8, 8, 16, 16).
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    // glClear obeys the scissor but not the viewport: the scissor is off for the black background,
    // then on to confine the second clear to the rectangle.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(8, 8, 16, 16);
    glClearColor(0.8f, 0.4f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    s_native_surface_rect[0] = 8, s_native_surface_rect[1] = 8, s_native_surface_rect[2] = 16, s_native_surface_rect[3] = 16;
    // The clear colour in bytes: 0.8, 0.4 and 0.2 times 255.
    const uint8_t c[3] = {204, 102, 51};
    for (const int64_t format : {kSrgb8Alpha8, kRgba8}) {
        open_frame(format);
        const GLuint target = make_tex(format == kRgba8 ? GL_RGBA8 : GL_SRGB8_ALPHA8, 8, 8, nullptr);
        ASSERT_EQ(openxr_copy_native(0, target, 8, 8), 1);
        const auto got = read_tex(target, 8, 8);
        for (int i = 0; i < 3; ++i) {
            double want = c[i];
            // A linear image must hold the decoded colour: 204 becomes about 154, 102 about 34 and
            // 51 about 8. An sRGB image keeps the bytes as they are.
            if (format == kRgba8) {
                const double v = c[i] / 255.0;
                want = 255.0 * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
            }
            // Pixel (3, 3) is well inside the 8 x 8 target. Black mixed in from outside the
            // rectangle would lower its value.
            EXPECT_NEAR(got[(3 * 8 + 3) * 4 + i], want, 1.0) << "format " << format << " channel " << i;
        }
        glDeleteTextures(1, &target);
    }
    std::memcpy(s_native_surface_rect, saved, sizeof saved);
}

TEST_F(XrGl, CallbacksPutBackEveryStateTheyTouch) {
    const float id[4] = {0, 0, 0, 1};
    const uint8_t blue[4] = {0, 0, 255, 128};
    std::vector<uint8_t> px;
    open_frame(kRgba8);
    OpenXrSurface s = solid_surface(px, blue, 0, 0, -1, id, 0.5f, 0.5f, 0);
    ASSERT_EQ(psx_openxr_surface(&s), 1);
    s_native_surface_rect[0] = 0, s_native_surface_rect[1] = 0, s_native_surface_rect[2] = 32, s_native_surface_rect[3] = 32;
    const GLuint target = make_tex(GL_RGBA8, 16, 16, nullptr);
    glBindTexture(GL_TEXTURE_2D, eye_tex[0]);
    // The texture has no mipmaps, so it is incomplete under this filter and cannot be sampled
    // properly. A callback that samples it must set a filter of its own, then put this unusual one
    // back, which is checked after the loops.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    for (const int64_t format : {kRgba8, kSrgb8Alpha8}) {
        open_frame(format);
        // The low two bits pick the callback and bit 2 turns the capabilities off: 2 is the
        // surface draw with them on, 6 the same draw with them off.
        for (int which = 0; which < 8; ++which) {
            Odd odd;
            set_odd_state(odd, which & 4 ? 0 : 1);
            // Reads out an error from the set-up, which would otherwise be blamed on the callback.
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "setting up";
            const auto before = gl_state();
            int r = 0;
            switch (which & 3) {
                case 0: r = openxr_copy_eye(0, target, 16, 16); break;
                case 1: r = openxr_copy_native(0, target, 16, 16); break;
                case 2: r = openxr_surface_draw(1); break;
                default: r = openxr_color_draw(eye_tex[1], 16, 16, 1, 1.0f, 1); break;
            }
            // A callback that gave up early would leave the state unchanged too, so success is
            // required as well.
            EXPECT_EQ(r, 1) << which;
            EXPECT_EQ(gl_state(), before) << "callback " << which << " format " << format;
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "callback " << which << " format " << format;
            clear_odd_state(odd);
        }
    }
    EXPECT_EQ(tex_filter(eye_tex[0], GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(tex_filter(eye_tex[1], GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    glDeleteTextures(1, &target);
}

TEST_F(XrGl, BeginRecordsThePairItStartsFrom) {
    ASSERT_EQ(gl_renderer_stereo_unavailable(), 0);
    s_xr_begin_pair = 0;
    // A width of 1025 is refused before anything is recorded: the field stays 0 although pair 7 is
    // published.
    EXPECT_EQ(psx_mod_openxr_begin(1025, 240, 1), 0);
    EXPECT_EQ(s_xr_begin_pair, 0u);
    EXPECT_EQ(psx_mod_openxr_begin(320, 240, 1), 0);  // the front end has no runtime to begin with
    // The pair is recorded even though the begin itself then fails.
    EXPECT_EQ(s_xr_begin_pair, 7u);
    glr::s_stereo_valid = 0;
    EXPECT_EQ(psx_mod_openxr_begin(320, 240, 1), 0);
    // Without a valid pair the field is overwritten with 0, so the 7 from the previous call does
    // not linger.
    EXPECT_EQ(s_xr_begin_pair, 0u);
}

TEST_F(XrGl, NothingToDrawOrNoPair) {
    // No surfaces: done without touching the eye.
    EXPECT_EQ(openxr_surface_draw(0), 1);
    EXPECT_EQ(read_tex(eye_tex[0], kW, kH), eye_px);
    // Without a stereo pair there is no eye image to copy.
    glr::s_stereo_valid = 0;
    // Having no surfaces counted as success above, but a copy without a source must answer 0.
    const GLuint target = make_tex(GL_RGBA8, 8, 8, nullptr);
    EXPECT_EQ(openxr_copy_eye(0, target, 8, 8), 0);
    EXPECT_EQ(openxr_copy_eye(2, target, 8, 8), 0);
    glDeleteTextures(1, &target);
}

}  // namespace
