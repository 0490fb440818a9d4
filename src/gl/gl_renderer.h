/* The OpenGL renderer and its presentation. The core (context, untextured drawing, blending and
 * mask bit, VRAM coherence) is here, with presentation, live internal-scale change and the render
 * and present threads (on request: the GL work replayed from a command ring). */
#ifndef CVX_GL_GL_RENDERER_H
#define CVX_GL_GL_RENDERER_H

#include "gpu/ext/gl_renderer_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* Creates an OpenGL 3.3 core context on the SDL window (made with the OpenGL flag, attributes
 * asked for beforehand) and builds the pipeline. 1: ready; 0: the caller falls back to the
 * software renderer. */
int gl_renderer_init_context(void* sdl_window);
/* The largest texture side the context accepts (0 without a context). */
int gl_renderer_max_texture_size(void);
/* The internal scale the next context asks for (1..32). */
void gl_renderer_request_scale(int scale);
/* Before the first OpenGL window: the rasteriser workers a software OpenGL should start for a run
 * that begins at `start_scale` (LP_NUM_THREADS, unless the player set it). */
void gl_renderer_prepare_driver(int start_scale);
/* After the context is made: the variable the preparation set is taken back (the driver has it). */
void gl_renderer_driver_opened(void);
/* Brings the CPU copy of VRAM up to date and releases the context; safe after a failed init. */
void gl_renderer_shutdown(void);

/* VRAM coherence. */
void gl_renderer_sync_cpu(void);
void gl_renderer_flush_cpu_uploads(void);
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
void gl_renderer_restage_vram_after_savestate(void);

/* One coherence event: frame, kind (1 flush .. 11 diff) and the rectangle as recorded. */
typedef struct CohRecord {
    uint32_t frame;
    uint8_t kind;
    int16_t x0, y0, x1, y1;
} CohRecord;
uint64_t gl_renderer_coh_total(void);
int gl_renderer_coh_get(uint64_t index, CohRecord* out);
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
/* GL's 1x picture of VRAM: w*h words of a rectangle inside 1024x512 (0: refused). */
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);
/* The same read, recorded for the render thread when it runs: `out` is written later, on the
 * render thread, and the caller keeps it alive until the render thread has run the command (the
 * next hold, drain or render-thread stop; shutdown stops the thread). 1 recorded or read. */
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* out);
/* Compares GL's 1x picture with the CPU copy: count, box (x0, y0, x1, y1), up to 8 samples.
 * Returns 0 when the pipeline is not ready, else 1 + the number of samples. */
int gl_renderer_vram_diff(int* out_count, int out_box[4], int* sample_xy, uint32_t* sample_values);

/* Renderer settings (stored without a context, pushed into the programs with one): texture LOD
 * with anisotropy 1..16, accurate blending, dithering 0 off, 1 per native pixel, 2 per output
 * pixel (other values: 0). */
void gl_renderer_set_texture_lod(int enable, int anisotropy);
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
void gl_renderer_set_accurate_blending(int enable);
int gl_renderer_accurate_blending(void);
void gl_renderer_set_dithering(int mode);
int gl_renderer_dithering(void);
void gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);
/* The textured-batch policy: (draw class, draw-alone flag) as the low and high 32 bits. Class
 * -1 opaque, 0..3 a PS1 blend mode in two passes, 4 opaque and semi-transparent together with
 * the factor per texel. */
uint64_t gl_batch_classify(int semi, int mask_check, int bank_batchable);
const char* gl_batch_policy_name(void);
/* Textured-batch flushes and the eight break-reason counters (out: 9 values); returns the total. */
uint64_t gl_renderer_batch_diag(uint64_t* out);
/* The occupied entries of one batch-break site table (0 the textured batch's, otherwise the
 * untextured batch's) in slot order: site ids and counts, at most max; returns the number
 * copied (0 when max < 1). */
int gl_renderer_batch_sites(int which, uint32_t* ids, uint64_t* counts, int max);
/* The program variants the batches built and how many draws each made, and the general
 * programs' draws, as JSON members into out (at most capacity - 1 bytes); returns the length. */
int gl_renderer_program_report(char* out, int capacity);
/* Frame probes (on with PSX_FRAME_TRACE set and PSX_GL_PERF not "0", when the driver has timer
 * queries): the newest 256 frame records aggregated into 18 values (count; total mean, max;
 * CPU-side mean; present wall mean; scene GPU mean, max; present GPU mean, max; primitives
 * mean; mirror GPU mean, max; mirror passes mean; the five work counters' means), all frames
 * (wide < 0) or those of one kind (1 native-wide, 0 VRAM); returns the count (0 with probes off). */
