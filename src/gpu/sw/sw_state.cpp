/* Software rasteriser state: VRAM binding, internal scale, mode setters and the pass targets. */
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "gpu/sw/sw_internal.h"

namespace swr {

// Keeps the state the drawing code reads, and the setters that change it between primitives, all
// as plain globals without locking. The three target functions turn surface, scale and clip into a
// snapshot for one pass, so a target has to be built again after any of them changes. g_vram is
// borrowed from the caller, while g_hr is allocated and freed by sw_renderer_set_scale. Host
// enhancements pass through g_faithful_authority, which overrides texture filtering, precise
// positions and perspective whatever was asked for.
uint16_t* g_vram = nullptr;
int g_scale = 1;
uint16_t* g_hr = nullptr;
// Follows g_hr: the native size times the scale while a scaled surface exists, the native size
// otherwise.
int g_hr_w = kVramW, g_hr_h = kVramH;
// Inclusive on all four sides and held in 1x pixels; each target scales it for itself.
int g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = kVramW - 1, g_clip_y2 = kVramH - 1;
int g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
int g_mask_set_bit = 0, g_mask_check_bit = 0;
uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
// 16 is neutral: a channel becomes (m * t) >> 4, so 16 returns t unchanged.
uint8_t g_mod_r = 16, g_mod_g = 16, g_mod_b = 16;
int g_raw_texture = 0;
// The request outlives faithful authority; the second value is the one in force and stays 0 while
// authority is on.
int g_texture_filter_req = 0, g_texture_filter = 0;
int g_faithful_authority = 0;
// Good for one triangle: draw_passes clears it when it ends, as it does g_perspective_valid.
int g_precise_valid = 0;
// 16.16 fixed point: 98304 is 1.5 pixels, which a 2x pass rounds to pixel 3.
int32_t g_precise_x16[3] = {0, 0, 0}, g_precise_y16[3] = {0, 0, 0};
int g_perspective_valid = 0;
float g_perspective_q[3] = {0, 0, 0};
uint32_t g_perspective_triangles = 0;
// Inclusive bounds in the order u low, v low, u high, v high.
int32_t g_uv_lim[4] = {0, 0, 255, 255};
int g_span_reference = 0;
int64_t g_drawn_1x = 0;

namespace {
struct RecipTable {
    double v[kRecipTableSize];
    RecipTable() {
        v[0] = 0.0;
        for (int d = 1; d < kRecipTableSize; ++d) v[d] = 1.0 / (double)d;
    }
};
// Must stay above s_span_frac, whose constructor reads it; objects in one file are built in order
// of definition.
const RecipTable s_recip_table;
struct SpanFracTable {
    float v[kFracW][kFracK];
    SpanFracTable() {
        for (int k = 0; k < kFracK; ++k) v[0][k] = 0.0f;
        // Multiplied in double and rounded once to float, the same steps gouraud_runs uses for
        // spans too wide for the table, so both routes agree.
        for (int w = 1; w < kFracW; ++w)
            for (int k = 0; k < kFracK; ++k) v[w][k] = (float)((double)k * s_recip_table.v[w]);
    }
};
const SpanFracTable s_span_frac;
}  // namespace
const double* const g_recip_table = s_recip_table.v;
const float (*const g_span_frac)[kFracK] = s_span_frac.v;

SwRasterTarget target_1x() {
    return SwRasterTarget{g_vram, kVramW, kVramH, 1, g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2};
}

// Returns false and leaves *t untouched when there is no scaled surface.
bool target_scaled(SwRasterTarget* t) {
    if (!g_hr) return false;
    // The far edge takes in the whole last pixel: at scale 2 a clip of 10..19 becomes 20..39.
    const int s = g_scale;
    *t = SwRasterTarget{g_hr,           g_hr_w,         g_hr_h,
                        s,              s * g_clip_x1,  s * g_clip_y1,
                        s * g_clip_x2 + s - 1, s * g_clip_y2 + s - 1};
    return true;
}

// The horizontal clip comes from the view padding, not from the draw area; only the vertical clip
// follows the draw area.
bool target_wide(SwRasterTarget* t) {
    if (!g_wide_cur) return false;
    const int s = g_scale;
    *t = SwRasterTarget{g_wide_cur,
                        s * g_wide_w,
                        s * kVramH,
                        s,
                        s * view_pad_left,
                        s * g_clip_y1,
                        s * (g_wide_w - view_pad_right) - 1,
                        s * g_clip_y2 + s - 1};
    return true;
}

// Returns zeroed pixels, or null on failure. Both routes give memory that std::free accepts, which
// sw_renderer_set_scale relies on.
uint16_t* alloc_surface(size_t count) {
#if defined(__linux__)
    // A scaled surface's rows are a page or more apart, so with small pages every row a
    // primitive touches is a TLB miss (a 4x surface spans 4,096 of them, more than the TLB
    // holds); in huge pages the whole surface takes eight entries.
    constexpr size_t kHuge = (size_t)2 << 20;
    const size_t bytes = count * sizeof(uint16_t);
    // Dividing back detects a byte count that wrapped; such a request goes to calloc, which does
    // its own overflow check.
    if (count != 0 && bytes / sizeof(uint16_t) == count && bytes >= kHuge) {
        void* p = nullptr;
        // Rounds up to whole huge pages, so 3 MiB becomes 4 MiB.
        const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
        if (posix_memalign(&p, kHuge, rounded) == 0) {
            madvise(p, rounded, MADV_HUGEPAGE);  // advice only: small pages if the kernel says no
            // Has to follow madvise: this is the first touch of the pages, when the kernel chooses
            // their size.
            std::memset(p, 0, bytes);
            return static_cast<uint16_t*>(p);
        }
    }
#endif
    return static_cast<uint16_t*>(std::calloc(count, sizeof(uint16_t)));
}

}  // namespace swr

