// The GL work of a VR frame: surface layers drawn into an eye image, the eye image or the flat
// game picture copied into a runtime's swapchain image, with a colour-converting draw where the
// swapchain does not take the picture as it is. Every piece of GL state touched is put back, so
// a runtime may call these from the middle of the renderer's own frame.
#include <cmath>
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_openxr.h"
#include "gl/gl_pass.h"
#include "gl/gl_present_thread.h"

using namespace glr;

namespace {

// The value of GL_SRGB8_ALPHA8. A swapchain of this format takes the picture's encoded bytes
// unchanged; for any other, openxr_color_draw decodes them to linear first.
constexpr int64_t kSwapchainSrgb8Alpha8 = 0x8C43;

GLuint s_xr_surface_tex[2] = {0, 0};
GLuint s_xr_surface_vbo = 0, s_xr_surface_vao = 0, s_xr_surface_program = 0;
GLint s_xr_surface_u_tex = -1;
GLuint s_xr_native_tex = 0;
GLuint s_xr_color_prog = 0;
GLint s_xc_u_tex = -1, s_xc_u_linear = -1, s_xc_u_gamma = -1, s_xc_u_uv_rect = -1;

// One triangle covers the target without a vertex buffer: gl_VertexID 0, 1, 2 give p = (0,0),
// (2,0), (0,2), so clip corners (-1,-1), (3,-1), (-1,3). Texture coordinates run past the
// rectangle outside the target, where nothing is drawn. At the bottom edge p.y is 0 and v is
// u_uv_rect.w, at the top it is u_uv_rect.y.
const char* const kColorVs = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

// Gamma is applied to the encoded colour before the sRGB decode, and swapping the two would change
// the result. Each channel picks its own branch of the curve: 0.04045 or less is divided by 12.92,
// while 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.214. Alpha passes through untouched.
const char* const kColorFs = R"(#version 330 core
uniform sampler2D u_tex;
uniform int u_linear;
uniform float u_gamma;
in vec2 v_uv;
out vec4 frag;
void main() {
    vec4 c = texture(u_tex, v_uv);
    vec3 rgb = c.rgb;
    if (u_gamma != 1.0) rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    if (u_linear != 0) {
        vec3 lo = rgb / 12.92;
        vec3 hi = pow((rgb + 0.055) / 1.055, vec3(2.4));
        rgb = mix(hi, lo, vec3(lessThanEqual(rgb, vec3(0.04045))));
    }
    frag = vec4(rgb, c.a);
}
)";

// y is negated because the eye images are stored top-down; openxr_copy_eye turns the whole image
// over later, layers included. w is left for the GPU's divide, which gives perspective-correct
// texture coordinates.
const char* const kSurfaceVs = R"(#version 330 core
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec2 a_uv;
out vec2 v_uv;
void main() {
    gl_Position = vec4(a_pos.x, -a_pos.y, a_pos.z, a_pos.w);
    v_uv = a_uv;
}
)";

const char* const kSurfaceFs = R"(#version 330 core
uniform sampler2D u_tex;
in vec2 v_uv;
out vec4 frag;
void main() { frag = texture(u_tex, v_uv); }
)";

int color_program() {
    // Built on first use and kept until gl_openxr_release. A failed build leaves the name 0, so
    // the next call tries again.
    if (s_xr_color_prog) return 1;
    s_xr_color_prog = build_program_ex(kColorVs, kColorFs, 0);
    if (!s_xr_color_prog) return 0;
    s_xc_u_tex = p_glGetUniformLocation(s_xr_color_prog, "u_tex");
    s_xc_u_linear = p_glGetUniformLocation(s_xr_color_prog, "u_linear");
    s_xc_u_gamma = p_glGetUniformLocation(s_xr_color_prog, "u_gamma");
    s_xc_u_uv_rect = p_glGetUniformLocation(s_xr_color_prog, "u_uv_rect");
    return 1;
}

