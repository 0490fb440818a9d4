// The table the GPU calls while the render thread runs. Each member either records the call for
// the render thread (which replays it through the same GL_BACKEND operation), holds the thread
// and works directly (operations that answer data or change settings), or answers from the
// recording mirror: the renderer state as it will be once the recorded commands have run. On the
// render thread, while held and without a render thread every member is the direct operation.
#include <SDL.h>

#include <cstring>

#include "gl/latency_ring.h"
#include "gl/gl_internal.h"
#include "gl/gl_presentation_gpu.h"
#include "gl/gl_rt.h"
#include "gl/gl_scale_live.h"
#include "gl/gl_wide.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/ext/hd_texture_hooks.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/gpu.h"
#include "gpu/sw/sw_renderer.h"
#include "hd/gpu_hd_textures.h"
#include "machine/psx_cycles.h"
#include "netplay/netplay_interface.h"
#include "osd/host_osd.h"
#include "osd/psx_runtime_menu.h"
#include "gl/psx_openxr.h"
#include "state/rewind_overlay.h"
#include "widescreen/widescreen.h"

namespace glr {

// The emulation thread's view of the renderer: scale, wide width and offset, and whether a wide
// target is current. Recording members update these as they record, because the render thread's
// own variables lag behind by whatever is still queued.
int s_rthm_scale = 1, s_rthm_wide_w = 0, s_rthm_wide_off = 0, s_rthm_cur = 0;
// The base held by each of the four wide surface slots, with -1 for a free slot.
int s_rthm_base[4] = {-1, -1, -1, -1};
// Inclusive corners of the draw area; the initial values cover the whole 1024 by 512 VRAM.
int s_rthm_area[4] = {0, 0, 1023, 511};
// The wide settings last sent with RT_WIDE_STATE. The two flags are 0 or 1 when compared, so -1
// makes the next comparison differ and forces a send.
int s_rthe_flat_bd = -1, s_rthe_vp_w = -1, s_rthe_bg_full = -1;
// Nonzero between the opening and closing calls of rtb_vram_upload_open. Together with HD-native
// authority it makes gl_rth_eligible refuse.
int s_rth_a0_open = 0;
std::atomic<uint64_t> s_rth_presents{0};
/* Whether the renderer last saw a 24-bit display (its CPU-upload skip in force), as the emulation
 * thread knows it: a mode change that neither enters nor leaves 24-bit changes nothing there. */
int s_rthm_depth24 = 0;

// Copies the renderer's real state into the mirrors, so it has to run while no recorded command
// can still change that state. A nonzero start also forgets the last sent wide settings, so the
// next recorded command sends them again.
void rth_seed_mirrors(int start) {
    s_rthm_scale = s_out_scale;
    s_rthm_wide_w = g_wide_w;
    s_rthm_wide_off = g_wide_off;
    // A slot without a framebuffer counts as free even if its base variable still holds an old
    // number.
    for (int i = 0; i < 4; ++i) s_rthm_base[i] = s_wide_fbo[i] ? s_wide_base[i] : -1;
    s_rthm_cur = g_wide_cur != 0;
    s_rthm_area[0] = s_area_x1;
    s_rthm_area[1] = s_area_y1;
    s_rthm_area[2] = s_area_x2;
    s_rthm_area[3] = s_area_y2;
    if (start) s_rthe_flat_bd = s_rthe_vp_w = s_rthe_bg_full = -1;
    s_rthm_depth24 = s_depth24_skip_up != 0;
}

// Takes the renderer over for direct work on the emulation thread. It does nothing without a
// render thread, on the render thread or when already held, so members can call it unconditionally
// and repeated calls cost little.
void gl_rth_acquire(const char* reason) {
    if (!s_rth_on || rt_on_render_thread() || rt_held()) return;
    rt_acquire(reason);
    // Every CPU-side VRAM change since the start or resume (uploads, single writes, software
    // drawing) lives in the private copy: the emulation thread reads the public one from here on,
    // and the resume copies public over private, so the private copy is always published.
    if (s_rth_vram_priv && s_rth_vram_pub && s_rth_vram_priv != s_rth_vram_pub)
        std::memcpy(s_rth_vram_pub, s_rth_vram_priv, kVramWords * sizeof(uint16_t));
    // Rebinding follows the copy: bound earlier, the emulation thread would read a public picture
    // that still lacks the latest private changes.
    rth_bind_vram(s_rth_vram_pub);
}

// Hands the GL context over between threads. A context can be current on one thread at a time, so
// the thread giving it up must release it here before the other one makes it current.
void gl_rth_ctx(void*, int on) {
    if (on) {
        SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
        return;
    }
    // Submits what this thread has issued before the context leaves it.
    glFlush();
    SDL_GL_MakeCurrent(s_win, nullptr);
    // A frame being timed on the render thread now includes a gap that is not its own work;
    // frame_mark sees the taint and discards the measurement.
    if (rt_on_render_thread() && s_rthf_open) s_rthf_taint = 1;
}

// Tells whether the render thread may run at all in the present state. Every condition must hold:
// a working rasteriser and context, no 24-bit display or upload skip, no netplay or OpenXR
// session, no render pass in progress, and no open upload window under HD-native authority.
int gl_rth_eligible() {
    return s_raster_ok && s_ctx && !s_cpu_auth_dual && !s_depth24_skip_up &&
           !(s_hd_native_authority && s_rth_a0_open) && !gpu_display_is_depth24() && !g_psx_render_pass_active &&
           !psx_netplay_active() && !psx_openxr_session_active() && gr_backend() == 1;
}

// Decides for each member between recording (1) and working directly (0). It has side effects: it
// may hold the render thread, and it may write a record of its own, so a member must call it
// before beginning its own command.
int rth_record_mode() {
    if (!s_rth_on || rt_on_render_thread() || rt_held()) return 0;
    // A 24-bit display is not recorded. The hold taken here makes the direct call that follows
    // legal on this thread.
    if (gpu_display_is_depth24()) {
        gl_rth_acquire("depth24");
        return 0;
    }
    if (s_rthm_wide_w > 0) {
        const int flat = gpu_ws_nw_flat_backdrop_enabled() != 0;
        const int vp = gpu_ws_netplay_local_viewport_width();
        const int full = gpu_ws_background_requires_full_composite() != 0;
        // The replay reads these three settings from the last RT_WIDE_STATE, so a change has to
        // enter the ring ahead of the command that depends on it. If flat goes from 0 to 1, one
        // 12-byte record is written; later commands with the same values add none.
        if (flat != s_rthe_flat_bd || vp != s_rthe_vp_w || full != s_rthe_bg_full) {
            s_rthe_flat_bd = flat;
            s_rthe_vp_w = vp;
            s_rthe_bg_full = full;
            if (auto* p = static_cast<uint32_t*>(rt_cmd_begin(RT_WIDE_STATE, 0, 12))) {
                p[0] = static_cast<uint32_t>(flat);
                p[1] = static_cast<uint32_t>(vp);
                p[2] = static_cast<uint32_t>(full);
                rt_cmd_commit();
            }
        }
    }
    return 1;
}

namespace {

// Keeps the bit pattern of negative values: -1 travels as 0xFFFFFFFF and w32 turns it back into
// -1.
uint32_t u(int v) { return static_cast<uint32_t>(v); }
// Carries a float as its raw bits, so f32 restores exactly the same value; a numeric cast would
// lose the fraction.
uint32_t fbits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

/* One fixed-size command; dropped when the ring refuses it (only when it is not running). */
void record(uint16_t op, uint16_t flags, std::initializer_list<uint32_t> words) {
    // The payload is four bytes per word, so two words take 8 bytes. The word order chosen by each
    // caller is a contract with the indices gl_rth_exec reads, and both sides must change
    // together.
    auto* p = static_cast<uint32_t*>(rt_cmd_begin(op, flags, static_cast<uint32_t>(words.size() * 4)));
    if (!p) return;
    for (uint32_t w : words) *p++ = w;
    rt_cmd_commit();
}

/* The wide layer's classification of the primitive being recorded. */
uint16_t prim_flags() {
    // Zero means the primitive takes no part in the classification, either because no wide layer
    // is configured or because backdrop stretching is off.
    if (s_rthm_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
    // Bit 0 marks a classified primitive, bit 1 a tagged one, and bits 2 and 3 hold the backdrop
    // value. A backdrop value of 2 gives 1 + 4 * 2 = 9, which the executor splits into 1, 0 and 2.
    if (g_ws_bd_phase_mode) return static_cast<uint16_t>(1 + 4 * (psx_ws_prim_in_backdrop() & 3));
    return psx_ws_prim_is_tagged() ? 3 : 1;
}

/* The slot allocation the wide target and clears make on the render thread. */
void mirror_alloc(int base) {
    // A base that already has a slot keeps it, so repeated targets and clears of one base use a
    // single slot.
    for (int i = 0; i < 4; ++i)
        if (s_rthm_base[i] == base) return;
    if (s_gl_max_dim > 0) {
        // The renderer sizes a wide surface for the larger of its scale and the live ceiling.
        const int scale = s_rthm_scale > s_alloc_scale ? s_rthm_scale : s_alloc_scale;
        // Too large a surface gets no slot. With a wide width of 428, scale 4, a ceiling of 10 and
        // a limit of 4096, the test uses 428 * 10 = 4280 and returns without allocating.
        if (s_rthm_wide_w * scale > s_gl_max_dim || 512 * scale > s_gl_max_dim) return;
    }
    // Takes the first free slot. With all four in use nothing changes, and in_slot then answers
    // false for the new base.
    for (int i = 0; i < 4; ++i)
        if (s_rthm_base[i] == -1) {
            s_rthm_base[i] = base;
            return;
        }
}

bool in_slot(int base) {
    for (int i = 0; i < 4; ++i)
        if (s_rthm_base[i] == base) return true;
    return false;
}

void rtb_init(uint16_t* v) {
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) gl_rth_acquire("init");
    // The public copy moves to the caller's array, since later publishing writes through this
    // pointer.
    if (s_rth_on) s_rth_vram_pub = v;
    s_vram = v;
    s_rth_a0_open = 0;
    sw_renderer_init(v);
    // While held, the emulation thread works on the public copy, so the software renderer and the
    // HD-texture layer are pointed at the private one only when recording goes on.
    if (s_rth_on && !rt_held() && s_rth_vram_priv) {
        sw_renderer_rebind_vram(s_rth_vram_priv);
        gpu_hd_textures_bind_vram(s_rth_vram_priv);
    }
}
void rtb_set_scale(int n) {
    gl_rth_acquire("set_scale");
    GL_BACKEND.set_scale(n);
}
// While recording, the renderer's own scale may still be behind the queue, so the mirror answers.
int rtb_scale() { return rth_record_mode() ? s_rthm_scale : GL_BACKEND.scale(); }
void rtb_set_texture_filter(int mode) {
    gl_rth_acquire("texture_filter");
    GL_BACKEND.set_texture_filter(mode);
}
// Needs no mirror: the setter holds the render thread before changing the filter, so no filter
// change is ever waiting in the ring.
int rtb_texture_filter() { return s_tex_filter; }
// The pattern of the recording members: a zero from rth_record_mode means this thread may call the
// operation itself, otherwise the arguments are queued and the call returns before they take
// effect.
void rtb_set_semi_transparency(int en, int mode) {
    if (!rth_record_mode()) return GL_BACKEND.set_semi_transparency(en, mode);
    record(RT_SEMI, 0, {u(en), u(mode)});
}
void rtb_set_mask_bits(int set, int check) {
    if (!rth_record_mode()) return GL_BACKEND.set_mask_bits(set, check);
    record(RT_MASK, 0, {u(set), u(check)});
}
void rtb_set_texture_window(uint32_t w) {
    if (!rth_record_mode()) return GL_BACKEND.set_texture_window(w);
    record(RT_TEXWIN, 0, {w});
}
void rtb_set_color_modulation(int r, int g, int b, int raw) {
    if (!rth_record_mode()) return GL_BACKEND.set_color_modulation(r, g, b, raw);
    record(RT_MODULATION, 0, {u(r), u(g), u(b), u(raw)});
}
// Queued as ordinary state ahead of the triangle it describes; ring order is what keeps the two
// together.
void rtb_set_precise_triangle(int on, int x0, int y0, int x1, int y1, int x2, int y2) {
    if (!rth_record_mode()) return GL_BACKEND.set_precise_triangle(on, x0, y0, x1, y1, x2, y2);
    record(RT_PRECISE, 0, {u(on), u(x0), u(y0), u(x1), u(y1), u(x2), u(y2)});
}
void rtb_set_perspective_triangle(int on, float q0, float q1, float q2) {
    if (!rth_record_mode()) return GL_BACKEND.set_perspective_triangle(on, q0, q1, q2);
    record(RT_PERSPECTIVE, 0, {u(on), fbits(q0), fbits(q1), fbits(q2)});
}
void rtb_set_dither(int on) {
    if (!rth_record_mode()) return GL_BACKEND.set_dither(on);
    record(RT_DITHER, 0, {u(on != 0)});
}
void rtb_fill_rect(int x, int y, int w, int h, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.fill_rect(x, y, w, h, c);
    record(RT_FILL, 0, {u(x), u(y), u(w), u(h), c});
}
void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!rth_record_mode()) return GL_BACKEND.copy_rect(sx, sy, dx, dy, w, h);
    record(RT_COPY, 0, {u(sx), u(sy), u(dx), u(dy), u(w), u(h)});
}
// The flags are worked out now because the wide classification describes the primitive the
// emulation thread is handling at this moment. By the time of the replay it may have moved on to
// another one.
void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    record(RT_FLAT_TRI, prim_flags(), {u(x0), u(y0), u(x1), u(y1), u(x2), u(y2), c});
}
void rtb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    if (!rth_record_mode()) return GL_BACKEND.draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    record(RT_GOURAUD_TRI, prim_flags(), {u(x0), u(y0), c0, u(x1), u(y1), c1, u(x2), u(y2), c2});
}
void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t cx, uint16_t cy, uint16_t tp) {
    if (!rth_record_mode())
        return GL_BACKEND.draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
    record(RT_TEX_TRI, prim_flags(),
           {u(x0), u(y0), u(u0), u(v0), u(x1), u(y1), u(u1), u(v1), u(x2), u(y2), u(u2), u(v2), cx, cy, tp});
}
// Nineteen words, five per vertex followed by four shared ones. The colours therefore sit at words
// 4, 9 and 14, where the executor reads them.
void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t cx,
                                       uint16_t cy, uint16_t tp, int raw) {
    if (!rth_record_mode())
        return GL_BACKEND.draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                                        cx, cy, tp, raw);
    record(RT_SHADED_TEX_TRI, prim_flags(),
           {u(x0), u(y0), u(u0), u(v0), c0, u(x1), u(y1), u(u1), u(v1), c1, u(x2), u(y2), u(u2), u(v2), c2, cx, cy,
            tp, u(raw)});
}
void rtb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.draw_flat_rect(x, y, w, h, c);
    record(RT_FLAT_RECT, prim_flags(), {u(x), u(y), u(w), u(h), c});
}
void rtb_draw_textured_rect(int x, int y, int w, int h, int uu, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
    if (!rth_record_mode()) return GL_BACKEND.draw_textured_rect(x, y, w, h, uu, v, cx, cy, tp);
    record(RT_TEX_RECT, prim_flags(), {u(x), u(y), u(w), u(h), u(uu), u(v), cx, cy, tp});
}
void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                   uint16_t cy, uint16_t tp) {
    if (!rth_record_mode()) return GL_BACKEND.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
    record(RT_TEX_RECT_SCALED, prim_flags(), {u(x), u(y), u(w), u(h), u(u0), u(v0), u(u1), u(v1), cx, cy, tp});
}
void rtb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.draw_line(x0, y0, x1, y1, c);
    record(RT_LINE, prim_flags(), {u(x0), u(y0), u(x1), u(y1), c});
}
void rtb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (!rth_record_mode()) return GL_BACKEND.draw_shaded_line(x0, y0, c0, x1, y1, c1);
    record(RT_SHADED_LINE, prim_flags(), {u(x0), u(y0), c0, u(x1), u(y1), c1});
}
// Fills the caller's buffer and returns a result, so it cannot be queued: the thread is held and
// the direct operation answers at once.
int rtb_render_display(uint32_t* out, int stride, int x, int y, int w, int h) {
    gl_rth_acquire("render_display");
    return GL_BACKEND.render_display(out, stride, x, y, w, h);
}
int rtb_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h) {
    gl_rth_acquire("render_display_hires");
    return GL_BACKEND.render_display_hires(out, stride, x, y, w, h);
}
void rtb_vram_write(int x, int y, uint16_t v) {
    if (!rth_record_mode()) return GL_BACKEND.vram_write(x, y, v);
    record(RT_VRAM_WRITE, 0, {u(x), u(y), v});
}
uint16_t rtb_vram_read(int x, int y) {
    gl_rth_acquire("vram_read");
    return GL_BACKEND.vram_read(x, y);
}
void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* px) {
    if (!rth_record_mode()) return GL_BACKEND.vram_transfer_in(x, y, w, h, px);
    // An empty rectangle or a null source counts as zero pixels and records just the header. The
    // product is formed in 64 bits so large sizes cannot wrap.
    const uint64_t n = (w > 0 && h > 0 && px) ? static_cast<uint64_t>(w) * static_cast<uint64_t>(h) : 0;
    // Four header words and two bytes per pixel: a 64 by 32 upload takes 16 + 2 * 2048 = 4112
    // bytes.
    const uint64_t bytes = 16 + 2 * n;
    void* p = bytes <= 0xFFFFFFFFull ? rt_cmd_begin(RT_VRAM_UPLOAD, 0, static_cast<uint32_t>(bytes)) : nullptr;
    // Reached when the size does not fit the 32-bit length or the ring refuses the command. The
    // upload is then done directly under a hold, so it is not lost.
    if (!p) {
        gl_rth_acquire("oversize_upload");
        return GL_BACKEND.vram_transfer_in(x, y, w, h, px);
    }
    auto* words = static_cast<uint32_t*>(p);
    words[0] = u(x);
    words[1] = u(y);
    words[2] = u(w);
    words[3] = u(h);
    // The pixels travel inside the record, so the caller may reuse its buffer as soon as this
    // returns.
    if (n) std::memcpy(words + 4, px, n * 2);
    rt_cmd_commit();
}
void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) {
    if (w <= 0 || h <= 0 || !out) return;
    if (s_hd_native_authority && rth_record_mode()) {
        // The private copy is the authority's picture: the render thread publishes it and the
        // read comes from the public copy, without parking the thread.
        record(RT_VRAM_PUBLISH, 0, {0});
        // Waits until the publish record has run. Reading earlier would give the picture from
        // before the commands still queued.
        rt_drain();
        // The full picture starting at the origin needs no wrapping, so a single copy does.
        if (x == 0 && y == 0 && w == 1024 && h == 512) {
            std::memcpy(out, s_rth_vram_pub, kVramWords * sizeof(uint16_t));
            return;
        }
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                out[static_cast<size_t>(j) * w + i] = s_rth_vram_pub[((y + j) & 511) * 1024 + ((x + i) & 1023)];
        return;
    }
    gl_rth_acquire("vram_transfer_out");
    GL_BACKEND.vram_transfer_out(x, y, w, h, out);
}
// The mirror changes at once while the renderer follows at replay, so rtb_get_draw_area returns
// the new corners immediately after this call.
void rtb_set_draw_area(int x1, int y1, int x2, int y2) {
    if (!rth_record_mode()) return GL_BACKEND.set_draw_area(x1, y1, x2, y2);
    s_rthm_area[0] = x1;
    s_rthm_area[1] = y1;
    s_rthm_area[2] = x2;
    s_rthm_area[3] = y2;
    record(RT_DRAW_AREA, 0, {u(x1), u(y1), u(x2), u(y2)});
}
void rtb_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (!rth_record_mode()) return GL_BACKEND.get_draw_area(x1, y1, x2, y2);
    *x1 = s_rthm_area[0];
    *y1 = s_rthm_area[1];
    *x2 = s_rthm_area[2];
    *y2 = s_rthm_area[3];
}
void rtb_set_draw_offset(int x, int y) {
    if (!rth_record_mode()) return GL_BACKEND.set_draw_offset(x, y);
    record(RT_DRAW_OFFSET, 0, {u(x), u(y)});
}
void rtb_wide_configure(int width, int offset) {
    if (!rth_record_mode()) return GL_BACKEND.wide_configure(width, offset);
    if (s_raster_ok) {
        // A new width, or switching wide off, drops every slot and the current target. Repeating
        // the same width keeps them and changes just the offset.
        if (width <= 0 || width != s_rthm_wide_w) {
            s_rthm_cur = 0;
            s_rthm_wide_w = width > 0 ? width : 0;
            for (int& b : s_rthm_base) b = -1;
        }
        s_rthm_wide_off = offset;
    }
    // The record carries the width as given, while the mirror stores zero for a negative one.
    record(RT_WIDE_CONFIGURE, 0, {u(width), u(offset)});
}
void rtb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    if (!rth_record_mode()) return GL_BACKEND.wide_set_view(enabled, shift, pad_left, pad_right);
    record(RT_WIDE_VIEW, 0, {u(enabled), u(shift), u(pad_left), u(pad_right)});
}
// The target counts as current only if its base has a slot. When the size limit or four occupied
// slots prevent that, the mirror says there is no target.
void rtb_wide_set_target(int base) {
    if (!rth_record_mode()) return GL_BACKEND.wide_set_target(base);
    s_rthm_cur = 0;
    if (s_raster_ok && s_rthm_wide_w > 0) {
        mirror_alloc(base);
        s_rthm_cur = in_slot(base);
    }
    record(RT_WIDE_TARGET, 0, {u(base)});
}
void rtb_wide_disable_target() {
    if (!rth_record_mode()) return GL_BACKEND.wide_disable_target();
    s_rthm_cur = 0;
    // The word is a filler; the replay reads no argument for this command.
    record(RT_WIDE_TARGET_OFF, 0, {0});
}
void rtb_wide_clear(int base, int y, int h, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.wide_clear(base, y, h, c);
    // A clear can claim a slot without any target having been set. Missing that here would let the
    // mirror's slots drift away from the renderer's.
    if (s_raster_ok && s_ws_ablate != 1 && s_rthm_wide_w > 0) mirror_alloc(base);
    record(RT_WIDE_CLEAR, 0, {u(base), u(y), u(h), c});
}
void rtb_wide_clear_margins(int base, int y, int h, uint16_t c, int sides) {
    if (!rth_record_mode()) return GL_BACKEND.wide_clear_margins(base, y, h, c, sides);
    // Margins exist only with a positive offset, so without one this call claims no slot.
    if (s_raster_ok && s_ws_ablate != 1 && s_rthm_wide_w > 0 && s_rthm_wide_off > 0) mirror_alloc(base);
    record(RT_WIDE_MARGINS, 0, {u(base), u(y), u(h), c, u(sides)});
}
int rtb_render_wide_display(uint32_t* out, int stride, int base, int y, int h) {
    gl_rth_acquire("render_wide_display");
    return GL_BACKEND.render_wide_display(out, stride, base, y, h);
}
int rtb_wide_dump_full(uint32_t* out, int capacity, int* w, int* h, int base) {
    gl_rth_acquire("wide_dump_full");
    return GL_BACKEND.wide_dump_full(out, capacity, w, h, base);
}
void rtb_set_depth_triangle(int on, float z0, float z1, float z2) {
    if (!rth_record_mode()) return GL_BACKEND.set_depth_triangle(on, z0, z1, z2);
    record(RT_DEPTH_TRI, 0, {u(on), fbits(z0), fbits(z1), fbits(z2)});
}

}  // namespace