int gl_renderer_perf_aggregate(int wide, double* out);
/* Why the frame probes hold no record (off by the environment, no timer queries, no OpenGL frame
 * drawn or measured yet); null once they hold one. */
const char* gl_renderer_perf_off_reason(void);
/* The newest record's scene and present GPU milliseconds and its age in emulated frames (-1
 * when beyond 32 bits); 0 when probes are off or nothing was recorded. */
int gl_renderer_perf_latest_gpu(double* scene_ms, double* present_ms, int* age);
/* Primitives drawn since start; ratio: the textured share (0 before any). */
uint64_t gl_renderer_perf_prim_split(double* ratio);
void gl_renderer_scene_prim_counts(uint64_t* all, uint64_t* textured);
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);
int gl_renderer_perf_probes_on(void);

/* ---- Presentation ---- */
struct FmvHdTimeline;
/* The VRAM display rectangle (x, y, width, height) into the window, fitted to the display
 * aspect (4:3 when force_4_3); smooth picks bilinear over nearest. Skipped when nothing inside
 * the rectangle changed since the last present of the same rectangle. */
void gl_renderer_present_vram(int x, int y, int width, int height, int smooth, int force_4_3);
/* Native-wide surfaces: none in this build, so 0 (the host presents another way). */
int gl_renderer_present_wide_fbo(int x, int y, int height, int smooth);
/* A CPU image (BGRA bytes, rows top first); content_width 0 = whole image; `fmv` is the HD
 * movie lookup context (null: none). */
void gl_renderer_present(const uint32_t* pixels, int width, int height, int smooth, int force_4_3, int content_width,
                         const struct FmvHdTimeline* fmv);
void gl_renderer_present_blank(void);
/* A guest frame ended without a present (fast forward shows one frame in n): before the frame
 * that will be shown, the drawing so far goes to the driver, so a deferred rasteriser draws it
 * while that frame runs. */
void gl_renderer_unshown_frame_end(void);
/* The window image held at the last present, again: 1, or 0 when nothing is held. */
/* A test load for the dynamic-resolution controllers (PSX_DYNRES_TEST_LOAD sets it at the
 * first present): each VRAM present waits us x scale^2 microseconds (0 off, at most 100000). */
void gl_renderer_set_test_load(int us);
int gl_renderer_test_load(void);
/* Whether presents keep the window image for gl_renderer_present_hold_last (on by default):
 * a copy of the whole window per present, which a session that never holds the picture (no
 * rewind) need not pay for. Any thread; takes effect at the next present. */
void gl_renderer_set_hold_capture(int on);
int gl_renderer_present_hold_last(void);
/* Main thread, before presenting: makes the screen model's colour table for the presenter when
 * the player's model changed (the presenter may run on the render thread). */
void gl_renderer_screen_model_sync(void);
void gl_renderer_invalidate_present(void);
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int* forced_remaining);
/* Output settings: display aspect (non-positive: 4:3), scanlines (strength 0..1), gamma
 * (0.5..3, within 0.005 of 1 is 1, non-finite is 1), CPU-image filter 0..3, chroma smoothing
 * of 24-bit frames, whether this frame's CPU image is a 24-bit display, the bezel image. */
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_get_display_aspect(int* num, int* den);
int gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float* strength);
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);
void gl_renderer_set_fmv_filter(int mode);
int gl_renderer_set_fmv_chroma_smoothing(int on);
int gl_renderer_fmv_chroma_smoothing(void);
uint64_t gl_renderer_fmv_chroma_frames(void);
int gl_renderer_note_present_depth24(int flag);
/* RGBA8 rows top first; null or a non-positive size removes the bezel (1). 0 without a
 * pipeline or when no texture can be made; the previous bezel is gone either way. */
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height);
int gl_renderer_has_bezel(void);
/* -2 without a context. */
int gl_renderer_get_swap_interval(void);
uint64_t gl_renderer_swaps_total(void);
/* The present record ring: the last GL_PRESENT_RING presents that reached the window. path: 0
 * VRAM display area, 1 native-wide surface, 2 CPU image, 3 blank (4..6 are presenters this
 * renderer does not have). Source rectangle in the source's pixels (VRAM, wide surface or CPU
 * image), destination in window pixels from the top left. With PSX_GL_PRESENT_PROBE beginning
 * with "1" (read once per renderer life) a record also carries the pending GL error, the window's
 * RGB at the destination's centre and, for VRAM presents, the scaled surface's RGB at the source's
 * centre with probe[3] 1; otherwise those stay 0. get: 1 and the record while `index` is still
 * held, else 0. */
