// The gr_ dispatch: forwards to the active backend and keeps the HD texture layer informed.
// Observation runs before a backend draws (it needs the texels as they are), invalidation after.
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"

#include <algorithm>
#include <cstdio>

#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/ext/hd_texture_hooks.h"
#include "gpu/vk_stub.h"

namespace {

// This pointer is never null: it starts on the software table, and each later assignment either
// tests the new pointer first or falls back to SW_BACKEND. The dispatch relies on that and tests
// only the optional slots before calling them.
const GpuRenderBackend* g_b = &SW_BACKEND;
// Id of the backend that is really running, not of the one asked for: a request that could not be
// met leaves 0 here.
int g_effective = 0;
// Copy of the last value sent to the backend. The table has no getter for semi-transparency or for
// the texture window, yet every observed draw has to report both, so the two setters keep copies
// here.
int g_hd_semi = 0;
uint32_t g_hd_texture_window = 0;
// Applies to one triangle only: gr_set_perspective_triangle sets it, and after_triangle clears it
// once that triangle is drawn.
int g_hd_perspective = 0;

// Notes go to the backend's own hook when it has one, and otherwise straight to the shared HD
// texture functions, never to both. The meaning of a to f depends on the kind, as listed at
// HdTextureNoteKind.
void hd_note_or_call(int kind, int a, int b, int c, int d, int e, int f) {
    if (g_b->hd_texture_note) {
        g_b->hd_texture_note(kind, a, b, c, d, e, f);
        return;
    }
    switch (kind) {
        case HD_NOTE_INVALIDATE: gpu_hd_textures_invalidate(a, b, c, d); break;
        case HD_NOTE_UPLOAD_END: gpu_hd_textures_track_upload(a, b, c, d); break;
        case HD_NOTE_UPLOAD_BEGIN: gpu_hd_textures_begin_upload(a, b, c, d); break;
        // The note carries the destination first and the source last, while this function takes
        // the source first, hence the swapped order.
        case HD_NOTE_COPY_BEGIN: gpu_hd_textures_begin_copy(e, f, a, b, c, d); break;
        case HD_NOTE_COPY_END: gpu_hd_textures_end_copy(); break;
        default: break;
    }
}

// Takes inclusive pixel bounds and cuts them to the backend's draw area, because pixels outside it
// are not changed by a draw. The note wants a size instead of an end, so 1 is added back: columns
// 10 to 25 become x 10, width 16.
void hd_invalidate_draw(int x_min, int y_min, int x_max, int y_max) {
    int l = 0, t = 0, r = 0, b = 0;
    g_b->get_draw_area(&l, &t, &r, &b);
    int left = std::max(x_min, l), right = std::min(x_max, r);
    int top = std::max(y_min, t), bottom = std::min(y_max, b);
    // The draw lies wholly outside the draw area, so no texel changed; going on would produce a
    // zero or negative size.
    if (left > right || top > bottom) return;
    if (gpu_hd_textures_active())
        hd_note_or_call(HD_NOTE_INVALIDATE, left, top, right - left + 1, bottom - top + 1, 0, 0);
}

// A range is sampled up to but not including its end coordinate; a range crossing a 256-texel
// page boundary is widened to the whole page.
void observed_range(int a0, int a1, int* lo, int* hi) {
    // From 0 to 16 this gives 0 to 15. A mirrored range from 16 to 0 excludes its end as well,
    // which is now the low side, and gives 1 to 16. Equal ends keep their single texel.
    int mn = std::min(a0, a1), mx = std::max(a0, a1);
    if (a1 > a0) mx -= 1;
    else if (a1 < a0) mn += 1;
    *lo = mn;
    *hi = mx;
}

// Brings the bounds into 0 to 255, as GpuUvBounds requires. The range 250 to 265 touches two pages
// and becomes 0 to 255, while 300 to 310 stays in one page and becomes 44 to 54. Masking without
// the page test would turn 250 to 265 into 250 to 9, with the minimum above the maximum.
void page_rule(int* lo, int* hi) {
    if ((*lo >> 8) != (*hi >> 8)) {
        *lo = 0;
        *hi = 255;
    } else {
        *lo &= 255;
        *hi &= 255;
    }
}

// Expects end coordinates that are one past the last texel in the direction of travel. The
// exclusive end must be removed before the page rule runs: 240 to 256 then ends at 255 and stays
// in its page instead of being widened.
void hd_observe_rect(int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    GpuUvBounds b;
    observed_range(u0, u1, &b.u_min, &b.u_max);
    observed_range(v0, v1, &b.v_min, &b.v_max);
    page_rule(&b.u_min, &b.u_max);
    page_rule(&b.v_min, &b.v_max);
    gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, &b, g_hd_texture_window, g_hd_semi);
}

