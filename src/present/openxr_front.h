/* The OpenXR front end as the rest of the program reaches it. This edition has no OpenXR
 * runtime: the statistics stay zero with the stage "not_compiled", an enable request is refused
 * (and leaves the front end "not_compiled"), and it keeps no hand poses. */
#ifndef CVX_PRESENT_OPENXR_FRONT_H
#define CVX_PRESENT_OPENXR_FRONT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxOpenXrStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result;
    char stage[32];
    char runtime[64];
    char last_failure[128];
    int32_t last_failure_result;
    uint64_t view_flags, waits, submitted, empty, failures, session_generation, submitted_session_generation;
    uint64_t predicted_time;
    double ipd_m, origin_up_dot;
    uint32_t origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    uint32_t submitted_source;
    uint64_t native_submitted, submitted_native_frame;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint64_t losses;
    uint32_t submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
} PsxOpenXrStats;

typedef struct PsxOpenXrInput {
    uint64_t sequence;
    uint32_t synthetic, focused, active[2];
    float stick[2][2], trigger[2], squeeze[2];
    uint32_t trigger_active[2], squeeze_active[2], buttons[2], buttons_active[2];
} PsxOpenXrInput;

void psx_openxr_stats(PsxOpenXrStats* out);
void psx_openxr_input_snapshot(PsxOpenXrInput* out);
/* 1 when the switch was taken; enabling is always refused here. */
int psx_openxr_set_enabled(int on);
void psx_openxr_recenter(void);

#ifdef __cplusplus
}
#endif

#endif
