/* OpenGL renderer switches that tools turn and read: post anti-aliasing, bloom, the user's
 * post-effect preset (run by the post chain, gl/gl_post.h), the interpolated-presentation report
 * and the PGXP depth statistics. This build has no interpolated presentation and no timing of the
 * post stages: those reports stay 0. (The widescreen ablation and native-wide fast path switches
 * live with the wide surfaces, gl/gl_wide.h.) */
#ifndef CVX_GL_GL_DEBUG_KNOBS_H
#define CVX_GL_GL_DEBUG_KNOBS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 off, 1 FXAA, 2 high-quality FXAA; other values: 0. */
void gl_renderer_set_post_aa(int mode);
int gl_renderer_post_aa(void);
uint64_t gl_renderer_post_aa_passes(void);
double gl_renderer_post_aa_gpu_us(void);

typedef struct GlBloomReport {
    float strength, threshold;
    uint64_t passes, timed, gen_timed, reused;
    double us_mean, gen_us_mean;
} GlBloomReport;
/* Strength is taken when within 0..2, threshold when above 0; `time` is unused. Fills the
 * report with the values in force and the timing since the previous call, then clears it. */
void gl_renderer_bloom_debug(float strength, float threshold, int time, GlBloomReport* report);

/* The user's post-effect preset ("pfx 1" file), parsed when set and run on every present after
 * the built-in bloom. PSX_POST_SHADER, when set (even empty), pins the path for the session. An
 * empty path or null switches it off. */
void gl_renderer_set_post_shader(const char* path);
int gl_renderer_post_shader_loaded(void);
/* JSON members without braces: "path", "status" and "uniforms" (the live overrides).
 * Returns the length written, or 0 with an empty text when they do not fit. */
int gl_renderer_post_shader_debug(char* buffer, size_t capacity);

void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* history, double* host_hz, double* target_hz,
                                    uint64_t* swaps);
void gl_renderer_interpolation_source_diag(int* source, uint32_t* flip_period, uint64_t* captures,
                                           uint64_t* duplicates);

/* The PGXP depth buffer: its switch, triangles drawn with depth, clears, seam triangles and the
 * five clear reasons (config, area, fill, threshold, present). */
void gl_renderer_pgxp_depth_stats(int* on, uint64_t* tris, uint64_t* clears, uint64_t* seam_tris,
                                  uint64_t reasons[5]);

#ifdef __cplusplus
}
#endif

#endif