/* The HD-texture layer's notes, kept in order with the drawing they belong to. */
void rth_hd_note_direct(int kind, int a, int b, int c, int d, int e, int f) {
    switch (kind) {
        case HD_NOTE_UPLOAD_END: gpu_hd_textures_track_upload(a, b, c, d); break;
        case HD_NOTE_UPLOAD_BEGIN: gpu_hd_textures_begin_upload(a, b, c, d); break;
        // The argument order differs from the other notes: e and f go first, then a to d.
        case HD_NOTE_COPY_BEGIN: gpu_hd_textures_begin_copy(e, f, a, b, c, d); break;
        case HD_NOTE_COPY_END: gpu_hd_textures_end_copy(); break;
        default: gpu_hd_textures_invalidate(a, b, c, d); break;
    }
}

namespace {

void rtb_hd_texture_note(int kind, int a, int b, int c, int d, int e, int f) {
    if (!rth_record_mode()) return rth_hd_note_direct(kind, a, b, c, d, e, f);
    record(RT_HD_NOTE, 0, {u(kind), u(a), u(b), u(c), u(d), u(e), u(f)});
}
void rtb_vram_upload_open(int open) {
    // Tracked on every path, recording or not, because gl_rth_eligible reads it while the render
    // thread is off as well.
    s_rth_a0_open = open != 0;
    // Under HD-native authority an open upload window makes the thread ineligible until it closes.
    if (open && s_hd_native_authority && s_rth_on && !rt_on_render_thread()) gl_rth_acquire("hd_upload");
}
void rtb_wide_feedback_rect(int src, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                            int blend) {
    if (!rth_record_mode()) return GL_BACKEND.wide_feedback_rect(src, sx, sy, dx, dy, w, h, r, g, b, raw, blend);
    record(RT_WIDE_FEEDBACK, 0, {u(src), u(sx), u(sy), u(dx), u(dy), u(w), u(h), u(r), u(g), u(b), u(raw), u(blend)});
}
void rtb_display_mode_changed() {
    // Games set the display mode every frame; only entering or leaving 24-bit display changes the
    // renderer (its upload policy), so the other calls are answered here without holding the
    // render thread. A switch into 24-bit display holds under "depth24" (the recording
    // decision); leaving it under "display_mode_changed".
    const int d24 = gpu_display_is_depth24() ? 1 : 0;
    if (s_rth_on && !rt_on_render_thread() && !rt_held() && !d24 && !s_rthm_depth24) return;
    // Called for its side effect: on entering 24-bit display it takes the hold under its own
    // reason, and the next line then finds the thread held and does nothing.
    rth_record_mode();
    gl_rth_acquire("display_mode_changed");
    GL_BACKEND.display_mode_changed();
    // Taken from the renderer after the direct call, so the mirror shows what the renderer really
    // decided.
    s_rthm_depth24 = s_depth24_skip_up != 0;
}

}  // namespace