GLint geti(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

void set_enabled(GLenum cap, int on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// v rotated by the unit quaternion q = (x, y, z, w).
void rotate(const double q[4], const double v[3], double out[3]) {
    // Uses t = 2 (q.xyz x v), then v + w t + q.xyz x t, which needs no matrix. A quarter turn
    // about z, q = (0, 0, 0.7071, 0.7071), takes (1, 0, 0) to t = (0, 1.4142, 0) and the result
    // (0, 1, 0). The formula holds only for a quaternion of length 1.
    const double t[3] = {2 * (q[1] * v[2] - q[2] * v[1]), 2 * (q[2] * v[0] - q[0] * v[2]), 2 * (q[0] * v[1] - q[1] * v[0])};
    out[0] = v[0] + q[3] * t[0] + (q[1] * t[2] - q[2] * t[1]);
    out[1] = v[1] + q[3] * t[1] + (q[2] * t[0] - q[0] * t[2]);
    out[2] = v[2] + q[3] * t[2] + (q[0] * t[1] - q[1] * t[0]);
}

// The six vertices (clip x, y, z, w, then u, v) of a surface seen from `eye`; 0 when it cannot
// be placed (field of view, viewer on top of it, a corner behind or too close to the eye).
int surface_vertices(const OpenXrSurface& s, const OpenXrStats& st, int eye, float out[6][6]) {
    // The four values are used as slopes (offset over depth) of the left, right, top and bottom
    // edges of the view, not as angles. Written as !(a > b), the test also refuses NaN and equal
    // edges, which would divide by zero below.
    const float* fov = st.eye_fov[eye];
    const double tl = fov[0], tr = fov[1], tu = fov[2], td = fov[3];
    if (!(tr > tl) || !(tu > td)) return 0;
    const double pos[3] = {s.position[0], s.position[1], s.position[2]};
    const double q[4] = {s.orientation[0], s.orientation[1], s.orientation[2], s.orientation[3]};
    const int facing = (s.flags & 1u) != 0;
    double right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    // A facing surface ignores its orientation and turns towards the midpoint between both eyes.
    // Using the midpoint rather than the eye being drawn gives both eyes the same plane, so the
    // two images agree in depth.
    if (facing) {
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = (static_cast<double>(st.eye_pose[0].position[i]) + st.eye_pose[1].position[i]) / 2.0 - pos[i];
        const double n2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // 0.0004 is 0.02 squared: nearer than 2 cm to the midpoint the direction is not dependable
        // enough to normalise.
        if (!std::isfinite(n2) || n2 < 0.0004) return 0;
        const double n = std::sqrt(n2);
        for (double& c : d) c /= n;
        const double h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
        // right stays horizontal and up is perpendicular to both it and d, so the surface does not
        // roll. With d = (0, 0, 1) this gives right (1, 0, 0) and up (0, 1, 0). Straight above or
        // below, h nears 0 and the division would blow up, so the other branch fixes right to the
        // x axis.
        if (h > 0.0001) {
            right[0] = d[2] / h, right[1] = 0, right[2] = -d[0] / h;
            up[0] = -d[0] * d[1] / h, up[1] = h, up[2] = -d[1] * d[2] / h;
        } else {
            right[0] = 1, right[1] = 0, right[2] = 0;
            up[0] = 0, up[1] = d[2], up[2] = -d[1];
        }
    }
    const OpenXrEyePose& ep = st.eye_pose[eye];
    // The conjugate of a unit quaternion is its inverse, so rotating by it takes world directions
    // into the eye's own axes, where the view looks along -z.
    const double conj[4] = {-ep.orientation[0], -ep.orientation[1], -ep.orientation[2], ep.orientation[3]};
    static const int kUv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 6; ++k) {
        const double u = kUv[k][0], v = kUv[k][1];
        // The surface is centred on its position: a 2 m width puts its corners at a = -1 and a =
        // 1. v = 0, the first uploaded pixel row, falls on the negative side of the up axis.
        const double a = (u - 0.5) * s.width_m, b = (v - 0.5) * s.height_m;
        double world[3];
        if (facing) {
            for (int i = 0; i < 3; ++i) world[i] = a * right[i] + b * up[i];
        } else {
            const double local[3] = {a, b, 0};
            rotate(q, local, world);
        }
        double rel[3], e[3];
        for (int i = 0; i < 3; ++i) rel[i] = world[i] + pos[i] - ep.position[i];
        rotate(conj, rel, e);
        // Each corner must lie more than 2 cm in front of the eye. One failing corner drops the
        // whole surface for this eye, as it is not cut at a near plane; the caller must then
        // ignore `out`, which may be partly filled.
        if (!std::isfinite(e[2]) || !(e[2] < -0.02)) return 0;
        // An off-centre projection with the divide left to the GPU. With edges -1 and 1, a corner
        // at e = (1, 0, -2) gets x = 1 and w = 2, which lands at 0.5, halfway from the centre to
        // the right edge. z is 0 since the layers are drawn without a depth test.
        out[k][0] = static_cast<float>((2 * e[0] + (tl + tr) * e[2]) / (tr - tl));
        out[k][1] = static_cast<float>((2 * e[1] + (tu + td) * e[2]) / (tu - td));
        out[k][2] = 0.0f;
        out[k][3] = static_cast<float>(-e[2]);
        out[k][4] = static_cast<float>(u);
        out[k][5] = static_cast<float>(v);
    }
    return 1;
}

// GL state the surface layers change, as it was.
struct SurfaceState {
    GLint program, vao, array_buffer, active, tex0, draw_fb, viewport[4];
    GLboolean mask[4];
    GLint src_rgb, dst_rgb, src_a, dst_a, eq_rgb, eq_a;
    GLint unpack_align, unpack_pbo, unpack_row, unpack_rows, unpack_pixels;
    int blend, depth, stencil, cull, scissor, srgb;

    void save() {
        program = geti(GL_CURRENT_PROGRAM);
        vao = geti(GL_VERTEX_ARRAY_BINDING);
        array_buffer = geti(GL_ARRAY_BUFFER_BINDING);
        // The active unit must be read before switching to unit 0, and tex0 after it, since the
        // texture binding query answers for the active unit.
        active = geti(GL_ACTIVE_TEXTURE);
        p_glActiveTexture(GL_TEXTURE0);
        tex0 = geti(GL_TEXTURE_BINDING_2D);
        draw_fb = geti(GL_DRAW_FRAMEBUFFER_BINDING);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        src_rgb = geti(GL_BLEND_SRC_RGB), dst_rgb = geti(GL_BLEND_DST_RGB);
        src_a = geti(GL_BLEND_SRC_ALPHA), dst_a = geti(GL_BLEND_DST_ALPHA);
        eq_rgb = geti(GL_BLEND_EQUATION_RGB), eq_a = geti(GL_BLEND_EQUATION_ALPHA);
        unpack_align = geti(GL_UNPACK_ALIGNMENT), unpack_pbo = geti(GL_PIXEL_UNPACK_BUFFER_BINDING);
        unpack_row = geti(GL_UNPACK_ROW_LENGTH), unpack_rows = geti(GL_UNPACK_SKIP_ROWS);
        unpack_pixels = geti(GL_UNPACK_SKIP_PIXELS);
        blend = glcap_blend_enabled(), stencil = glcap_stencil_enabled();
        depth = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE);
        scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        // save() also sets the stage: blending, both tests, culling, scissor and sRGB writes are
        // off when it returns. Every path after it therefore has to reach restore(), including the
        // one where the program fails to build.
        glcap_blend(0);
        glcap_stencil(0);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
    }
    void restore() const {
        p_glUseProgram(static_cast<GLuint>(program));
        p_glBindVertexArray(static_cast<GLuint>(vao));
        p_glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer));
        // Unit 0 gets its texture back first and the caller's active unit is selected last; the
        // other way round, the bind would land on the wrong unit.
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex0));
        p_glActiveTexture(static_cast<GLenum>(active));
        p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        p_glBlendFuncSeparate(static_cast<GLenum>(src_rgb), static_cast<GLenum>(dst_rgb), static_cast<GLenum>(src_a),
                              static_cast<GLenum>(dst_a));
        p_glBlendEquationSeparate(static_cast<GLenum>(eq_rgb), static_cast<GLenum>(eq_a));
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_align);
        p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_pbo));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack_row);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, unpack_rows);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpack_pixels);
        glcap_blend(blend);
        glcap_stencil(stencil);
        set_enabled(GL_DEPTH_TEST, depth);
        set_enabled(GL_CULL_FACE, cull);
        set_enabled(GL_SCISSOR_TEST, scissor);
        set_enabled(GL_FRAMEBUFFER_SRGB, srgb);
    }
};

