#include "gl/gl_debug_knobs.h"
#include "gl/gl_pgxp.h"

#include "gl/gl_renderer.h"

namespace {
int s_post_aa = 0;
float s_bloom_strength = 0.0f;
float s_bloom_threshold = 1.0f;
}  // namespace

extern "C" {

void gl_renderer_set_post_aa(int mode) { s_post_aa = mode >= 0 && mode <= 2 ? mode : 0; }
int gl_renderer_post_aa(void) { return s_post_aa; }
uint64_t gl_renderer_post_aa_passes(void) { return 0; }
double gl_renderer_post_aa_gpu_us(void) { return 0.0; }


void gl_renderer_bloom_debug(float strength, float threshold, int, GlBloomReport* report) {
    if (strength >= 0.0f && strength <= 2.0f) s_bloom_strength = strength;
    if (threshold > 0.0f) s_bloom_threshold = threshold;
    if (!report) return;
    *report = GlBloomReport{};
    report->strength = s_bloom_strength;
    report->threshold = s_bloom_threshold;
}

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
    uint64_t t = 0, c = 0, s = 0;
    gl_renderer_pgxp_render_stats(&t, &c, &s);
    if (tris) *tris = t;
    if (clears) *clears = c;
    if (seam_tris) *seam_tris = s;
    if (reasons) gl_renderer_pgxp_depth_clear_reasons(reasons);
}

}  // extern "C"
