// Debug queries over the GPU's histories and counters, the shaded-quad capture, and the
// switches that tie texture correction and projective rendering to PGXP.
#include <cstring>

#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gte/ws_gte_notes.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/sw/sw_renderer.h"
#include "gte/pgxp_gpu.h"
#include "machine/psx_cycles.h"

namespace {
// Copies the upload and VRAM-read histories, the GP0 counters and the drawing environment out of
// the GPU's module-level state for tools. The history getters that fill out-parameters check the
// index first, then return 1, or return 0 and leave the outputs untouched. The setters decide
// whether PGXP tracking runs. Projective rendering needs a request flag and also a scope, opened
// by begin and closed by end around a render pass.
int s_render_projective = 0;
int s_render_scope = 0;
PgxpProjectiveScope s_render_pgxp_scope{};

// Maps a history index to a ring slot. Up to 256 reads nothing has wrapped, so the index is the
// slot. After that, index 0 is the next slot to be overwritten when the writer fills slot total %
// 256, hence the oldest: with a total of 300, index 0 gives 300 % 256 = 44 and index 255 gives 555
// % 256 = 43.
int c0_slot(int i) {
    const uint64_t total = c0_history_count_fwd;
    return total <= 256 ? i : (int)((total + (uint64_t)i) % 256u);
}
}  // namespace

extern "C" {

int gpu_get_a0_count(void) { return a0_history_count; }

// The index is the array slot itself, with no ring mapping as for the reads, so a0_history_count
// must stay within the 128 entries.
int gpu_get_a0_history(int i, int* x, int* y, int* w, int* h, uint32_t* word0, uint32_t* word1, uint32_t* words) {
    if (i < 0 || i >= a0_history_count) return 0;
    const GpuUploadHistoryEntry& e = a0_history[i];
    *x = e.x;
    *y = e.y;
    *w = e.w;
    *h = e.h;
    *word0 = e.data[0];
    *word1 = e.data[1];
    *words = e.words;
    return 1;
}

int gpu_get_a0_extra(int i, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t* stack) {
    if (i < 0 || i >= a0_history_count) return 0;
    const GpuUploadHistoryEntry& e = a0_history[i];
    *function = e.function;
    *sp = e.sp;
    *ra = e.ra;
    *s1 = e.s1;
    // The whole ten-word stack sample is copied, so the caller's buffer must hold at least 40
    // bytes.
    std::memcpy(stack, e.stack, sizeof e.stack);
    return 1;
}

int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame) {
    if (i < 0 || i >= a0_history_count) return 0;
    const GpuUploadHistoryEntry& e = a0_history[i];
    *s2 = e.s2;
    *a0 = e.a0;
    *a1 = e.a1;
    *frame = e.frame;
    return 1;
}

uint64_t gpu_get_c0_total(void) { return c0_history_count_fwd; }
// The total runs on past the ring size; only the last 256 reads can be asked for, so the count
// stops there.
int gpu_get_c0_count(void) { return c0_history_count_fwd < 256 ? (int)c0_history_count_fwd : 256; }

int gpu_get_c0_history(int i, int* x, int* y, int* w, int* h, uint32_t* function, uint32_t* sp, uint32_t* s1,
                       uint32_t* data0, uint32_t* data1, uint32_t* words) {
    if (i < 0 || i >= gpu_get_c0_count()) return 0;
    const GpuReadHistoryEntry& e = c0_history_fwd[c0_slot(i)];
    *x = e.x;
    *y = e.y;
    *w = e.w;
    *h = e.h;
    *function = e.function;
    *sp = e.sp;
    *s1 = e.s1;
    *data0 = e.data[0];
    *data1 = e.data[1];
    *words = e.words;
    return 1;
}

// A bad index gives 0, which an entry from frame 0 would give too, so callers should bound the
// index with gpu_get_c0_count().
uint32_t gpu_get_c0_frame(int i) {
    if (i < 0 || i >= gpu_get_c0_count()) return 0;
    return c0_history_fwd[c0_slot(i)].frame;
}

uint64_t gpu_get_gp0_count(void) { return gp0_write_count; }

void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy) {
    *nop = gp0_nop_count;
    *fill = gp0_fill_count;
    *draw = gp0_draw_count;
    *env = gp0_env_count;
    *copy = gp0_copy_count;
}

uint32_t gpu_get_opcode_count(uint32_t opcode) { return gp0_opcode_count[opcode & 255u]; }