int surface_objects() {
    // Each object is made once and reused across frames. The program comes first, so when it fails
    // nothing else is created and a later call can start over.
    if (!s_xr_surface_program) {
        s_xr_surface_program = build_program_ex(kSurfaceVs, kSurfaceFs, 0);
        if (!s_xr_surface_program) return 0;
        s_xr_surface_u_tex = p_glGetUniformLocation(s_xr_surface_program, "u_tex");
    }
    if (!s_xr_surface_vao) p_glGenVertexArrays(1, &s_xr_surface_vao);
    if (!s_xr_surface_vbo) p_glGenBuffers(1, &s_xr_surface_vbo);
    if (!s_xr_surface_tex[0]) glGenTextures(2, s_xr_surface_tex);
    return 1;
}

// Framebuffer bindings and the enables a copy changes, as they were.
struct CopyState {
    GLint read_fb, draw_fb, read_buffer, tex0, active;
    int scissor, srgb;
    void save() {
        read_fb = geti(GL_READ_FRAMEBUFFER_BINDING);
        draw_fb = geti(GL_DRAW_FRAMEBUFFER_BINDING);
        // The read buffer belongs to the bound read framebuffer, so it is taken while the caller's
        // framebuffer is still bound.
        read_buffer = geti(GL_READ_BUFFER);
        active = geti(GL_ACTIVE_TEXTURE);
        p_glActiveTexture(GL_TEXTURE0);
        tex0 = geti(GL_TEXTURE_BINDING_2D);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    }
    void restore(int with_read_buffer) const {
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
        // Must follow the rebind above, or it would set the read buffer of the wrong framebuffer.
        // openxr_copy_eye passes 0 because it never calls glReadBuffer.
        if (with_read_buffer) glReadBuffer(static_cast<GLenum>(read_buffer));
        p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb));
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex0));
        p_glActiveTexture(static_cast<GLenum>(active));
        set_enabled(GL_SCISSOR_TEST, scissor);
        set_enabled(GL_FRAMEBUFFER_SRGB, srgb);
    }
};