int sign(long long v) { return (v > 0) - (v < 0); }

// Trims the bound toward which the coordinate grows when the mapping moves it along one screen
// axis only; rotated or constant mappings keep the full vertex range.
void trim_axis(long long num_x, long long num_y, long long area, int* mn, int* mx) {
    // True when exactly one of the two gradients is nonzero, so the coordinate changes along x
    // alone or along y alone.
    bool one = (num_x != 0) != (num_y != 0);
    if (!one || *mn >= *mx) return;
    long long n = num_x != 0 ? num_x : num_y;
    // The numerator and the area share the divisor's role in the gradient, so equal signs mean the
    // coordinate grows along the screen axis and its top value is the excluded end. Opposite signs
    // mean it shrinks, and the low value is dropped instead.
    if (sign(n) == sign(area)) *mx -= 1;
    else *mn += 1;
}

// Finds the texel bounds from the vertices, then drops the excluded edge where the mapping allows
// it. For vertices (0,0), (16,0), (0,16) with u of 0, 16, 0, the area is 256, dudx is 256 and dudy
// is 0, so u runs from 0 to 15. With u of 16, 0, 16 dudx is -256 and u runs from 1 to 16.
void hd_observe_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                         int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    GpuUvBounds b;
    b.u_min = std::min({u0, u1, u2});
    b.u_max = std::max({u0, u1, u2});
    b.v_min = std::min({v0, v1, v2});
    b.v_max = std::max({v0, v1, v2});
    // A triangle without area has no gradients, and a perspective one has no constant ones; both
    // keep the full vertex range. The products are widened to 64 bits before multiplying.
    long long zero_test = (long long)(y2 - y0) * (x1 - x0) - (long long)(x2 - x0) * (y1 - y0);
    if (!g_hd_perspective && zero_test != 0) {
        long long area = (long long)(x1 - x0) * (y2 - y0) - (long long)(x2 - x0) * (y1 - y0);
        // These four are gradient numerators, each still to be divided by area. Only their signs
        // and whether they are zero matter, so no division takes place and no rounding can disturb
        // the test.
        long long dudx = (long long)u0 * (y1 - y2) + (long long)u1 * (y2 - y0) + (long long)u2 * (y0 - y1);
        long long dudy = (long long)u0 * (x2 - x1) + (long long)u1 * (x0 - x2) + (long long)u2 * (x1 - x0);
        long long dvdx = (long long)v0 * (y1 - y2) + (long long)v1 * (y2 - y0) + (long long)v2 * (y0 - y1);
        long long dvdy = (long long)v0 * (x2 - x1) + (long long)v1 * (x0 - x2) + (long long)v2 * (x1 - x0);
        if (!(dudx && dudy && dvdx && dvdy)) {
            trim_axis(dudx, dudy, area, &b.u_min, &b.u_max);
            trim_axis(dvdx, dvdy, area, &b.v_min, &b.v_max);
        }
    }
    page_rule(&b.u_min, &b.u_max);
    page_rule(&b.v_min, &b.v_max);
    gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, &b, g_hd_texture_window, g_hd_semi);
}