#define GL_PRESENT_RING 4096u
typedef struct GlPresentRecord {
    uint32_t frame, time_ms;
    uint8_t path, probe_r, probe_g, probe_b;
    uint16_t gl_error;
    int16_t src[4], dst[4];
    uint8_t probe[4];
} GlPresentRecord;
uint64_t gl_renderer_present_ring_total(void);
int gl_renderer_present_ring_get(uint64_t index, GlPresentRecord* out);
/* The window swaps as JSON members (no braces): total swaps, the swap interval, whether the
 * gap histogram records (PSX_PRESENT_TIMING=1) and its non-empty buckets (milliseconds between
 * swaps, 63 = 63 or more). Returns the length written (snprintf's). */
int gl_renderer_swap_timing_json(char* buffer, size_t size);
/* PNG of 8-bit RGB rows (top first) without compression; 1 on success. */
int png_write_channels(FILE* file, const uint8_t* rgb, int width, int height);
/* The displayed VRAM rectangle at internal resolution as opaque BGRA: capacity in pixels. */
int gl_renderer_read_display_hires(int x, int y, int width, int height, uint32_t* pixels, int capacity, int* width_out,
                                   int* height_out);
/* The same into rows `stride` bytes apart (falls back to the CPU copy); the sized form bounds
 * the writes by the buffer's size in bytes, the other assumes room for the rows at the scale of
 * the moment of the call. */
int gl_renderer_capture_display_hires(uint32_t* pixels, int stride, int x, int y, int width, int height);
int gl_renderer_capture_display_hires_sized(uint32_t* pixels, size_t size_bytes, int stride, int x, int y, int width,
                                            int height);
/* Tests: called right after each window swap (a fake slow swap). */
void gl_renderer_testing_set_swap_hook(void (*hook)(void));
/* Tests: a fake of the driver's swap-interval call (null: the real one). */
void gl_renderer_testing_set_interval_fn(int (*fn)(int));
/* Tests: the window image held at the last present (RGBA rows, bottom row first). */
int gl_renderer_testing_read_hold(uint8_t* rgba, size_t capacity, int* w, int* h);
/* Tests: 0 draws every output quad in one piece, 1 (the default) its interior without the clamp. */
void gl_renderer_testing_set_quad_split(int on);

/* The shader texts of the pipeline written as files into `dir` (stage from the suffix). Returns
 * the number written, -1 on a write failure. */
int gl_renderer_dump_shaders(const char* dir);
/* The scaled surface's RGBA8 pixels (1024*S x 512*S, row 0 = VRAM row 0) into `out`; returns
 * the scale, 0 when there is no pipeline. */
int gl_renderer_read_scaled(uint8_t* out, int capacity);
int gl_renderer_internal_scale(void);
int gl_renderer_scale_alloc_retries(void);
/* How the scaled surfaces were sized, in this order: the scale asked for and the scale drawn
 * (0 without a pipeline); the largest scale the GPU's size limit and the memory budget allow
 * (32 with neither; the high-resolution window's tiles need only 512 rows per scale step, so
 * it is at least min(32, limit / 512)); the size limit; the clamp reasons (GL_CLAMP_* bits)
 * and allocation retries; the memory budget in MiB (0 unlimited); the scaled surface's size (0
 * without a pipeline); the window's drawable size; the scale of the full surface; whether the
 * high-resolution window is on, and its tile covering the columns last presented (else the
 * first): first column, columns, pixel size; tiles made, tiles now and their MiB; the
 * dynamic-resolution ceiling (0 without a pipeline). Returns whether the pipeline is ready. */
typedef struct GlScaleInfo {
    int requested_scale, out_scale, max_scale, max_dim, clamp_reason, alloc_retries, budget_mib, fbo_w, fbo_h;
    int drawable_w, drawable_h, hr_scale, windowed;
    int hires_window_x, hires_window_w, hires_fbo_w, hires_fbo_h, hires_window_grows, hires_window_tiles,
        hires_window_mib;
    int ceiling;
} GlScaleInfo;
int gl_renderer_scale_info(GlScaleInfo* out);

/* Tests: a scaled-surface allocation failure at this scale (0: none); counts of untextured
 * draw calls and of batch breaks at one site. */