// Packs one present with everything it needs from the emulation thread: a 128-byte header followed
// by the overlay images. Returns 1 when queued and 0 when the record is too large or refused, in
// which case no counter or OSD state has changed.
int rth_record_present(uint16_t op, int count, const uint32_t* args) {
    const uint64_t frame = latency_ring_current_frame();
    const uint64_t cycles = psx_get_cycle_count();
    const int wants = host_osd_needs_present() ? 1 : 0;
    const uint32_t* px[4] = {nullptr, nullptr, nullptr, nullptr};
    int w[4] = {0, 0, 0, 0}, h[4] = {0, 0, 0, 0};
    // The position in this list is the overlay's index in the mask, the sizes and the replay's
    // overlay slots, so reordering it would swap the images.
    int (*const sources[4])(const uint32_t**, int*, int*) = {host_osd_image, host_osd_volume_image,
                                                              psx_rewind_overlay_image, psx_host_menu_overlay_image};
    uint64_t image_bytes = 0;
    uint32_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const uint32_t* p = nullptr;
        int iw = 0, ih = 0;
        if (sources[k](&p, &iw, &ih) && p && iw > 0 && ih > 0) {
            px[k] = p;
            w[k] = iw;
            h[k] = ih;
            mask |= 1u << k;
            image_bytes += static_cast<uint64_t>(iw) * static_cast<uint64_t>(ih) * 4;
        }
    }
    const float slide = psx_rewind_slide();
    if (count < 0) count = 0;
    // Eight arguments fill bytes 92 to 123; a ninth would overwrite the count at 124.
    if (count > 8) count = 8;
    if (128 + image_bytes > 0xFFFFFFFFull) return 0;
    auto* rec = static_cast<uint8_t*>(rt_cmd_begin(op, 0, static_cast<uint32_t>(128 + image_bytes)));
    if (!rec) return 0;
    // Unused arguments must read as zero, since the replay copies all eight without looking at the
    // count.
    std::memset(rec, 0, 128);
    std::memcpy(rec + 0, &frame, 8);
    std::memcpy(rec + 8, &cycles, 8);
    // 16..47: the display-rate timing of this guest frame, taken once.
    std::memcpy(rec + 16, s_geometry_record_timing, sizeof s_geometry_record_timing);
    // Cleared once taken, so the next present does not carry this frame's timing again.
    std::memset(s_geometry_record_timing, 0, sizeof s_geometry_record_timing);
    std::memcpy(rec + 48, &wants, 4);
    std::memcpy(rec + 52, &mask, 4);
    std::memcpy(rec + 56, w, 16);
    std::memcpy(rec + 72, h, 16);
    std::memcpy(rec + 88, &slide, 4);
    if (count) std::memcpy(rec + 92, args, static_cast<size_t>(count) * 4);
    std::memcpy(rec + 124, &count, 4);
    uint8_t* dst = rec + 128;
    // Images are packed without gaps in ascending order. With mask 5, image 0 starts at byte 128
    // and image 2 directly after it, at 128 + w[0] * h[0] * 4.
    for (int k = 0; k < 4; ++k) {
        if (!px[k]) continue;
        const size_t n = static_cast<size_t>(w[k]) * static_cast<size_t>(h[k]) * 4;
        std::memcpy(dst, px[k], n);
        dst += n;
    }
    rt_cmd_commit();
    // Told to the OSD after the commit, when its image has already been copied into the record.
    host_osd_present_done();
    psx_ws_dbg_gate_frame_snapshot();
    s_rth_presents.fetch_add(1);
    return 1;
}

}  // namespace glr