// A framebuffer drawing into `target`, bound for drawing: 0 when it is not complete.
GLuint target_fbo(uint32_t target) {
    // A new framebuffer for every copy, as the target can differ from call to call. The caller
    // owns the name, tests completeness and deletes it.
    GLuint fbo = 0;
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    return fbo;
}

}  // namespace

extern "C" {

int openxr_color_draw(uint32_t source, int width, int height, int flip, float gamma, int linear) {
    if (!color_program()) return 0;
    // The target must already be bound for drawing. Scissor and sRGB writes are not touched here,
    // so the caller has to switch them off; openxr_copy_eye and openxr_copy_native do so before
    // calling.
    const GLint program = geti(GL_CURRENT_PROGRAM), vao = geti(GL_VERTEX_ARRAY_BINDING), active = geti(GL_ACTIVE_TEXTURE);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    p_glActiveTexture(GL_TEXTURE0);
    const GLint tex0 = geti(GL_TEXTURE_BINDING_2D);
    glBindTexture(GL_TEXTURE_2D, source);
    // Filters are stored in the texture object, not the unit, so they are saved from `source`
    // itself. GL_LINEAR also lets a texture with only level 0 be sampled, which a mipmap filter
    // would not.
    GLint min_filter = 0, mag_filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const int blend = glcap_blend_enabled(), stencil = glcap_stencil_enabled();
    const int depth = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE);
    glcap_blend(0);
    glcap_stencil(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, width, height);
    p_glUseProgram(s_xr_color_prog);
    p_glUniform1i(s_xc_u_tex, 0);
    p_glUniform1i(s_xc_u_linear, linear);
    p_glUniform1f(s_xc_u_gamma, gamma);
    // Unflipped, v runs from 0 at the bottom of the target to 1 at the top; flipped, it runs from
    // 1 down to 0.
    if (flip)
        p_glUniform4f(s_xc_u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    else
        p_glUniform4f(s_xc_u_uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
    // The shader takes no vertex attributes, but the core profile still needs a vertex array bound
    // to draw.
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    p_glBindVertexArray(static_cast<GLuint>(vao));
    p_glUseProgram(static_cast<GLuint>(program));
    // The filters go back while `source` is still bound; after the next bind these calls would
    // change the caller's texture instead.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex0));
    p_glActiveTexture(static_cast<GLenum>(active));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glcap_blend(blend);
    glcap_stencil(stencil);
    set_enabled(GL_DEPTH_TEST, depth);
    set_enabled(GL_CULL_FACE, cull);
    return 1;
}

int openxr_surface_draw(int eye) {
    if (eye < 0 || eye > 1) return 0;
    OpenXrSurface surf[2];
    const int have[2] = {psx_openxr_surface_get(0, &surf[0]), psx_openxr_surface_get(1, &surf[1])};
    // Having no surface counts as success, so openxr_copy_eye still goes on to copy the plain eye
    // image. Only a bad eye number or a failed program gives 0.
    if (!have[0] && !have[1]) return 1;
    XrStereoEye eyes[2];
    if (!xr_stereo_front(nullptr, nullptr, eyes)) return 1;  // no eye image to draw into
    OpenXrStats st;
    psx_openxr_stats(&st);
    SurfaceState saved;
    saved.save();
    if (!surface_objects()) {
        saved.restore();
        return 0;
    }
    // The layers go into the published eye image itself, not a copy, which is how the later blit
    // or colour draw picks them up.
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, eyes[eye].fbo);
    glViewport(0, 0, eyes[eye].w, eyes[eye].h);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glcap_blend(1);
    // Colour expects pixels that are not premultiplied by alpha. Alpha has its own factors so that
    // an opaque image stays opaque: 0.5 over 1 gives 0.5 + 1 * 0.5 = 1, where GL_SRC_ALPHA would
    // give 0.75.
    p_glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glUseProgram(s_xr_surface_program);
    p_glUniform1i(s_xr_surface_u_tex, 0);
    p_glBindVertexArray(s_xr_surface_vao);
    // The buffer must be bound before the pointers are set, since each records the buffer current
    // at that moment. The stride of 24 bytes is one row of `verts`, six floats, with u and v after
    // the first 16 bytes.
    p_glBindBuffer(GL_ARRAY_BUFFER, s_xr_surface_vbo);
    p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(0));
    p_glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(16));
    p_glEnableVertexAttribArray(0);
    p_glEnableVertexAttribArray(1);
    // With an unpack buffer bound, glTexImage2D would take the pixel pointer as an offset into it.
    // The row and skip values left by other uploads would likewise shift or shear the picture, so
    // all are reset to tightly packed rows.
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Surface 1 is drawn after surface 0 and so lies over it whatever their distances, as there is
    // no depth test. One that is absent or cannot be placed is skipped without failing the call.
    for (int i = 0; i < 2; ++i) {
        float verts[6][6];
        if (!have[i] || !surface_vertices(surf[i], st, eye, verts)) continue;
        glBindTexture(GL_TEXTURE_2D, s_xr_surface_tex[i]);
        tex_params(GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(surf[i].width), static_cast<GLsizei>(surf[i].height),
                     0, GL_RGBA, GL_UNSIGNED_BYTE, surf[i].pixels);
        p_glBufferData(GL_ARRAY_BUFFER, sizeof verts, verts, GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    saved.restore();
    return 1;
}

int openxr_copy_eye(int eye, uint32_t target, int target_w, int target_h) {
    if (eye < 0 || eye > 1 || !openxr_surface_draw(eye)) return 0;
    XrStereoEye eyes[2];
    // openxr_surface_draw also answers 1 when no pair is published, so that case has to be caught
    // here.
    if (!xr_stereo_front(nullptr, nullptr, eyes)) return 0;
    CopyState saved;
    saved.save();
    OpenXrStats st;
    psx_openxr_stats(&st);
    int result = 0;
    const GLuint fbo = target_fbo(target);
    // An incomplete target skips the copy and leaves the result 0, while the restore and delete
    // below still run.
    if (p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, eyes[eye].fbo);
        const float gamma = gl_renderer_get_post_gamma();
        // The blit can neither apply gamma nor decode colours, so it serves only when neither is
        // wanted. With sRGB writes off, the encoded bytes arrive as they are, scaled linearly if
        // the sizes differ.
        if (st.swapchain_format == kSwapchainSrgb8Alpha8 && gamma == 1.0f) {
            // The eye image is stored top-down; the swapchain wants it bottom-up.
            p_glBlitFramebuffer(0, eyes[eye].h, eyes[eye].w, 0, 0, 0, target_w, target_h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            glFlush();
            result = 1;
        } else if (color_program() && s_present_vao) {
            // Samples the eye's texture directly rather than the read framebuffer. Flip 1 matches
            // the swapped rows of the blit, and the last argument asks for linear output unless
            // the swapchain is sRGB.
            openxr_color_draw(eyes[eye].tex, target_w, target_h, 1, gamma, st.swapchain_format != kSwapchainSrgb8Alpha8);
            glFlush();
            result = 1;
        }
    }
    saved.restore(0);
    // Deleted after the restore, when it is no longer bound; deleting a bound framebuffer would
    // reset the binding to 0.
    p_glDeleteFramebuffers(1, &fbo);
    return result;
}

int openxr_copy_native(int, uint32_t target, int target_w, int target_h) {
    CopyState saved;
    saved.save();
    // Errors left by earlier calls are cleared first, so the glGetError after the copy speaks only
    // for this one.
    gl_drain_errors();
    OpenXrStats st;
    psx_openxr_stats(&st);
    int result = 0;
    const GLuint fbo = target_fbo(target);
    if (p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        // The window picture: the present thread's slot framebuffer while it runs.
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // The window's own framebuffer is read from its back buffer, but a framebuffer object has
        // no GL_BACK, so the slot framebuffer is read from its colour attachment.
        glReadBuffer(gl_renderer_present_thread_active() ? GL_COLOR_ATTACHMENT0 : GL_BACK);
        const int x = s_native_surface_rect[0], y = s_native_surface_rect[1];
        const int w = s_native_surface_rect[2], h = s_native_surface_rect[3];
        int drawn = 1;
        if (st.swapchain_format == kSwapchainSrgb8Alpha8) {
            // Unlike the eye copy there is no flip: the window picture is already bottom-up.
            p_glBlitFramebuffer(x, y, x + w, y + h, 0, 0, target_w, target_h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        } else if (color_program()) {
            if (!s_xr_native_tex) {
                glGenTextures(1, &s_xr_native_tex);
                glBindTexture(GL_TEXTURE_2D, s_xr_native_tex);
                tex_params(GL_LINEAR);
            }
            glBindTexture(GL_TEXTURE_2D, s_xr_native_tex);
            // The window has no texture to sample, so the rectangle is first copied into one,
            // which is given fresh storage of w x h each time and so follows a resized picture.
            // Unit 0 is active since saved.save(), and its binding is put back by the restore.
            glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, x, y, w, h, 0);
            openxr_color_draw(s_xr_native_tex, target_w, target_h, 0, 1.0f, 1);
        } else {
            drawn = 0;
        }
        glFlush();
        const GLenum err = glGetError();
        gl_drain_errors();
        // Here GL errors count as failure, unlike in openxr_copy_eye, which reports 1 once its
        // commands are issued.
        result = drawn && err == GL_NO_ERROR ? 1 : 0;
    }
    saved.restore(1);
    p_glDeleteFramebuffers(1, &fbo);
    return result;
}

void gl_openxr_release(void) {
    // Both surface textures are created in one call, so the first name stands for the pair.
    if (s_xr_surface_tex[0]) glDeleteTextures(2, s_xr_surface_tex);
    if (s_xr_native_tex) glDeleteTextures(1, &s_xr_native_tex);
    if (s_xr_surface_vbo) p_glDeleteBuffers(1, &s_xr_surface_vbo);
    if (s_xr_surface_vao) p_glDeleteVertexArrays(1, &s_xr_surface_vao);
    // The entry point may be null if the GL functions were not loaded; the names are still
    // forgotten below.
    if (p_glDeleteProgram) {
        if (s_xr_surface_program) p_glDeleteProgram(s_xr_surface_program);
        if (s_xr_color_prog) p_glDeleteProgram(s_xr_color_prog);
    }
    // Zeroed names make color_program and surface_objects build everything again, uniform
    // locations included, if the renderer starts once more. A stale name could belong to another
    // object in a new context.
    s_xr_surface_tex[0] = s_xr_surface_tex[1] = 0;
    s_xr_native_tex = s_xr_surface_vbo = s_xr_surface_vao = s_xr_surface_program = s_xr_color_prog = 0;
}

}  // extern "C"
