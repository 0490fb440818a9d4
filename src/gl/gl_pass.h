/* The OpenGL side of render passes and stereo pairs, as the render-pass layer, the present paths
 * and the debug server reach it.
 *
 * A pass begun here backs up the pass rectangle of every VRAM surface (scaled, 1x, native-wide,
 * CPU copy) and the renderer's coherence and presentation bookkeeping; VRAM writes outside the
 * rectangle are journaled or refused while it is open; its end puts everything back (a successful
 * local view keeps its drawing). A stereo or local-pair eye's end first copies the pass rectangle
 * into the eye's texture of the back stereo stage; a fully staged back stage is published (it
 * becomes the front, which the present paths show side by side) or parked for a later commit.
 *
 * Every exported operation runs on the main thread; while the render thread runs it is held first
 * (drained and parked) under the operation's own name. */
#ifndef CVX_GL_GL_PASS_H
#define CVX_GL_GL_PASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- pass kinds and refusal codes ---- */
enum {
    GL_PASS_KIND_STEREO = 1,
    GL_PASS_KIND_LOCAL_VIEW = 2,
    GL_PASS_KIND_LOCAL_PAIR = 3,
};
/* Availability answers: 0 available, 1 the backend cannot, 2 refused. */
enum {
    GL_PASS_AVAILABLE = 0,
    GL_PASS_CANNOT = 1,
    GL_PASS_REFUSED = 2,
};
/* The journal of VRAM writes outside the pass rectangle: entries per pass. */
#define GL_PASS_JOURNAL_ENTRIES 64
/* Refused-write messages written per process. */
#define GL_PASS_REFUSED_MESSAGES 8
/* Captured eye area limit, in output pixels. */
#define GL_STEREO_CAPTURE_MAX_PIXELS 16777216
/* Stereo dumps: dumps armed at most, records (the folder is held whole, however long). */
#define GL_STEREO_DUMP_MAX 100
#define GL_STEREO_CAPTURE_RECORDS 100

/* Why the GL side refused or failed a pass: filled on every refusal after admission. Texts are
 * static (null: none). */
typedef struct RenderPassBeginDiag {
    const char* reason;   /* "gl_status", "gl_active", "rect_range", or the backup that failed */
    const char* resource; /* "backup_hr", "backup_raw", "backup_wide", "backup_cpu" */
    uint32_t status;      /* the kind's availability code */
    uint32_t fbo_status, gl_error_before, gl_error;
    int32_t active, open_gen, generation, valid, promoted, hr_scale, out_scale, source_path, wide;
    int32_t requested_w, requested_h, capture_w, capture_h;
    int32_t generation_rect[4]; /* x, y, w, h */
} RenderPassBeginDiag;
typedef RenderPassBeginDiag GlPassBeginDiag;

/* ---- transactions ---- */
/* Open a pass over the VRAM rectangle (x, y, w, h): 1 opened, 0 refused (the reason is in the
 * begin diagnostics). same_state: the machine is exactly as the previous pass of this pair left
 * it, so unchanged backups may be reused. */
int gl_renderer_stereo_begin(int x, int y, int w, int h, int same_state);
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int same_state);
int gl_renderer_local_view_begin(int x, int y, int w, int h);
/* Closes a stereo or local-pair pass: captures the eye (0 left, 1 right) into the back stage when
 * ok, then restores every surface. 0 when no pass is open or ok was set and the capture failed. */
int gl_renderer_stereo_end(int eye, int ok);
/* Closes a local view: ok keeps its drawing in the scaled surfaces. 0 when no local view is open. */
int gl_renderer_local_view_end(int ok);
/* The VRAM write (x, y, w, h) named `name` during a pass: 0 it may go ahead (inside the pass
 * rectangle, or journaled), 1 it must be dropped (counted as a leak). 0 when no pass is open. */
int pass_refuse_write(const char* name, int x, int y, int w, int h);
/* 1 while a pass is open; its rectangle (null arguments are skipped). */
int gl_renderer_pass_active(int* x, int* y, int* w, int* h);

/* Availability of each kind (GL_PASS_*); the generic pass is never offered (always 1). */
int gl_renderer_stereo_unavailable(void);
int gl_renderer_local_view_unavailable(void);
int gl_renderer_local_pair_unavailable(void);
int gl_renderer_pass_unavailable(void);

/* Diagnostics and switches. */
void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out);
uint64_t gl_renderer_pass_leaks(void);      /* refused writes, summed over the process */
int gl_renderer_pass_verify_vram(void);     /* the last restore check (1 matched) */
uint64_t gl_renderer_pass_journaled(void);  /* journaled writes */
uint64_t gl_renderer_pass_backups_reused(void);
uint64_t gl_renderer_pass_local_commits(void); /* successful local views */
uint64_t gl_renderer_pass_allocs(void);        /* backup and journal surfaces created */
/* Makes every render pass refused while on; returns on != 0. */
int gl_renderer_pass_force_refuse(int on);
/* Tests: journaling fails while on, so every write outside the pass rectangle is refused. */
void gl_renderer_testing_pass_fail_journal(int on);