using namespace glr;

// Filled by position, so the order must match the members of GpuRenderBackend. The compiler does
// not catch every swap: the two render_display entries, for instance, have the same signature.
const GpuRenderBackend GL_RT_BACKEND = {
    "opengl",
    rtb_init,
    rtb_set_scale,
    rtb_scale,
    rtb_set_texture_filter,
    rtb_texture_filter,
    rtb_set_semi_transparency,
    rtb_set_mask_bits,
    rtb_set_texture_window,
    rtb_set_color_modulation,
    rtb_set_precise_triangle,
    rtb_set_perspective_triangle,
    rtb_set_dither,
    rtb_fill_rect,
    rtb_copy_rect,
    rtb_draw_flat_triangle,
    rtb_draw_gouraud_triangle,
    rtb_draw_textured_triangle,
    rtb_draw_shaded_textured_triangle,
    rtb_draw_flat_rect,
    rtb_draw_textured_rect,
    rtb_draw_textured_rect_scaled,
    rtb_draw_line,
    rtb_draw_shaded_line,
    rtb_render_display,
    rtb_render_display_hires,
    rtb_vram_write,
    rtb_vram_read,
    rtb_vram_transfer_in,
    rtb_vram_transfer_out,
    rtb_set_draw_area,
    rtb_get_draw_area,
    rtb_set_draw_offset,
    rtb_wide_configure,
    rtb_wide_set_view,
    rtb_wide_set_target,
    rtb_wide_disable_target,
    rtb_wide_clear,
    rtb_wide_clear_margins,
    rtb_render_wide_display,
    rtb_wide_dump_full,
    rtb_set_depth_triangle,
    rtb_hd_texture_note,
    rtb_vram_upload_open,
    rtb_wide_feedback_rect,
    rtb_display_mode_changed,
};