// Observation is needed only while texture dumping is enabled, and it is skipped here when the
// OpenGL backend is active.
bool observing() { return g_effective != 1 && gpu_hd_textures_dump_enabled(); }

// Every triangle entry point ends here. The vertices' bounding box stands for the triangle, so
// more may be invalidated than was drawn, but nothing inside the triangle is missed.
void after_triangle(int x0, int y0, int x1, int y1, int x2, int y2) {
    if (gpu_hd_textures_active())
        hd_invalidate_draw(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}),
                           std::max({y0, y1, y2}));
    // Cleared even when HD textures are inactive; otherwise the next triangle would inherit the
    // flag and lose its edge trimming.
    g_hd_perspective = 0;
}

// An empty or negative size is dropped here, because x + w - 1 would lie left of x.
void after_rect(int x, int y, int w, int h) {
    if (w > 0 && h > 0 && gpu_hd_textures_active()) hd_invalidate_draw(x, y, x + w - 1, y + h - 1);
}

void after_line(int x0, int y0, int x1, int y1) {
    if (gpu_hd_textures_active())
        hd_invalidate_draw(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

}  // namespace

extern "C" {

// Any id other than 1 or 2, and any backend whose getter returns null, ends at the software table
// with id 0. The tracking switch happens only after the new table is installed, so a failed
// request leaves row tracking as it was.
void gr_set_backend(int id) {
    if (id == 1 || id == 2) {
        const char* what = id == 1 ? "opengl" : "vulkan";
        const GpuRenderBackend* t = id == 1 ? gl_backend_get() : vk_backend_get();
        if (t) {
            g_b = t;
            g_effective = id;
            // Only the software rasteriser marks the rows it draws: the state writer's row-by-row
            // VRAM mirror would miss another backend's drawing.
            if (gpu_vram_dirty_tracking()) gpu_vram_dirty_set_tracking(0);
            std::printf("corvantix: renderer = %s (%s)\n", what, t->name);
            return;
        }
        std::printf("corvantix: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n", what);
    }
    g_b = &SW_BACKEND;
    g_effective = 0;
}

int gr_backend(void) { return g_effective; }

// Fetches the OpenGL table again, for the case where the getter now returns a different one. The
// old table stays in use when the getter returns null, and the id does not change.
void gr_refresh_backend(void) {
    if (g_effective != 1) return;
    if (const GpuRenderBackend* t = gl_backend_get()) g_b = t;
}

const GpuRenderBackend* gr_backend_table(void) { return g_b; }

// A null table selects software and the given id is ignored. The table is kept by pointer, so it
// must outlive its use here.
void gr_set_backend_table(const GpuRenderBackend* table, int id) {
    g_b = table ? table : &SW_BACKEND;
    g_effective = table ? id : 0;
    if (g_effective != 0 && gpu_vram_dirty_tracking()) gpu_vram_dirty_set_tracking(0);
}

int gr_wide_supported(void) { return g_b->render_wide_display != nullptr; }

// The HD layer is given the VRAM pointer before the backend initialises. The copied draw state is
// reset to zero here without sending anything through the backend's setters.
void gr_init(uint16_t* vram_ptr) {
    gpu_hd_textures_set_vram(vram_ptr);
    g_b->init(vram_ptr);
    g_hd_semi = 0;
    g_hd_texture_window = 0;
    g_hd_perspective = 0;
}

void gr_set_scale(int scale) { g_b->set_scale(scale); }
int gr_scale(void) { return g_b->scale(); }
void gr_set_texture_filter(int mode) { g_b->set_texture_filter(mode); }
int gr_texture_filter(void) { return g_b->texture_filter(); }

void gr_set_semi_transparency(int enabled, int mode) {
    g_b->set_semi_transparency(enabled, mode);
    g_hd_semi = enabled;
}

void gr_set_mask_bits(int set_mask, int check_mask) { g_b->set_mask_bits(set_mask, check_mask); }

void gr_set_texture_window(uint32_t window) {
    g_b->set_texture_window(window);
    g_hd_texture_window = window;
}

void gr_set_color_modulation(int r, int g, int b, int raw) { g_b->set_color_modulation(r, g, b, raw); }

void gr_set_precise_triangle(int on, int x0, int y0, int x1, int y1, int x2, int y2) {
    if (g_b->set_precise_triangle) g_b->set_precise_triangle(on, x0, y0, x1, y1, x2, y2);
}

void gr_set_perspective_triangle(int on, float w0, float w1, float w2) {
    // Perspective counts only when all three weights are positive, since trimming by constant
    // gradients is still right otherwise. The backend receives the caller's values unfiltered.
    g_hd_perspective = on && w0 > 0 && w1 > 0 && w2 > 0;
    if (g_b->set_perspective_triangle) g_b->set_perspective_triangle(on, w0, w1, w2);
}

void gr_set_dither(int on) {
    if (g_b->set_dither) g_b->set_dither(on);
}

void gr_set_depth_triangle(int on, float z0, float z1, float z2) {
    if (g_b->set_depth_triangle) g_b->set_depth_triangle(on, z0, z1, z2);
}

void gr_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    g_b->fill_rect(x, y, w, h, colour);
    // The rectangle is reported as given and not cut to the draw area, unlike the draw calls,
    // which go through hd_invalidate_draw.
    if (gpu_hd_textures_active()) hd_note_or_call(HD_NOTE_INVALIDATE, x, y, w, h, 0, 0);
}

void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    // The begin note has to come before the copy, while source and destination still hold their
    // old contents; the end note follows once the pixels have moved.
    if (gpu_hd_textures_active()) hd_note_or_call(HD_NOTE_COPY_BEGIN, dst_x, dst_y, w, h, src_x, src_y);
    g_b->copy_rect(src_x, src_y, dst_x, dst_y, w, h);
    if (gpu_hd_textures_active()) hd_note_or_call(HD_NOTE_COPY_END, 0, 0, 0, 0, 0, 0);
}

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    after_triangle(x0, y0, x1, y1, x2, y2);
}

