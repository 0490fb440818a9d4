/* Operations on whole native-wide surfaces: row and margin clears when the game clears its frame
 * buffer, the 4:3 centre copied from the scaled VRAM surface under the fast centre, read-outs for
 * the presenter, screenshots and the debug server, and the feedback copy that repeats in the
 * margins a sprite textured from the previous frame. */
#include <chrono>
#include <cstring>
#include <vector>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_wide.h"

namespace glr {

// Zero means not built yet. glb_wide_feedback_rect builds the program on its first use and fills
// s_fb_u in the same step, so the locations match the program only while the two are replaced
// together. A failed build leaves zero here and the next call tries again.
GLuint s_fb_prog = 0;

namespace {

using Clock = std::chrono::steady_clock;

struct FeedbackUniforms {
    GLint src, rect, size, dst_scale, src_delta, mod, raw, accurate;
} s_fb_u{};

// Lookup only: a key without a surface gives -1 and nothing is allocated. The framebuffer test
// comes first so that a base value left in a slot without a surface cannot match.
int slot_for_key(int key) {
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] && s_wide_base[i] == key) return i;
    return -1;
}

/* Clears the rectangle (output pixels) of the bound surface to a 16-bit word, keeping bit 15 in
 * alpha and stencil (the VRAM fill drops it; the wide surface must keep mask-set pixels). */