void gl_renderer_testing_fail_alloc_at(int scale);
uint64_t gl_renderer_testing_draw_calls(void);
uint64_t gl_renderer_testing_batch_site(int textured, int site);
void gl_renderer_set_swap_interval(int interval);
/* ---- Live internal-scale change and dynamic resolution ----
 * The scaled surface is reallocated at the new scale and reseeded from a 1x snapshot; the
 * displayed rectangle and the drawing area keep their high-resolution detail, the native-wide
 * surfaces are rebuilt. "Prepared" means a ceiling is set: by turning dynamic resolution on at
 * scale 2 or more with a context, or by the first live change. */
typedef struct DynresStats {
    int32_t current_scale, ceiling, pending;
    uint64_t steps, deferred, refused;
    int32_t last_from, last_to;
    double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    int32_t rects;
    uint64_t hr_reallocs, wide_reallocs;
} DynresStats;
/* Stored before a context exists too; with one it prepares the ceiling (on) or schedules the
 * return to the ceiling after the next present (off). */
void gl_renderer_set_dynamic_resolution(int on);
/* The ceiling while dynamic resolution is on and the pipeline is ready, else 0 (a test seam can
 * answer for a renderer double). */
int gl_renderer_dynamic_resolution_ceiling(void);
/* 1 when the scale can change without a restart (context, pipeline, no high-resolution window,
 * no dual CPU authority). */
int gl_renderer_internal_scale_live_capable(void);
/* A change after the next present: 1 accepted (clamped to 1..ceiling), 0 not prepared. */
int gl_renderer_request_internal_scale(int scale);
/* A change now: 1 when the surface has that scale afterwards (clamped to 1..ceiling). */
int gl_renderer_step_internal_scale_now(int level);
/* The scale in force (1 without a pipeline). */
int gl_renderer_dynres_level(void);
void gl_renderer_dynres_stats(DynresStats* out);
/* Six 64-bit words: the fourth holds performance-counter ticks spent swapping and the sixth the
 * swaps counted, while dynamic resolution is on. */
void gl_renderer_host_ledger(uint64_t* out);
/* Test seam: a renderer double's ceiling (0 = the renderer's own answer). */
void gl_renderer_test_set_ceiling(int ceiling);
/* The player's live internal scale: the scale applied (reduced to the GPU's limits), or 0. */
int gl_renderer_set_internal_scale_live(int scale);
void gl_renderer_invalidate_display_rate(void);
/* The timing of the guest frame being presented, for display-rate frames: its start, the time of
 * the next guest frame and one display refresh (ns on the render thread's clock). The next
 * recorded present carries it. */
void gl_renderer_set_display_rate_timing(uint64_t start_ns, uint64_t deadline_ns, uint64_t period_ns);
void gl_renderer_set_frame_generation(int on);
/* The render thread (GL work replayed on a second thread from a command ring). Start: 1 running
 * (also when it already was; frames in flight clamped to 1..8), 0 not possible now (no pipeline,
 * or a 24-bit display, dual raster, a render pass or netplay). Stop drains the ring first, so no
 * recorded command (a deferred peek included) outlives it, and publishes the render thread's VRAM
 * copy. The frame boundary runs once per guest frame on the emulation thread. Whether it runs
 * (gl_renderer_render_thread_active) is in gpu/ext/gl_renderer_hooks.h, for the save states. */
int gl_renderer_render_thread_start(int frames_in_flight);
void gl_renderer_render_thread_stop(void);
void gl_renderer_render_thread_frame_boundary(void);
/* Frame cost measurement on the render thread (for dynamic resolution) on or off, and its
 * cumulative totals: frames, cost ns, CPU ns, GPU ns, frames with a GPU time, frames dropped. */
void gl_renderer_render_thread_measure(int on);
void gl_renderer_render_thread_costs(uint64_t out[6]);
/* The statistics as JSON members without braces; returns snprintf's length. */
int gl_renderer_render_thread_json(char* buffer, size_t size);
/* 1 when the GL vendor string names NVIDIA (vsync heuristics). */
int gl_renderer_vendor_is_nvidia(void);
int gl_renderer_interpolation_owns_cadence(void);
/* Slow-present bookkeeping of the presenters: a count of slow presents and the switch that
 * turns vsync off for the rest of the session. */
int psx_present_note_slow(void);
int psx_present_vsync_disabled(void);
void psx_present_disable_vsync(void);
void psx_present_vsync_reset(void);

#ifdef __cplusplus
}
#endif

#endif