using namespace swr;

extern "C" {

// Resets drawing modes and clip only; the scale, its surfaces and faithful authority keep their
// values.
void sw_renderer_init(uint16_t* vram) {
    g_vram = vram;
    g_clip_x1 = 0;
    g_clip_y1 = 0;
    g_clip_x2 = kVramW - 1;
    g_clip_y2 = kVramH - 1;
    g_semi_trans_enabled = 0;
    g_semi_trans_mode = 0;
    g_mask_set_bit = 0;
    g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    g_mod_r = g_mod_g = g_mod_b = 16;
    g_raw_texture = 0;
    g_texture_filter_req = 0;
    g_texture_filter = 0;
}

void sw_renderer_rebind_vram(uint16_t* vram) { g_vram = vram; }

// Drops the old surfaces even if the scale is the same, so scaled contents are lost and a new
// surface starts at zero.
void sw_renderer_set_scale(int scale) {
    std::free(g_hr);
    g_hr = nullptr;
    // Wide targets are measured with g_scale, so surfaces made for the old scale cannot be kept.
    release_wide_surfaces();
    const int s = scale < 1 ? 1 : (scale > 4 ? 4 : scale);
    g_scale = s;
    g_hr_w = kVramW;
    g_hr_h = kVramH;
    if (s > 1) {
        // The cast comes first so that the whole product is formed in size_t.
        g_hr = alloc_surface((size_t)kVramW * s * kVramH * s);
        if (g_hr) {
            g_hr_w = kVramW * s;
            g_hr_h = kVramH * s;
        } else {
            g_scale = 1;  // no memory for the scaled surface: keep drawing at 1x
        }
    }
}

int sw_renderer_scale(void) { return g_scale; }

// Switching authority off restores the requested filter, but precise and perspective data must be
// supplied again for the next triangle.
void sw_set_faithful_authority(int on) {
    g_faithful_authority = on != 0;
    if (g_faithful_authority) {
        g_precise_valid = 0;
        g_perspective_valid = 0;
        g_texture_filter = 0;
    } else {
        g_texture_filter = g_texture_filter_req;
    }
}

int sw_faithful_authority(void) { return g_faithful_authority; }

void sw_set_precise_triangle(int on, int x0, int y0, int x1, int y1, int x2, int y2) {
    g_precise_x16[0] = x0;
    g_precise_x16[1] = x1;
    g_precise_x16[2] = x2;
    g_precise_y16[0] = y0;
    g_precise_y16[1] = y1;
    g_precise_y16[2] = y2;
    g_precise_valid = on && !g_faithful_authority;
}

void sw_set_perspective_triangle(int on, float q0, float q1, float q2) {
    g_perspective_q[0] = q0;
    g_perspective_q[1] = q1;
    g_perspective_q[2] = q2;
    // Each weight must be positive because the perspective path divides by the interpolated
    // weight.
    if (on && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) {
        // Counts valid requests, including those that faithful authority then keeps from taking
        // effect.
        g_perspective_triangles++;
        g_perspective_valid = !g_faithful_authority;
    } else {
        g_perspective_valid = 0;
    }
}

uint32_t sw_perspective_triangle_count(void) { return g_perspective_triangles; }

void sw_set_texture_filter(int on) {
    g_texture_filter_req = on != 0;
    g_texture_filter = g_texture_filter_req && !g_faithful_authority;
}

int sw_texture_filter(void) { return g_texture_filter; }

void sw_set_semi_transparency(int enabled, int mode) {
    g_semi_trans_enabled = enabled;
    g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set_mask, int check_mask) {
    g_mask_set_bit = set_mask;
    g_mask_check_bit = check_mask;
}

// Unpacks four 5-bit fields: 0xC21 gives mask x 1, mask y 1, offset x 3 and offset y 0.
void sw_set_texture_window(uint32_t window) {
    g_tw_mask_x = (uint8_t)(window & 31);
    g_tw_mask_y = (uint8_t)((window >> 5) & 31);
    g_tw_off_x = (uint8_t)((window >> 10) & 31);
    g_tw_off_y = (uint8_t)((window >> 15) & 31);
}

static uint8_t modulation_of(int byte) {
    // Reduces 8 bits to 5: 128 becomes the neutral 16, and 255 becomes 31.
    const int m = byte >> 3;
    return (uint8_t)(m < 0 ? 0 : (m > 31 ? 31 : m));  // colour bytes are 0-255; keep the 5-bit range
}

void sw_set_color_modulation(int r, int g, int b, int raw_texture) {
    g_mod_r = modulation_of(r);
    g_mod_g = modulation_of(g);
    g_mod_b = modulation_of(b);
    g_raw_texture = raw_texture;
}

static int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Clamping keeps the clip inside VRAM. Reversed corners are not swapped; the triangle code then
// finds an empty range and draws nothing.
void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    g_clip_x1 = clampi(x1, 0, kVramW - 1);
    g_clip_y1 = clampi(y1, 0, kVramH - 1);
    g_clip_x2 = clampi(x2, 0, kVramW - 1);
    g_clip_y2 = clampi(y2, 0, kVramH - 1);
}

// Null pointers are skipped, so a caller can ask for just some of the edges.
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (x1) *x1 = g_clip_x1;
    if (y1) *y1 = g_clip_y1;
    if (x2) *x2 = g_clip_x2;
    if (y2) *y2 = g_clip_y2;
}

void sw_set_draw_offset(int x, int y) {
    // The GPU core adds the drawing offset before calling the backend.
    (void)x;
    (void)y;
}

}  // extern "C"
