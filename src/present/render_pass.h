/* Render passes: re-running the game's drawing code for extra views (stereo pairs, local views)
 * and the checks the bus makes while a pass runs. Not built yet: this is the least form. No
 * pass is ever active, so every device read is allowed; no pass or pair is ever attempted, so
 * every statistic reads zero (apart from the memory bus's dropped-write counters, which are
 * real), no failure is recorded, and the admission status of every pass kind is 1, "the
 * backend cannot" (the code the full layer also gives the generic pass). */
#ifndef CVX_PRESENT_RENDER_PASS_H
#define CVX_PRESENT_RENDER_PASS_H

#include <stdint.h>

#include "gl/gl_pass.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the device register may be read during the active pass. */
int render_pass_mmio_read_allowed(uint32_t phys_addr, uint32_t width);

/* One refused pass as it was asked for; reason null when none was recorded. */
typedef struct RenderPassAttempt {
    const char* reason;
    uint64_t attempt, plan, guest_cycle;
    uint32_t status, alpha_q16, struct_size;
    uint16_t x, y, w, h;
    GlPassBeginDiag gl;
} RenderPassAttempt;

/* The render-pass statistics; the names are the debug server's report keys. */
typedef struct RenderPassStats {
    uint64_t plans, planned, wanted, refused;
    uint64_t pass_attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassAttempt last_failure;
    uint64_t passes, local_views, local_attempts, aborted, discarded, watchdog, vram_leaks, device_reads;
    uint32_t last_device_read, last_device_read_width;
    uint64_t nesting_repairs;
    char last_abort_detail[192];
    uint64_t verify_checks, verify_mismatch, spans, span_failures;
    uint64_t dropped[6]; /* spu, cd, timer, dma, gpu, other */
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    uint32_t disabled, watchdog_fired;
} RenderPassStats;

/* The stereo pair statistics; texts are static (null: none). */
typedef struct RenderStereoStats {
    uint64_t attempts, pairs, refused, failed, shed, last_pair_id, last_guest_cycle;
    uint64_t eye_cycles[2], eye_hashes[2];
    int32_t eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    int32_t last_eye; /* -1: none */
    const char* last_failure;
    uint64_t last_failed_attempt, retained_pair_id;
    int32_t last_failed_eye;
    const char* last_failed_reason;
    uint64_t shed_streak, shed_streak_max;
    uint32_t shed_streak_ms;
    uint64_t stale_frames, budget_resets;
    double budget_ms;
    uint32_t budget_source;
    uint64_t last_pair_age_ms;
    uint32_t shedding;
    uint64_t checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
} RenderStereoStats;

/* Copies the statistics into out and returns it (null for a null out). */
RenderPassStats* render_pass_get_stats(RenderPassStats* out);
void render_stereo_get_stats(RenderStereoStats* out);
/* Admission codes: 0 admitted, 1 the backend cannot, 2 refused, 3 disabled, 4 netplay or
 * rewind, 5 fast forward, 6 busy. */
unsigned psx_mod_render_pass_status(void);
unsigned psx_mod_render_stereo_status(void);
unsigned psx_mod_render_local_view_status(void);

#ifdef __cplusplus
}
#endif

#endif
