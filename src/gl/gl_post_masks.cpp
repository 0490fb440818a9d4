// The mask and depth maps post effects read: where bloom sources landed (stencil bit 1 of the
// surface the picture came from) and how far away things were (its depth buffer), both turned
// into one-channel textures the size of the output rectangle, aligned with the window. Also which
// enabled effects want them, which switches the bloom-source classification and the GTE's
// projection publication.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_pgxp.h"
#include "gl/gl_post.h"
#include "gl/gl_wide.h"
#include "gte/gte_views.h"

namespace glr {

GLuint s_mask_tex = 0, s_depth_tex = 0;
// Recomputed by pfx_mask_wanted_update. While both this and s_bcls_on are 0, postfx_note_source
// records nothing.
int s_pfx_depth_on = 0;

namespace {

// rect is x0, y0, x1, y1 in texels of the surface, not a width and height; tw and th are the size
// of the whole surface. The other fields may be used only while valid is 1.
struct Source {
    int valid;
    GLuint fbo, rb;
    int rect[4];
    int tw, th;
};
Source s_src{};  // the main source (slot 0)
Source s_ctr{};  // the centre of a native-wide present (slot 1)
// Left and right edge of the centre as fractions of the output width, so they hold for whatever
// output size is asked for later.
float s_mask_ctr_x0 = 0.0f, s_mask_ctr_x1 = 0.0f;

// A copy of one surface's stencil bit or depth in a texture that a shader can sample. rb, w and h
// name the surface it was built for; a difference in any of them rebuilds it.
struct SurfCopy {
    GLuint rb, tex, fbo;
    int w, h;
};
SurfCopy s_smask[2]{}, s_sdepth[2]{};

GLuint s_mask_fbo = 0, s_depth_fbo = 0;
// The ok flags say that a map has been filled since its texture was last allocated; the sizes are
// those of that allocation.
int s_mask_w = 0, s_mask_h = 0, s_mask_ok = 0;
int s_depth_w = 0, s_depth_h = 0, s_depth_ok = 0;

GLuint s_mask_prog = 0, s_mask_map_prog = 0, s_depth_map_prog = 0;
GLint s_mask_uV = -1, s_mask_uUv = -1;
struct MapU {
    GLint s, src, dst, uv;
};
MapU s_mmap{-1, -1, -1, -1}, s_dmap{-1, -1, -1, -1};

const char* const MASK_FS =
    "#version 330\n"
    "uniform float u_v;\n"
    "out vec4 o;\n"
    "void main() { o = vec4(u_v); }\n";

// Reads the surface texel of the rectangle under the centre of output pixel f, exactly (no
// filtering); the top output row reads the first row of the rectangle.
#define MAP_HEAD                                                                            \
    "#version 330\n"                                                                        \
    "uniform sampler2D u_s;\n"                                                              \
    "uniform ivec4 u_src;\n"                                                                \
    "uniform vec4 u_dst;\n"                                                                 \
    "out vec4 o;\n"                                                                         \
    "ivec2 src_texel() {\n"                                                                 \
    "    vec2 f = gl_FragCoord.xy;\n"                                                       \
    "    int sx = u_src.x + int(floor((f.x - u_dst.x) * float(u_src.z - u_src.x) / u_dst.y));\n" \
    "    int sy = u_src.y + int(floor((u_dst.z - f.y) * float(u_src.w - u_src.y) / u_dst.z));\n" \
    "    return ivec2(sx, sy);\n"                                                           \
    "}\n"

const char* const MASK_MAP_FS = MAP_HEAD "void main() { o = vec4(texelFetch(u_s, src_texel(), 0).r); }\n";

// Inverts the depth encoding of 3D drawing (z = 1 - 512 / (sz + 256), stored as (z + 1) / 2):
// cleared depth and 2D drawing (the middle of the range) read 0.
const char* const DEPTH_MAP_FS = MAP_HEAD
    "void main() {\n"
    "    float d = texelFetch(u_s, src_texel(), 0).r;\n"
    "    float v = (d >= 0.999999 || abs(d - 0.5) < 0.000001) ? 0.0 : 256.0 / max(1.0 - d, 0.000001) - 256.0;\n"
    "    o = vec4(v);\n"
    "}\n";

void draw_cover() {
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Both programs or neither: if one fails, the other is deleted and both names return to 0, so a
// non-zero s_mask_prog is enough to mean that both exist. A failed build is tried again at the
// next call.
int build_mask_progs() {
    if (s_mask_prog) return 1;
    s_mask_prog = build_program_ex(PFX_POST_VS, MASK_FS, 0);
    s_mask_map_prog = build_program_ex(PFX_POST_VS, MASK_MAP_FS, 0);
    if (!s_mask_prog || !s_mask_map_prog) {
        if (s_mask_prog) p_glDeleteProgram(s_mask_prog);
        if (s_mask_map_prog) p_glDeleteProgram(s_mask_map_prog);
        s_mask_prog = s_mask_map_prog = 0;
        return 0;
    }
    s_mask_uV = p_glGetUniformLocation(s_mask_prog, "u_v");
    s_mask_uUv = p_glGetUniformLocation(s_mask_prog, "u_uv_rect");
    s_mmap = {p_glGetUniformLocation(s_mask_map_prog, "u_s"), p_glGetUniformLocation(s_mask_map_prog, "u_src"),
              p_glGetUniformLocation(s_mask_map_prog, "u_dst"), p_glGetUniformLocation(s_mask_map_prog, "u_uv_rect")};
    return 1;
}

int build_depth_prog() {
    if (s_depth_map_prog) return 1;
    s_depth_map_prog = build_program_ex(PFX_POST_VS, DEPTH_MAP_FS, 0);
    if (!s_depth_map_prog) return 0;
    s_dmap = {p_glGetUniformLocation(s_depth_map_prog, "u_s"), p_glGetUniformLocation(s_depth_map_prog, "u_src"),
              p_glGetUniformLocation(s_depth_map_prog, "u_dst"),
              p_glGetUniformLocation(s_depth_map_prog, "u_uv_rect")};
    return 1;
}

// Draws the mask at the surface's own resolution in two passes: 0 over the rectangle, then 1 where
// the stencil test passes. Needs build_mask_progs to have succeeded.
void pfx_surf_mask(int slot, GLuint rb, int w, int h, const int* rect) {
    SurfCopy& c = s_smask[slot];
    if (c.rb != rb || c.w != w || c.h != h) {
        pfx_tex_alloc(&c.tex, w, h, PFX_TEX_R8, 1);
        if (!c.fbo) p_glGenFramebuffers(1, &c.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.tex, 0);
        // The surface's own renderbuffer is attached, so the stencil test reads the live bits and
        // nothing has to be copied first.
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
        c.rb = rb;
        c.w = w;
        c.h = h;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
    // The viewport confines both passes to the rectangle. Texels outside it keep whatever they
    // held, which does no harm because the map shader reads inside the same rectangle.
    glViewport(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
    p_glUseProgram(s_mask_prog);
    p_glUniform1f(s_mask_uV, 0.0f);
    p_glUniform4f(s_mask_uUv, 0.0f, 1.0f, 1.0f, 0.0f);
    draw_cover();
    // Only the pixels whose stencil carries the bloom-source bit become 1.
    glEnable(GL_STENCIL_TEST);
    // Reference and mask are both 2, so the other stencil bits are ignored: a stencil of 3 gives 3
    // & 2 = 2 and passes, a stencil of 1 gives 0 and fails.
    glStencilFunc(GL_EQUAL, 2, 2);
    // The attachment is the surface's real stencil, so the test must leave it as it found it.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    p_glUniform1f(s_mask_uV, 1.0f);
    draw_cover();
    glDisable(GL_STENCIL_TEST);
}

// A renderbuffer cannot be sampled, so the depth is blitted into a texture of the same size.
// Unlike the mask this takes the whole surface, and it needs the surface's framebuffer as the read
// side.
void pfx_surf_depth(int slot, GLuint fbo, GLuint rb, int w, int h) {
    SurfCopy& c = s_sdepth[slot];
    if (c.rb != rb || c.w != w || c.h != h) {
        if (!c.tex) glGenTextures(1, &c.tex);
        glBindTexture(GL_TEXTURE_2D, c.tex);
        // GL refuses a depth blit between different depth formats, so this one has to match the
        // format of the surface's renderbuffer.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, w, h, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
        tex_params(GL_NEAREST);
        if (!c.fbo) p_glGenFramebuffers(1, &c.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, c.tex, 0);
        c.rb = rb;
        c.w = w;
        c.h = h;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.fbo);
    p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
}

// Fills columns x0 to x1 of a map from the texels of rect. With rect 0, 0, 640, 480 and a 1280 x
// 960 output, the pixel centre at x 100.5 reads column floor(50.25) = 50; the top row, y 959.5,
// reads row floor(0.25) = 0 and the bottom row, y 0.5, reads row 479.
void map_into(GLuint fbo, GLuint prog, const MapU& u, GLuint tex, const int* rect, int x0, int x1, int h) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(x0, 0, x1 - x0, h);
    p_glUseProgram(prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    p_glUniform1i(u.s, 0);
    p_glUniform4i(u.src, rect[0], rect[1], rect[2], rect[3]);
    // The shader divides by the second and third values, so the span and the height must not be
    // zero.
    p_glUniform4f(u.dst, static_cast<float>(x0), static_cast<float>(x1 - x0), static_cast<float>(h), 0.0f);
    p_glUniform4f(u.uv, 0.0f, 1.0f, 1.0f, 0.0f);
    draw_cover();
    glBindTexture(GL_TEXTURE_2D, 0);
}

/* The depth-stencil renderbuffer that belongs to a surface framebuffer; 0 for any other. */
GLuint source_rb(GLuint fbo) {
    // A result of 0 makes postfx_note_source leave the source invalid, since there is no stencil
    // or depth to read.
    if (fbo == s_hr_fbo) return s_hr_rb;
    for (int i = 0; i < s_hiw_n; ++i)
        if (fbo == s_hiw_t[i].fbo) return s_hiw_t[i].rb;
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] && fbo == s_wide_fbo[i]) return s_wide_rb[i];
    return 0;
}

// Reallocates a map when the output size changes and clears its ok flag, because the new storage
// holds no picture yet. At an unchanged size the earlier map and its flag survive.
void alloc_map(GLuint* tex, GLuint* fbo, int* mw, int* mh, int* ok, int cw, int ch, int kind) {
    if (cw == *mw && ch == *mh) return;
    pfx_tex_alloc(tex, cw, ch, kind, 1);
    if (!*fbo) p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    *ok = 0;
    *mw = cw;
    *mh = ch;
}

int round_even(float v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

// Converts a rectangle in the caller's units to texels, using the texture's real size. A 4096
// texel width over an extent of 1024 gives a factor of 4, so x 320 with w 320 becomes 1280 to
// 2560. Both edges are rounded from their own position, so rectangles that touch still touch
// afterwards. The extents must not be zero.
void pfx_rect_px(GLuint tex, float extent_w, float extent_h, int x, int y, int w, int h, int rect[4], int* tw,
                 int* th) {
    GLint W = 0, H = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &W);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &H);
    glBindTexture(GL_TEXTURE_2D, 0);
    const float sx = static_cast<float>(W) / extent_w, sy = static_cast<float>(H) / extent_h;
    rect[0] = round_even(static_cast<float>(x) * sx);
    rect[1] = round_even(static_cast<float>(y) * sy);
    rect[2] = round_even(static_cast<float>(x + w) * sx);
    rect[3] = round_even(static_cast<float>(y + h) * sy);
    *tw = W;
    *th = H;
}

// Records where the coming picture was read from and hands fbo back unchanged on every path. The
// previous source and centre are dropped first, so a present that cannot supply a mask or depth
// never reuses an older rectangle, and pfx_note_centre has to be called after this.
GLuint postfx_note_source(GLuint fbo, GLuint tex, float extent_w, float extent_h, int x, int y, int w, int h) {
    s_src.valid = 0;
    s_ctr.valid = 0;
    // Written as a negated comparison, the extent test also turns away NaN.
    if ((!s_bcls_on && !s_pfx_depth_on) || !fbo || !tex || !(extent_w > 0.0f) || !(extent_h > 0.0f)) return fbo;
    const GLuint rb = source_rb(fbo);
    s_src.rb = rb;
    if (!rb) return fbo;
    pfx_rect_px(tex, extent_w, extent_h, x, y, w, h, s_src.rect, &s_src.tw, &s_src.th);
    s_src.fbo = fbo;
    s_src.valid = 1;
    return fbo;
}

void pfx_sources_clear() {
    s_src.valid = 0;
    s_ctr.valid = 0;
}

// Returns 1 when s_mask_tex holds a usable mask of cw x ch. Without a valid source nothing is
// drawn and the last mask still counts, unless the size changed and alloc_map cleared the flag.
int pfx_prepare_mask(int cw, int ch) {
    if (!build_mask_progs()) return 0;
    alloc_map(&s_mask_tex, &s_mask_fbo, &s_mask_w, &s_mask_h, &s_mask_ok, cw, ch, PFX_TEX_R8);
    if (s_src.valid) {
        pfx_surf_mask(0, s_src.rb, s_src.tw, s_src.th, s_src.rect);
        if (s_ctr.valid) pfx_surf_mask(1, s_ctr.rb, s_ctr.tw, s_ctr.th, s_ctr.rect);
        // The main source fills the full width first; the centre is then drawn over its own
        // columns, so this order matters.
        map_into(s_mask_fbo, s_mask_map_prog, s_mmap, s_smask[0].tex, s_src.rect, 0, cw, ch);
        if (s_ctr.valid) {
            // With fractions 0.1 and 0.9 and cw 1280 the centre covers columns 128 to 1152. A span
            // that rounds to nothing is skipped, as its width is a divisor in the shader.
            const int x0 = round_even(static_cast<float>(cw) * s_mask_ctr_x0);
            const int x1 = round_even(static_cast<float>(cw) * s_mask_ctr_x1);
            if (x0 < x1) map_into(s_mask_fbo, s_mask_map_prog, s_mmap, s_smask[1].tex, s_ctr.rect, x0, x1, ch);
        }
        s_mask_ok = 1;
    }
    return s_mask_ok;
}

int pfx_prepare_depth(int cw, int ch) {
    if (!build_depth_prog()) return 0;
    // The map holds distances rather than values from 0 to 1, hence the float format. For example
    // sz 768 is stored as 1 - 256 / 1024 = 0.75, and the shader returns 256 / 0.25 - 256 = 768.
    alloc_map(&s_depth_tex, &s_depth_fbo, &s_depth_w, &s_depth_h, &s_depth_ok, cw, ch, PFX_TEX_R32F);
    if (s_src.valid) {
        pfx_surf_depth(0, s_src.fbo, s_src.rb, s_src.tw, s_src.th);
        if (s_ctr.valid) pfx_surf_depth(1, s_ctr.fbo, s_ctr.rb, s_ctr.tw, s_ctr.th);
        map_into(s_depth_fbo, s_depth_map_prog, s_dmap, s_sdepth[0].tex, s_src.rect, 0, cw, ch);
        if (s_ctr.valid) {
            const int x0 = round_even(static_cast<float>(cw) * s_mask_ctr_x0);
            const int x1 = round_even(static_cast<float>(cw) * s_mask_ctr_x1);
            if (x0 < x1) map_into(s_depth_fbo, s_depth_map_prog, s_dmap, s_sdepth[1].tex, s_ctr.rect, x0, x1, ch);
        }
        s_depth_ok = 1;
    }
    return s_depth_ok;
}

// Adds the centre to the source already noted. The rectangle is copied, so the caller's array may
// go away; the prepare functions look at the centre only when the main source is valid too.
void pfx_note_centre(GLuint fbo, GLuint rb, const int rect[4], int tw, int th, float x0, float x1) {
    s_ctr.fbo = fbo;
    s_ctr.rb = rb;
    std::memcpy(s_ctr.rect, rect, sizeof s_ctr.rect);
    s_ctr.tw = tw;
    s_ctr.th = th;
    s_mask_ctr_x0 = x0;
    s_mask_ctr_x1 = x1;
    s_ctr.valid = 1;
}

// Run this again after a change to bloom, the user preset or the antialiasing mode. A stage counts
// only while its effect is on; the second argument of pfx_stage_uses selects the mask (0) or the
// depth (1).
void pfx_mask_wanted_update() {
    const int user = s_pfx_user_path_set();
    // The projection is published as soon as one of these effects is on, whether or not its stages
    // read the mask or the depth.
    gte_postfx_projection_enable((s_bloom > 0.0f || user || s_post_aa == 1 || s_post_aa == 2) ? 1 : 0);
    // Bloom wants the mask by itself, but asks for depth only if its stage uses it.
    int mask = s_bloom > 0.0f;
    if (user) mask |= pfx_stage_uses(PFX_STAGE_USER, 0);
    if (s_post_aa == 1) mask |= pfx_stage_uses(PFX_STAGE_FXAA, 0);
    if (s_post_aa == 2) mask |= pfx_stage_uses(PFX_STAGE_FXAA_HQ, 0);
    s_pfx_depth_on = (s_bloom > 0.0f && pfx_stage_uses(PFX_STAGE_BLOOM, 1)) ||
                     (user && pfx_stage_uses(PFX_STAGE_USER, 1)) ||
                     (s_post_aa == 1 && pfx_stage_uses(PFX_STAGE_FXAA, 1)) ||
                     (s_post_aa == 2 && pfx_stage_uses(PFX_STAGE_FXAA_HQ, 1));
    if (mask != s_bcls_on) {
        s_bcls_on = mask;
        // The mask is one of four reasons for this flag, so switching it off leaves the flag set
        // while one of the others holds.
        s_pgxp_render_wanted = (s_pgxp_depth || s_pgxp_cpersp || s_pgxp_seam || mask) ? 1 : 0;
    }
}

// Forgets the GL names without deleting them, for a context that is already gone. Zero names and
// sizes make the next prepare call build everything again, including the uniform locations, which
// are not cleared here.
void post_masks_reset() {
    s_src = Source{};
    s_ctr = Source{};
    std::memset(s_smask, 0, sizeof s_smask);
    std::memset(s_sdepth, 0, sizeof s_sdepth);
    s_mask_tex = s_depth_tex = s_mask_fbo = s_depth_fbo = 0;
    s_mask_w = s_mask_h = s_mask_ok = s_depth_w = s_depth_h = s_depth_ok = 0;
    s_mask_prog = s_mask_map_prog = s_depth_map_prog = 0;
}

// Deletes the GL objects, so their context must still be current.
void post_masks_free() {
    for (SurfCopy* set : {s_smask, s_sdepth})
        for (int i = 0; i < 2; ++i) {
            if (set[i].tex) glDeleteTextures(1, &set[i].tex);
            if (set[i].fbo) p_glDeleteFramebuffers(1, &set[i].fbo);
        }
    for (GLuint t : {s_mask_tex, s_depth_tex})
        if (t) glDeleteTextures(1, &t);
    for (GLuint f : {s_mask_fbo, s_depth_fbo})
        if (f) p_glDeleteFramebuffers(1, &f);
    for (GLuint p : {s_mask_prog, s_mask_map_prog, s_depth_map_prog})
        if (p) p_glDeleteProgram(p);
    // The loops above deleted through copies of the names; clearing the originals keeps a second
    // call from deleting them again.
    post_masks_reset();
}

}  // namespace glr
