/*
 * Answers statistics queries from tools through output pointers, each of which may be null. The
 * interpolation reports are constant zeros apart from the swap total, which comes from the
 * renderer, and the depth report gathers its figures from the PGXP calls.
 */
#include "gl/gl_debug_knobs.h"
#include "gl/gl_pgxp.h"

#include "gl/gl_renderer.h"

extern "C" {

void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* history, double* host_hz, double* target_hz,
                                    uint64_t* swaps) {
    if (enabled) *enabled = 0;
    if (suspended) *suspended = 0;
    if (history) *history = 0;
    if (host_hz) *host_hz = 0.0;
    if (target_hz) *target_hz = 0.0;
    if (swaps) *swaps = gl_renderer_swaps_total();
}

void gl_renderer_interpolation_source_diag(int* source, uint32_t* flip_period, uint64_t* captures,
                                           uint64_t* duplicates) {
    if (source) *source = 0;
    if (flip_period) *flip_period = 0;
    if (captures) *captures = 0;
    if (duplicates) *duplicates = 0;
}

void gl_renderer_pgxp_depth_stats(int* on, uint64_t* tris, uint64_t* clears, uint64_t* seam_tris,
                                  uint64_t reasons[5]) {
    if (on) *on = gl_renderer_get_pgxp_depth();
    // Locals give the renderer valid addresses even when the caller passes null for some counters.
    uint64_t t = 0, c = 0, s = 0;
    gl_renderer_pgxp_render_stats(&t, &c, &s);
    if (tris) *tris = t;
    if (clears) *clears = c;
    if (seam_tris) *seam_tris = s;
    if (reasons) gl_renderer_pgxp_depth_clear_reasons(reasons);
}

}  // extern "C"