void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2) {
    g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    after_triangle(x0, y0, x1, y1, x2, y2);
}

void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                               int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    // Must run before after_triangle, which clears the perspective flag this observation reads.
    if (observing())
        hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    after_triangle(x0, y0, x1, y1, x2, y2);
}

void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                      int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw) {
    if (observing())
        hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                       clut_y, texpage, raw);
    after_triangle(x0, y0, x1, y1, x2, y2);
}

void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    g_b->draw_flat_rect(x, y, w, h, colour);
    after_rect(x, y, w, h);
}

void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    // The end coordinates are exclusive: u of 8 with w of 16 passes 8 and 24, and 8 to 23 is
    // observed.
    if (observing()) hd_observe_rect(u, v, u + w, v + h, clut_x, clut_y, texpage);
    g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    after_rect(x, y, w, h);
}

void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    if (observing()) hd_observe_rect(u0, v0, u1, v1, clut_x, clut_y, texpage);
    g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    after_rect(x, y, w, h);
}

void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    g_b->draw_line(x0, y0, x1, y1, colour);
    after_line(x0, y0, x1, y1);
}

void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    after_line(x0, y0, x1, y1);
}

int gr_render_display(uint32_t* out, int stride, int x, int y, int w, int h) {
    return g_b->render_display(out, stride, x, y, w, h);
}

int gr_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h) {
    return g_b->render_display_hires(out, stride, x, y, w, h);
}

void gr_vram_write(int x, int y, uint16_t pixel) {
    g_b->vram_write(x, y, pixel);
    if (gpu_hd_textures_active()) hd_note_or_call(HD_NOTE_INVALIDATE, x, y, 1, 1, 0, 0);
}

