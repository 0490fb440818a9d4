/* The OpenGL side of render passes and stereo pairs (the pass surfaces, their presents, the
 * stereo stages and their image dumps), as the render-pass layer and the debug server reach it.
 * This renderer has no pass surfaces and renders no stereo pairs yet: this is the least form.
 * Every diagnostic reads zero, no image texture exists, nothing is ever captured, an armed dump
 * has no pass or pair to write and is dropped, and the forced refusal changes nothing because
 * every pass is refused already (the render-pass layer answers "the backend cannot"). */
#ifndef CVX_GL_GL_PASS_H
#define CVX_GL_GL_PASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Why the GL side refused or failed a pass: filled on every refusal after admission. Texts are
 * static (null: none). */
typedef struct GlPassBeginDiag {
    const char* reason;
    const char* resource;
    uint32_t status;
    int32_t active, open_gen, generation, valid, promoted, hr_scale, out_scale, source_path, wide;
    int32_t requested_w, requested_h, capture_w, capture_h;
    int32_t generation_rect[4]; /* x, y, w, h */
    uint32_t fbo_status, gl_error_before, gl_error;
} GlPassBeginDiag;

/* Presents of pass images and their cost accounting. */
typedef struct GlPassDiag {
    uint64_t promotions, pass_presents, blended_presents, expired, late_presents, unmatched_flips, early_presents;
    uint64_t cost_us, cost_rewarms, frame_images;
} GlPassDiag;

/* The pass planner's admission figures. */
typedef struct GlPassPlanDiag {
    uint64_t plans, frame, zero_credit_refusals;
    double idle_ms, present_ms, prior_pass_ms, present_reserve_ms, spare_ms, frame_ms, cost_ms, budget_ms;
    uint32_t wanted, planned;
} GlPassPlanDiag;

void gl_renderer_pass_diag(GlPassDiag* out);
void gl_renderer_pass_plan_diag(GlPassPlanDiag* out);
/* Pass image textures held: their count, and their bytes in *bytes. */
int gl_renderer_pass_image_textures(uint64_t* bytes);
uint64_t gl_renderer_pass_backups_reused(void);
uint64_t gl_renderer_pass_journaled(void);
/* Makes every render pass refused while on; returns on != 0. */
int gl_renderer_pass_force_refuse(int on);
/* Arms image dumps of the next `count` passes into files named from `path`. */
void gl_renderer_pass_dump_arm(const char* path, int count);

/* The published stereo stage (the pair presentation shows). */
typedef struct StereoDiag {
    uint64_t pair_id, guest_cycle, presents;
    uint32_t valid, staged_mask, mode, width, height;
} StereoDiag;

/* One captured pair: id, guest cycle, left-eye size and both eyes' view offsets. */
typedef struct StereoCaptureRecord {
    uint64_t pair_id, guest_cycle;
    uint32_t width, height;
    int32_t view_offset[2][3];
} StereoCaptureRecord;

void gl_renderer_stereo_diag(StereoDiag* out);
/* Copies up to max capture records; returns the number copied. */
int gl_renderer_stereo_capture_records(StereoCaptureRecord* out, int max);
/* Arms image dumps of the next `count` pairs (1..100) into files named from `path`. */
void gl_renderer_stereo_dump_arm(const char* path, int count);

/* Local-pair presentation after a present drew its picture into the window rectangle (x, y, w, h):
 * in local-pair mode the picture is shown twice side by side and the rectangle becomes their box.
 * No local-pair mode exists yet, so the rectangle is left as it is. */
void local_pair_present_shared(int* x, int* y, int* w, int* h);

/* The flat game picture shown in VR: the rectangle the last present published and whether the swap
 * still has to copy it. The OpenXR front end is not part of this build, so the surface is never
 * enabled and nothing is ever pending. */
extern int s_native_surface_enabled;
extern int s_native_surface_pending;
extern int s_native_surface_rect[4];

#ifdef __cplusplus
}
#endif

#endif
