/* The present step of the host frame on the software path: it reads the GPU's display
 * description, composes the CPU picture (per pixel at scale 1, the software rasteriser's
 * high-resolution read-out above), hands it to SDL's 2D renderer through one streaming texture,
 * blanks a disabled display once per spell and the first frames of a 24-bit movie, records a
 * present-ring entry, takes pending screenshots, and feeds a running capture. The SDL renderer,
 * texture and pixel buffer are created on demand and only grow. Main thread only, except the
 * present ring's reader.
 * Declared here for the OpenGL presenter, which the present step sits above; defined in
 * present/sw_present.cpp. */
#ifndef CVX_GL_SW_PRESENT_H
#define CVX_GL_SW_PRESENT_H

#include <stddef.h>
#include <stdint.h>

#include "gpu/gpu.h"
#include "platform/sdl_video.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Presentation settings (start-up fills them from the session's video switches). */
extern int g_video_scale;      /* the software path's integer scale (1..4) */
extern int g_video_aspect_num; /* display aspect, 4:3 by default */
extern int g_video_aspect_den;
extern int g_video_aa;         /* smooth scaling */
extern int g_video_scanlines;  /* dark gaps between display lines */
extern float g_video_scanline_strength; /* 0..1 */
extern int g_logical_w;        /* logical width of the SDL 2D renderer */
extern int g_video_depth24_trailing_margin;

void sw_present_set_window(SDL_Window* window);
/* Destroys the texture and the renderer and forgets the window (before the window goes). */
void sw_present_release(void);

/* Initial window size for an aspect num:den with the usable desktop bounds given (either <= 0:
 * unknown). */
void clamp_window_aspect_in(int* w, int* h, int num, int den, int usable_w, int usable_h);
/* The same with the primary display's usable bounds. */
void clamp_window_aspect(int* w, int* h, int num, int den);
/* Height in physical pixels of the window's display (0 when unknown). */
int psx_sdl_display_pixel_height(SDL_Window* window);

/* Creates the renderer (vsync on unless flags == 1), sets the logical presentation. */
SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags);
int ensure_sw_sdl_present(void);
int ensure_sdl_present_texture(int w, int h);
int ensure_sdl_pixel_buf_capacity(size_t pixels);
/* Adopts a renderer made by start-up and sets its letterboxed logical size; returns 0. */
int sw_present_adopt_renderer(SDL_Renderer* renderer);
/* The logical size again from the display aspect (g_video_scale x num x 480 / den by
 * g_video_scale x 480, letterboxed); nothing without an SDL renderer. */
void sw_present_apply_display_aspect(void);
/* The software swap (a pending screenshot first). */
void software_present_with_telemetry(SDL_Renderer* renderer);

/* The present step. */
void psx_present_frame(void);
/* The last software frame again (black window, the frame in its remembered rectangle, the
 * on-screen display): 1 when shown, 0 when no frame is held or the renderer is gone. */
int sw_present_hold_last(void);
/* A pause that finds no held window image: presents the frame again (the guest stands still, so
 * it is the frame the pause stopped on) and keeps the window image from then on, until
 * psx_present_pause_hold_end() when the pause is over. */
void psx_present_frame_for_pause(void);
void psx_present_pause_hold_end(void);
/* Session start: clears the per-session present state. */
void present_session_reset(void);
/* A save-state load asks for the next frame to be shown even on a disabled display. */
void present_force_after_load(void);
/* For a display faster than the game: hands the renderer this frame's timing (it starts at now_ns,
 * the next frame is a guest period later) and the display's refresh period, so that extra frames
 * can be shown between two guest frames. Nothing when the display is not faster by 2 % or more. */
void present_display_rate_timing(uint64_t now_ns, double guest_period_ms, double host_refresh_hz);

/* Where the present step reads the display description (tests give a double; null = GPU). */
void present_set_display_source(int (*source)(GpuDisplayInfo* out));

/* How the present step shows a frame: at 4:3 geometry (`native`: a 24-bit display, widescreen
 * not engaged, or a scene the widescreen layer keeps at 4:3), with the native-wide columns
 * (`wide`, `present_width` = display width + the extra columns), or stretched over the display
 * aspect; `h` is the height presented, `kind` the present-ring kind (1 native, 2 wide, 3
 * stretched) and `projection_wide` the title's native-wide choice while engaged. */
typedef struct PresentFrameShape {
    int native, wide, h, present_width, kind, projection_wide;
} PresentFrameShape;
PresentFrameShape present_frame_shape(const GpuDisplayInfo* info);
/* The aspect such a frame is fitted at in the window: 4:3 for a native frame and for one that
 * native widescreen would have drawn wide, else the display aspect. */
void present_frame_aspect(const PresentFrameShape* f, int* num, int* den);
/* The window fit of a num:den picture in a W x H window: letterboxed when the window is taller,
 * pillarboxed otherwise (integer division; y counted from the bottom as OpenGL draws). */
void present_window_fit(int W, int H, int num, int den, int* x, int* y, int* w, int* h);

/* ---- Decisions, pure so they can be checked alone ---- */
/* The SDL destination rectangle of a software frame. */
SdlRect present_sw_dest_rect(int native, int h, int limit, int logical_w);
/* 24-bit movie tracking for one frame; returns the cut-over blank counter after the frame. */
typedef struct PresentD24State {
    int prev_mdec, saw_gap, cutover_blank;
} PresentD24State;
void present_d24_track(PresentD24State* st, int is24, int recent3, int recent30);

/* Counts for diagnostics and tests: pictures presented, blank presents decided (shown when a
 * renderer exists), frames skipped (no buffer, renderer or texture). */
typedef struct PresentCounts {
    uint64_t presents, blanks, skipped;
} PresentCounts;
PresentCounts present_counts(void);

/* ---- Present ring: one entry per present decision, read by the debug server's thread ---- */
typedef struct PresentRingEntry {
    uint32_t frame;
    uint16_t display_w, display_h, present_w, native_wide_offset, kind;
    uint8_t ws_game_mode, native43;
    int32_t frames_since_tag;
    uint16_t gte_prev_verts, ovh_prev;
    uint8_t bg_match;
} PresentRingEntry;
#define PRESENT_RING_SIZE 4096
/* Records an entry; returns its absolute index. The entry is published with a sequence number
 * so a reader on another thread detects one it caught half-written. */
uint64_t present_ring_commit(int kind, int width, int height, int present_width);
/* Copies entry `total_index` (an absolute count) into out when it is still in the ring and
 * was not being written while read; 1 on success, 0 for a torn, overwritten or future entry. */
int present_ring_read(uint64_t total_index, PresentRingEntry* out);
uint64_t present_ring_total(void);

/* Composes the current display into `out` (ARGB, row-major) the way the software path does:
 * scale 1 per pixel, higher scales from the rasteriser's high-resolution surface. Returns the
 * picture size through w and h; 0 when nothing was composed. Used by the benchmark. */
int present_compose_software(const GpuDisplayInfo* info, uint32_t* out, size_t capacity, int scale, int* w, int* h);

#ifdef __cplusplus
}
#endif

#endif
