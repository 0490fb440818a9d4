/* Render passes: re-running the game's drawing code for extra views (stereo eyes, local-pair
 * eyes, local views) as transactions. A pass takes a full checkpoint of the machine, freezes
 * guest time under a watchdog, lets the caller's draw function run guest code into the GL
 * side's pass target, and rolls every piece of machine state back, whatever happened. A device
 * read the checkpoint cannot undo, or running past the watchdog, aborts the pass. Main thread
 * only; passes never nest. */
#ifndef CVX_PRESENT_RENDER_PASS_H
#define CVX_PRESENT_RENDER_PASS_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/render_pass_mmio.h"
#include "gl/gl_pass.h"

#ifdef __cplusplus
extern "C" {
#endif


/* What a caller asks for (16 bytes). For the pair functions the second word is the pair period
 * in frames (1..8) instead of alpha_q16. */
typedef struct RenderPassRequest {
    uint32_t struct_size; /* at least 16 */
    uint32_t alpha_q16;   /* handed to the draw function unchanged */
    uint16_t x, y, w, h;  /* the pass rectangle in VRAM pixels; w and h non-zero */
} RenderPassRequest;

/* Runs guest code for one view: non-zero when it drew, zero when it declined. */
typedef int (*RenderPassDrawFn)(CPUState* cpu, void* user, uint32_t alpha_q16);
/* The same for one eye of a pair (eye 0 left, 1 right). */
typedef int (*RenderEyeDrawFn)(CPUState* cpu, void* user, uint32_t eye);

/* One pass. mode 0/1 a stereo eye, 2/3 a local-pair eye (the eye is mode & 1), negative a
 * local view (-2 also clears the netplay local viewport after success). 1 when the view was
 * drawn and captured; the machine is back in its checkpointed state after every return. */
int render_transaction(CPUState* cpu, const RenderPassRequest* req, RenderPassDrawFn fn, void* user, int mode);
/* Admission code for a pass kind (1 stereo, 2 local view, 3 local pair, 0 generic). */
unsigned transaction_status(int kind);
/* 64-bit hash of the machine state (CPU, RAM, scratchpad, mod arenas, devices, GPU). */
uint64_t render_pass_state_hash(const CPUState* cpu);
/* PSX_RENDER_PASS_VERIFY: on when set, non-empty and not starting with '0'; read once. */
int render_pass_verification_enabled(void);
/* Resets every render-pass, stereo, frame-trace and shed-policy record; once per game session. */
void render_pass_reset_session(void);
/* 1 when a pair published at pair_cycle is still fresh at now_cycle (at most 24 frames old). */
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint64_t frame_cycles);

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
int psx_mod_set_render_pass_netplay(int on);
int render_pass_netplay_enabled(void);
int psx_mod_set_render_pass_flip(uint32_t flip);
int psx_mod_set_stereo_presentation(uint32_t mode);
int psx_mod_set_local_pair_presentation(int mode);

/* Pairs and views (plugin entry points). */
int psx_mod_render_stereo(CPUState* cpu, const RenderPassRequest* req, RenderEyeDrawFn fn, void* user);
int psx_mod_render_local_pair(CPUState* cpu, const RenderPassRequest* req, RenderEyeDrawFn fn, void* user);
/* The prepared pair's id (non-zero), or 0. */
uint64_t psx_mod_prepare_local_pair(CPUState* cpu, const RenderPassRequest* req, RenderEyeDrawFn fn, void* user);
int psx_mod_commit_prepared_local_pair(uint64_t id);
void psx_mod_cancel_prepared_local_pair(uint64_t id);
int psx_mod_render_local_view(CPUState* cpu, const RenderPassRequest* req, RenderPassDrawFn fn, void* user);
/* Two views read back as RGBA8, left then right, w x h each; out_size at least w * h * 8. */
int psx_mod_render_capture_rgba_pair(CPUState* cpu, const RenderPassRequest* req, RenderPassDrawFn fn,
                                     void* left_user, void* right_user, uint8_t* out, uint32_t out_size);

/* Inside a pass. The pose is the GTE's render pose (176 bytes, gte/gte_views.h), checked whole. */
int psx_mod_render_view(const void* pose);
int psx_mod_render_view_offset(int x, int y, int z);
int psx_mod_run_guest_span(CPUState* cpu, uint32_t start, uint32_t stop);
void psx_mod_frame_trace_stage_begin(uint32_t stage);
void psx_mod_frame_trace_stage_end(uint32_t stage);
void psx_mod_frame_trace_note(const char* text);

/* The shed budget a plugin asks for: 0 < ms < 1000 is stored and returned, else 0. */
double psx_mod_stereo_set_budget_ms(double ms);
void psx_mod_stereo_reset_budget(void);

/* Places kept in the interface with nothing behind them: they answer 0. */
int psx_mod_render_pass(void);
int psx_mod_render_pass_plan(void);
int psx_mod_activate_render_pass_rate(void);
int psx_mod_render_pass_frame(void);

#ifdef __cplusplus
}
#endif

#endif