uint16_t gr_vram_read(int x, int y) { return g_b->vram_read(x, y); }

void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels) {
    g_b->vram_transfer_in(x, y, w, h, pixels);
    if (gpu_hd_textures_active()) hd_note_or_call(HD_NOTE_UPLOAD_END, x, y, w, h, 0, 0);
}

void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* pixels) {
    g_b->vram_transfer_out(x, y, w, h, pixels);
}

namespace {
// Null means that no gate is installed and every upload is let through.
int (*s_upload_gate)(int, int, int, int) = nullptr;
}

void gr_set_vram_upload_gate(int (*gate)(int x, int y, int w, int h)) { s_upload_gate = gate; }

int gr_vram_upload_begin(int x, int y, int w, int h) {
    // The pixels go into VRAM as they arrive, so a render pass must journal the target first.
    if (s_upload_gate && s_upload_gate(x, y, w, h)) return 1;
    // Opened only after the gate has agreed, so a refused transfer leaves no upload open in the
    // backend and sends no note to the HD layer.
    if (g_b->vram_upload_open) g_b->vram_upload_open(1);
    if (gpu_hd_textures_active()) hd_note_or_call(HD_NOTE_UPLOAD_BEGIN, x, y, w, h, 0, 0);
    return 0;
}

// Counterpart of gr_vram_upload_begin. The pixels are stored before the end note is sent, and the
// backend's upload state is closed last.
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* pixels) {
    g_b->vram_transfer_in(x, y, w, h, pixels);
    if (gpu_hd_textures_active()) hd_note_or_call(HD_NOTE_UPLOAD_END, x, y, w, h, 0, 0);
    if (g_b->vram_upload_open) g_b->vram_upload_open(0);
}

// Sets the backend's upload state without moving pixels or sending notes; gpu_snapshot_read uses
// it to match the state it has loaded.
void gr_vram_upload_set_open(int open) {
    if (g_b->vram_upload_open) g_b->vram_upload_open(open != 0);
}

void gr_set_draw_area(int left, int top, int right, int bottom) { g_b->set_draw_area(left, top, right, bottom); }
void gr_get_draw_area(int* left, int* top, int* right, int* bottom) { g_b->get_draw_area(left, top, right, bottom); }
void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(x, y); }

void gr_wide_configure(int width, int offset) {
    if (g_b->wide_configure) g_b->wide_configure(width, offset);
}
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    if (g_b->wide_set_view) g_b->wide_set_view(enabled, shift, pad_left, pad_right);
}
void gr_wide_set_target(int base) {
    if (g_b->wide_set_target) g_b->wide_set_target(base);
}
void gr_wide_disable_target(void) {
    if (g_b->wide_disable_target) g_b->wide_disable_target();
}
void gr_wide_clear(int base, int y, int h, uint16_t pixel) {
    if (g_b->wide_clear) g_b->wide_clear(base, y, h, pixel);
}
void gr_wide_clear_margins(int base, int y, int h, uint16_t pixel, int flags) {
    if (g_b->wide_clear_margins) g_b->wide_clear_margins(base, y, h, pixel, flags);
}
int gr_render_wide_display(uint32_t* out, int stride, int base, int y, int h) {
    // A backend without this slot reports 0 pixels written and leaves the output untouched.
    return g_b->render_wide_display ? g_b->render_wide_display(out, stride, base, y, h) : 0;
}
int gr_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int base) {
    return g_b->wide_dump_full ? g_b->wide_dump_full(out, capacity, width, height, base) : 0;
}
void gr_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                           int b, int raw, int semi_mode) {
    if (g_b->wide_feedback_rect)
        g_b->wide_feedback_rect(src_base, src_x, src_y, dst_x, dst_y, w, h, r, g, b, raw, semi_mode);
}
void gr_display_mode_changed(void) {
    if (g_b->display_mode_changed) g_b->display_mode_changed();
}

}  // extern "C"