void gpu_get_draw_area(int* out) {
    out[0] = draw_area_left;
    out[1] = draw_area_top;
    out[2] = draw_area_right;
    out[3] = draw_area_bottom;
    out[4] = draw_offset_x;
    out[5] = draw_offset_y;
}

// Needs room for eight ints: six from gpu_get_draw_area, then the packed page word and the texture
// window.
uint32_t gpu_get_drawing_environment(int* out) {
    gpu_get_draw_area(out);
    // The fields are shifted into place without masking, so each must already fit its width. For
    // example texpage_x 5, texpage_y 1, semi_transparency 2 and texpage_colors 1 give 5 + 16 + 64
    // + 128 = 0xD5.
    uint32_t page = (uint32_t)texpage_x | (uint32_t)texpage_y << 4 | (uint32_t)semi_transparency << 5 |
                    (uint32_t)texpage_colors << 7 | (uint32_t)dither_enabled << 9 | (uint32_t)set_mask_bit << 11 |
                    (uint32_t)check_mask_bit << 12 | (uint32_t)texture_disable << 15;
    out[6] = (int)page;
    out[7] = (int)texture_window_value;
    return page;
}

// The GP0 command ring is not kept in this system: its interface answers as empty.
void gpu_gp0_ring_set_frozen(int) {}
uint64_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0; }
uint32_t gpu_gp0_ring_max_words(void) { return 12; }
uint32_t gpu_gp0_ring_dump_frame(uint64_t, void*, uint32_t) { return 0; }
void gpu_gp0_ring_frame_span(uint64_t* first, uint64_t* last) {
    if (first) *first = 0;
    if (last) *last = 0;
}

void gpu_arm_shaded_quad_capture(void) {
    sq_cap_armed = 1;
    sq_cap_count = 0;
}

int gpu_get_shaded_quad_capture(GpuShadedQuadCapture** buffer) {
    // Reading also disarms the capture. The caller gets the static buffer itself, not a copy, so
    // entries should be used before arming again.
    sq_cap_armed = 0;
    if (buffer) *buffer = sq_cap_buf;
    return sq_cap_count;
}

// Works out the PGXP switch from all its users, so turning texture correction off does not stop
// tracking that geometry correction, precise culling or the wide projection still needs. Run it
// again whenever one of these inputs changes.
void gpu_pgxp_rederive_enable(void) {
    if (s_texture_correction_enabled) pgxp_set_enabled(1);
    else
        pgxp_set_enabled(
            (gte_geometry_correction_enabled() || gpu_ws_precise_nclip_option() || s_native_wide_projection_correction)
                ? 1
                : 0);
}

void gpu_texture_correction_set(int on) {
    s_texture_correction_enabled = on != 0;
    gpu_pgxp_rederive_enable();
}

int gpu_texture_correction_enabled(void) { return s_texture_correction_enabled; }

uint32_t gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t* prepared, uint64_t* corrected, uint64_t* off, uint64_t* no_source,
                                  uint64_t* no_depth) {
    // The order of these pointers is the index order of s_texcorr; a null pointer skips that
    // counter.
    uint64_t* out[5] = {prepared, corrected, off, no_source, no_depth};
    for (int i = 0; i < 5; ++i)
        if (out[i]) *out[i] = s_texcorr[i];
}

void psx_mod_set_render_projective(int on) {
    s_render_projective = on != 0;
    // Tracking stays on for the native wide correction even when the mod's request is cleared.
    pgxp_set_projection_tracking(s_render_projective || s_native_wide_projection_correction);
}

int gpu_render_projective_begin(void) {
    // Having nothing to open counts as success, so 0 is left for a PGXP scope that failed to
    // begin. Scopes do not nest: a second begin changes nothing and the first end closes the
    // scope.
    if (!s_render_projective || s_render_scope) return 1;
    if (!pgxp_projective_scope_begin(&s_render_pgxp_scope)) return 0;
    s_render_scope = 1;
    return 1;
}

void gpu_render_projective_end(void) {
    // Tests the open scope and not the request, so a request cleared in mid-pass still gets its
    // scope closed.
    if (!s_render_scope) return;
    pgxp_projective_scope_end(&s_render_pgxp_scope);
    s_render_scope = 0;
}

int gpu_render_projective_requested(void) { return s_render_projective; }

int gpu_render_projective_enabled(void) {
    return s_render_projective && s_render_scope && g_psx_render_pass_active;
}

// The backend is tested first, so the GL renderer is not asked while another backend is selected.
int psx_mod_texture_banks_supported(void) { return gr_backend() == 1 && gl_renderer_texture_banks_supported(); }

}  // extern "C"