void clear_word(int x, int y, int w, int h, uint16_t c) {
    // Picks the scale the surface stores its 5-bit channels in. With accurate blending 31 becomes
    // 248/255, the plain value times 8; otherwise 31 becomes 1.0. A clear using the other scale
    // would not match the colours drawn around it.
    const float k = s_accurate_blend ? 8.0f / 255.0f : 1.0f / 31.0f;
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(static_cast<float>(c & 31) * k, static_cast<float>((c >> 5) & 31) * k,
                 static_cast<float>((c >> 10) & 31) * k, (c & 0x8000) ? 1.0f : 0.0f);
    // The stencil gets the same mask bit as alpha, so a cleared area needs no stencil rebuild. The
    // write mask is opened first because glClear obeys it. The scissor test stays enabled on
    // return and the callers switch it off.
    glClearStencil((c & 0x8000) ? 1 : 0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

/* The rows [y, y + h) in output pixels, clipped to the surface; 0 when none remain. */
int out_rows(int y, int h, int* y0, int* y1) {
    // Both ends are clipped separately, so a negative y shortens the range instead of shifting it.
    // At scale 2, y = 500 and h = 20 give rows 1000 to 1024, not 1040.
    const int so = s_out_scale;
    *y0 = y * so < 0 ? 0 : y * so;
    *y1 = (y + h) * so < 512 * so ? (y + h) * so : 512 * so;
    return *y1 > *y0;
}

/* What both read-outs do first: the batches drawn, uploads flushed, the centre filled. */
int readout_prepare(int key, int both_batches) {
    // Answers the slot to read, or -1 when there is no renderer, context, wide width or surface
    // for the key. The queued work has to land before the centre is copied, since the copy takes
    // its pixels from the VRAM surface or the tiles that this work draws into.
    if (!s_raster_ok || !s_ctx || g_wide_w <= 0) return -1;
    const int slot = slot_for_key(key);
    if (slot < 0) return -1;
    if (both_batches) flush_all_batches();
    else flush_tex_batch();
    flush_uploads_if_any();
    hiw_flush_queue();
    wide_blit_center(s_wide_fbo[slot], key);
    glFinish();
    return slot;
}

}  // namespace

void wide_blit_center(GLuint fbo, int key) {
    // The width of the 4:3 part in native columns: a surface of 428 with margins of 54 leaves 320.
    // The copy is skipped while a view is enabled or when the margins leave no centre.
    const int inner = g_wide_w - 2 * g_wide_off;
    if (!wide_fast_center_valid() || g_view_enabled || g_wide_w <= 0 || inner <= 0 || !fbo) return;
    // The copy can change colour and alpha without the stencil, so the whole centre joins the
    // slot's stale box. The box is in native columns and rows, while the blits below use output
    // pixels.
    wst_add_fbo(fbo, g_wide_off, 0, g_wide_w - g_wide_off, 512);
    const int so = s_out_scale, hs = s_hr_scale;
    // Under the window the centre comes from the tile of those columns at the output scale, or,
    // without one, from the 1x surface with every tile's part laid over it.
    const HiwTile* tile = s_hiw ? hiw_ensure(key, key + inner) : nullptr;
    // The stencil goes along (tiles are at the output scale, as the wide surface) when the bloom
    // mask reads it; a scaled blit cannot carry stencil.
    const GLbitfield tile_bits = GL_COLOR_BUFFER_BIT | ((s_bcls_on && s_hiw) ? GL_STENCIL_BUFFER_BIT : 0);
    glDisable(GL_SCISSOR_TEST);
    auto from_tile = [&](const HiwTile& t) {
        // Only the columns shared by the tile and the centre are copied. With key 320, inner 320,
        // margin 54, scale 2 and a tile over 256 to 512, a is 320 and c is 512: source pixels 128
        // to 512 go to 108 to 492. Both spans are 384 wide, so nothing is scaled and the stencil
        // may go along.
        const int a = key > t.x0 ? key : t.x0, c = key + inner < t.x1 ? key + inner : t.x1;
        if (c <= a) return;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        p_glBlitFramebuffer((a - t.x0) * so, 0, (c - t.x0) * so, 512 * so, (g_wide_off + a - key) * so, 0,
                            (g_wide_off + c - key) * so, 512 * so, tile_bits, GL_NEAREST);
    };
    if (tile) {
        from_tile(*tile);
    } else {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        // Source and target may differ in scale here, so only colour is copied. The tiles follow
        // afterwards because they must overwrite this base picture wherever they cover it.
        p_glBlitFramebuffer(key * hs, 0, (key + inner) * hs, 512 * hs, g_wide_off * so, 0, (g_wide_off + inner) * so,
                            512 * so, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        for (int i = 0; i < s_hiw_n; ++i) from_tile(s_hiw_t[i]);
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace glr

using namespace glr;

void glb_wide_clear(int key, int y, int h, uint16_t colour) {
    if (!s_raster_ok || s_ws_ablate == 1) return;
    // The clock starts before the flushes, so the time added to s_cw_wide_ms includes the queued
    // drawing this clear forces out, not just the clear. That drawing has to go first, or older
    // batches would land on top of the cleared rows.
    const auto t0 = Clock::now();
    ++s_cw_wide_clears;
    flush_tex_batch();
    hiw_flush_queue();
    const GLuint fbo = wide_fbo_for(key);
    int y0 = 0, y1 = 0;
    if (fbo && out_rows(y, h, &y0, &y1)) {
        const int so = s_out_scale;
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, g_wide_w * so, 512 * so);
        clear_word(0, y0, g_wide_w * so, y1 - y0, colour);
        glDisable(GL_SCISSOR_TEST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    s_cw_wide_ms += ms_since(t0);
}

void glb_wide_clear_margins(int key, int y, int h, uint16_t colour, int sides) {
    if (!s_raster_ok || s_ws_ablate == 1 || g_wide_off < 1) return;
    const auto t0 = Clock::now();
    ++s_cw_wide_clears;
    flush_all_batches();
    hiw_flush_queue();
    const GLuint fbo = wide_fbo_for(key);
    const int so = s_out_scale;
    int y0 = 0, y1 = 0;
    // The margins must leave at least one column between them; otherwise the two clears would meet
    // or overlap and wipe the centre. Bit 0 of sides selects the left margin and bit 1 the right,
    // so 3 clears both.
    if (fbo && out_rows(y, h, &y0, &y1) && 2 * g_wide_off * so < g_wide_w * so) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, g_wide_w * so, 512 * so);
        if (sides & 1) clear_word(0, y0, g_wide_off * so, y1 - y0, colour);
        if (sides & 2) clear_word((g_wide_w - g_wide_off) * so, y0, g_wide_off * so, y1 - y0, colour);
        glDisable(GL_SCISSOR_TEST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    s_cw_wide_ms += ms_since(t0);
}

int glb_render_wide_display(uint32_t* out, int stride, int key, int y, int h) {
    const int slot = readout_prepare(key, 1);
    if (slot < 0 || !out) return 0;
    const int so = s_out_scale, y0 = y * so < 0 ? 0 : y * so;
    int n = h * so;
    // Rows past the bottom of the surface are dropped: at scale 2, y = 500 and h = 20 start at row
    // 1000 and keep 24 of 40 rows. The caller sees the cut in the returned pixel count.
    if (y0 + n > 512 * so) n = 512 * so - y0;
    if (n <= 0) return 0;
    const int w = g_wide_w * so;
    std::vector<uint32_t> tmp;
    try {
        tmp.resize(static_cast<size_t>(w) * static_cast<size_t>(n));
    } catch (...) {
        return 0;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[slot]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, y0, w, n, GL_BGRA, GL_UNSIGNED_BYTE, tmp.data());
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int i = 0; i < n; ++i) {
        // The stride counts bytes, not pixels, hence the step through a byte pointer. The pixels
        // go through a tightly packed temporary because each one is converted by
        // expand_surface_pixel and the caller's rows may be padded.
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + static_cast<size_t>(i) * stride);
        const uint32_t* src = tmp.data() + static_cast<size_t>(i) * w;
        for (int x = 0; x < w; ++x) row[x] = expand_surface_pixel(src[x]);
    }
    return w * n;
}

int glb_wide_dump_full(uint32_t* out, int max_pixels, int* w_out, int* h_out, int key) {
    const int slot = readout_prepare(key, 0);
    if (slot < 0 || !out) return 0;
    const int so = s_out_scale, w = g_wide_w * so;
    int h = 512 * so;
    // A positive limit keeps whole rows from the top: with w = 856 and room for 10000 pixels, h
    // becomes 11. Zero or a negative limit means no limit, so the buffer must then hold the full
    // surface. The pixels are written as read, without expand_surface_pixel.
    if (max_pixels > 0 && max_pixels < w * h) {
        h = max_pixels / w;
        if (h == 0) return 0;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[slot]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, out);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (w_out) *w_out = w;
    if (h_out) *h_out = h;
    return w * h;
}

void glb_wide_feedback_rect(int src_key, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                            int blend) {
    if (!s_raster_ok || !g_wide_cur || w <= 0 || h <= 0 || g_wide_w <= 0) return;
    flush_all_batches();
    hiw_flush_queue();
    const int src = slot_for_key(src_key);
    // A surface cannot be sampled while it is being drawn into; OpenGL leaves the result
    // undefined. A copy whose source is the current target is therefore dropped.
    if (src < 0 || s_wide_fbo[src] == g_wide_cur) return;
    if (!s_fb_prog) {
        const ShaderText* texts = nullptr;
        const int nt = shader_texts(&texts);
        const char *vs = nullptr, *fs = nullptr;
        for (int i = 0; i < nt; ++i) {
            if (std::strcmp(texts[i].name, "feedback.vert") == 0) vs = texts[i].text;
            if (std::strcmp(texts[i].name, "feedback.frag") == 0) fs = texts[i].text;
        }
        s_fb_prog = build_program_ex(vs, fs, 0);
        if (!s_fb_prog) return;
        const GLuint p = s_fb_prog;
        s_fb_u = FeedbackUniforms{p_glGetUniformLocation(p, "u_src"),       p_glGetUniformLocation(p, "u_rect"),
                                  p_glGetUniformLocation(p, "u_size"),      p_glGetUniformLocation(p, "u_dst_scale"),
                                  p_glGetUniformLocation(p, "u_src_delta"), p_glGetUniformLocation(p, "u_mod"),
                                  p_glGetUniformLocation(p, "u_raw"),       p_glGetUniformLocation(p, "u_accurate")};
    }
    const int so = s_out_scale;
    // VRAM columns become columns of each surface by subtracting that surface's own key. With
    // margin 54 and no shift, dx = 330 on base 320 and sx = 10 on key 0 both give 64, so the
    // horizontal source delta is 0 although the VRAM positions are 320 apart.
    const int ddx = dx + g_wide_off + g_view_shift - g_wide_cur_base;
    const int ssx = sx + g_wide_off + g_view_shift - src_key;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, g_wide_w * so, 512 * so);
    wide_band_scissor_x(g_view_pad_left, g_wide_w - g_view_pad_left - g_view_pad_right);
    glcap_stencil(0);
    p_glUseProgram(s_fb_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_wide_tex[src]);
    p_glUniform1i(s_fb_u.src, 0);
    p_glUniform4f(s_fb_u.rect, static_cast<float>(ddx), static_cast<float>(dy), static_cast<float>(ddx + w),
                  static_cast<float>(dy + h));
    p_glUniform2f(s_fb_u.size, static_cast<float>(g_wide_w), 512.0f);
    p_glUniform1f(s_fb_u.dst_scale, static_cast<float>(so));
    p_glUniform2f(s_fb_u.src_delta, static_cast<float>(ssx - ddx), static_cast<float>(sy - dy));
    p_glUniform3f(s_fb_u.mod, static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
    p_glUniform1i(s_fb_u.raw, raw ? 1 : 0);
    p_glUniform1i(s_fb_u.accurate, s_accurate_blend);
    // A negative blend means an opaque copy; other values select a blend mode. Blending and its
    // equation are put back to off and add after the draw, so later drawing does not inherit them.
    if (blend < 0) glcap_blend(0);
    else apply_psx_blend(blend);
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glcap_blend(0);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_SCISSOR_TEST);
    p_glUseProgram(0);
    p_glBindVertexArray(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The copy was drawn with the stencil off, so its rectangle is recorded as stale. wst_add
    // clips whatever reaches beyond the surface.
    wst_add_fbo(g_wide_cur, ddx, dy, ddx + w, dy + h);
}