/* ---- the pass planner and pass images: not offered by this renderer ---- */
/* Presents of pass images and their cost accounting (10 words, always zero). */
typedef struct GlPassDiag {
    uint64_t promotions, pass_presents, blended_presents, expired, late_presents, unmatched_flips, early_presents;
    uint64_t cost_us, cost_rewarms, frame_images;
} GlPassDiag;

/* The pass planner's admission figures (12 words, always zero). */
typedef struct GlPassPlanDiag {
    uint64_t plans, frame, zero_credit_refusals;
    double idle_ms, present_ms, prior_pass_ms, present_reserve_ms, spare_ms, frame_ms, cost_ms, budget_ms;
    uint32_t wanted, planned;
} GlPassPlanDiag;

void gl_renderer_pass_diag(GlPassDiag* out);
void gl_renderer_pass_plan_diag(GlPassPlanDiag* out);
int gl_renderer_pass_ready(void);                      /* 0 */
int gl_renderer_pass_begin(int x, int y, int w, int h); /* 0 */
int gl_renderer_pass_plan(int* wanted);                /* 0, *wanted = 0 */
void gl_renderer_pass_note_cost(double ms);
void gl_renderer_pass_end(int ok);
void gl_renderer_pass_service_presents(void);
void gl_renderer_pass_set_flip_shown(int shown);
/* Pass image textures held: none (0, *bytes = 0). */
int gl_renderer_pass_image_textures(uint64_t* bytes);
/* Pass images are never made, so there is nothing to dump. */
void gl_renderer_pass_dump_arm(const char* path, int count);

/* ---- stereo stages and their presentation ---- */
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

/* Clears the back stage's staged eyes (before each pair). */
void gl_renderer_stereo_stage_reset(void);
/* Flips a fully staged back stage (both eyes, equal sizes) to the front: 1 published. */
int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t views[2][3]);
/* Moves a fully staged back stage into the parked slot: its lease id, 0 when not possible. */
uint64_t gl_renderer_stereo_stage_park(void);
/* Drops the parked pair when id is its lease. */
void gl_renderer_stereo_parked_cancel(uint64_t id);
/* Publishes the parked pair of lease id: 1 published. */
int gl_renderer_stereo_parked_publish(uint64_t id, uint64_t pair_id, uint64_t guest_cycle,
                                      const int32_t views[2][3]);
/* Reads the back stage's two eyes, each scaled to w x h, as RGBA8 into out (w x 2h pixels, the
 * left eye's rows first): 1 read, 0 refused. */
int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t* out);
/* Forgets every pair and presentation setting (session reset). */
void gl_renderer_stereo_reset(void);
/* 0 off, 1 stereo side by side (local-pair presentation off): 1; other values 0. */
int gl_renderer_stereo_set_presentation(int mode);
/* Local-pair presentation on or off (changing the mode forgets every pair): 1. */
int gl_renderer_local_pair_set_presentation(int on);
/* 1 while local-pair presentation is on (read by the host frame every vblank). */
int gl_renderer_local_pair_presentation_active(void);

void gl_renderer_stereo_diag(StereoDiag* out);
/* Copies up to max capture records; returns the number copied. */
int gl_renderer_stereo_capture_records(StereoCaptureRecord* out, int max);
/* Arms image dumps of the next `count` published pairs (at most 100) into files under `path`. */
void gl_renderer_stereo_dump_arm(const char* path, int count);

/* The present paths' hooks. stereo_present: the displayed picture is (w, h) VRAM pixels; 1 when
 * the published pair was presented and swapped instead. local_pair_present_shared: after a
 * present drew its picture into the window rectangle (x, y, w, h), in local-pair mode the picture
 * is shown twice side by side and the rectangle becomes their box. */
int stereo_present(int w, int h);
void local_pair_present_shared(int* x, int* y, int* w, int* h);

/* ---- what the render-pass layer provides to this side ---- */
/* The CPU-side journal of VRAM writes outside the pass rectangle (the GL side holds the one
 * instance; the render-pass write policy keeps it). */
typedef struct RenderPassJournal {
    int count;
    int x[GL_PASS_JOURNAL_ENTRIES], y[GL_PASS_JOURNAL_ENTRIES], w[GL_PASS_JOURNAL_ENTRIES], h[GL_PASS_JOURNAL_ENTRIES];
    uint16_t* buf[GL_PASS_JOURNAL_ENTRIES];
    uint64_t cap[GL_PASS_JOURNAL_ENTRIES]; /* pixels */
} RenderPassJournal;
/* 0 allow, 1 journal, 2 refuse; may clip or replace (x, y, w, h) in place. */
int render_pass_vram_policy(const RenderPassJournal* journal, int pass_x, int pass_y, int pass_w, int pass_h,
                            int vram_w, int vram_h, int may_journal, int* x, int* y, int* w, int* h);
/* The index of the new entry holding the old pixels of (x, y, w, h), or -1. */
int render_pass_journal_add(RenderPassJournal* journal, const uint16_t* vram, int stride, int x, int y, int w, int h);
/* Writes every entry back, newest first, and empties the journal. */
void render_pass_journal_rollback(RenderPassJournal* journal, uint16_t* vram, int stride);
void render_pass_journal_free(RenderPassJournal* journal);
/* 1 while a pair published at pair_cycle is still fresh at now_cycle (24 frames). */
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint64_t frame_cycles);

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
