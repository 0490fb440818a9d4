/* The presentation GPU: a small second renderer inside the GL renderer that plugins reach by
 * name. A plugin snapshots the 1x VRAM surface, hands over a validated list of PS1-style
 * triangles that texture from those snapshots, and gets a private output surface at the
 * displayed-picture scale, which the VRAM present can show instead of the scaled VRAM (see
 * gl/presentation_provider.h for when). Every entry point answers 1 / a handle for success
 * and 0 for refusal, and logs nothing. */
#ifndef CVX_GL_GL_PRESENTATION_GPU_H
#define CVX_GL_GL_PRESENTATION_GPU_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PresentationGpuVertex {
    double x, y; /* native VRAM pixels */
    double q;    /* perspective weight of textured triangles; 0 = affine */
    float u, v;  /* texels */
    float r, g, b; /* 0..1 */
    float reserved; /* not read; must be finite */
} PresentationGpuVertex;

enum { PGPU_TRI_AFFINE = 1u << 2 };

typedef struct PresentationGpuTriangle {
    uint64_t tag; /* the caller's */
    uint32_t state;
    uint32_t flags;
    PresentationGpuVertex v[3];
} PresentationGpuTriangle;

enum {
    PGPU_STATE_TEXTURED = 1u << 0,
    PGPU_STATE_RAW = 1u << 1,
    PGPU_STATE_SET_MASK = 1u << 2,
    PGPU_STATE_CHECK_MASK = 1u << 3,
    PGPU_STATE_DITHER = 1u << 4
};

typedef struct PresentationGpuDrawState {
    uint64_t snapshot;       /* textured states: the snapshot sampled as pages and CLUTs */
    uint32_t flags;          /* PGPU_STATE_* */
    uint32_t texture_window; /* GP0(E2h) bits 0-19 */
    uint16_t tpage;          /* bits 0-3 page x / 64, bit 4 page y, bits 7-8 depth */
    uint16_t clut_x, clut_y;
    int16_t blend; /* -1 opaque, 0..3 PS1 mode */
    int16_t clip_x0, clip_y0, clip_x1, clip_y1; /* inclusive, VRAM pixels */
    uint16_t limits[4];                         /* u_min, v_min, u_max, v_max */
    uint8_t filter;                             /* 0 nearest, 1 bilinear, 2 stable, 3 edge-directed */
} PresentationGpuDrawState;

/* The callback of an asynchronous capture owns one reference to `handle` (0: the capture failed). */
typedef void (*PresentationGpuCapture)(void* user, uint64_t handle);

uint64_t psx_presentation_gpu_snapshot(void);
int psx_presentation_gpu_snapshot_async(PresentationGpuCapture callback, void* user);
int psx_presentation_gpu_history_replace_async(uint64_t previous, PresentationGpuCapture callback, void* user);
int psx_presentation_gpu_retain(uint64_t handle);
void psx_presentation_gpu_release(uint64_t handle);
/* 1024 x 512 16-bit words, VRAM row 0 first. */
int psx_presentation_gpu_snapshot_read_vram(uint64_t handle, uint16_t* destination);
int psx_presentation_gpu_render(const PresentationGpuTriangle* triangles, uint32_t triangle_count,
                                const PresentationGpuDrawState* states, uint32_t state_count);
uint64_t psx_presentation_gpu_output_version(void);
int psx_presentation_gpu_output_ready(uint64_t version);
/* w x h RGBA8 pixels of the output, first row = VRAM row y. */
int psx_presentation_gpu_read_rgba(uint8_t* destination, size_t destination_bytes, int x, int y, int w, int h);
/* The region at full output resolution as an 8-bit RGB PNG file. */
int psx_presentation_gpu_write_png(const char* path, int x, int y, int w, int h);
void psx_presentation_gpu_acquire(void);
void psx_presentation_gpu_history_set_shutdown(void (*hook)(void));
int psx_presentation_gpu_test_versions(void);

#ifdef __cplusplus
}

#include <atomic>

#include "gl/gl_entry.h"

namespace glr {

struct PresentationGpuSlot {
    uint64_t id;    /* handle; 0 = never used */
    uint64_t epoch; /* s_pgpu_raw_epoch when the copy was taken */
    GLuint texture, framebuffer;
    uint32_t refs; /* 0 free; 0xFFFFFFFF saturated */
};
constexpr int kPgpuVersions = 16, kPgpuHistory = 64;
extern PresentationGpuSlot s_pgpu_versions[kPgpuVersions];
extern PresentationGpuSlot s_pgpu_history[kPgpuHistory];
extern uint64_t s_pgpu_next_id;
extern std::atomic<int> s_pgpu_pending_captures, s_pgpu_pending_history;

/* The output surface the provider's picture lives in. */
extern GLuint s_pgpu_color, s_pgpu_stencil, s_pgpu_fbo;
extern int s_pgpu_scale, s_pgpu_output;
extern uint64_t s_pgpu_output_version;
/* Draw calls issued by renders since the start (the batching is observable). */
extern uint64_t s_pgpu_draw_calls;

/* Whether the presentation GPU can work now (context, raster pipeline, GL backend, no 24-bit
 * upload skip, no render pass, separate-stencil entry points). */
int pgpu_available();
/* A history snapshot for the render thread's capture command (it holds the context already). */
uint64_t pgpu_snapshot_pool();
/* The render-thread executor's capture command: payload {callback, user, previous, kind}. */
void pgpu_run_capture(const void* payload);
/* Renderer shutdown: disarms display-rate frames, calls the history hook, frees everything. */
void pgpu_shutdown();

/* ---- the provider in the present paths (gl_presentation_display.cpp) ---- */
/* {guest frame start, next guest frame, display interval, epoch} for the next recorded present,
 * and that of the present the render thread replays. */
extern uint64_t s_geometry_record_timing[4];
extern uint64_t s_geometry_replay_timing[4];
/* Offers a VRAM present of (x, y, width, height) to the provider: 1 when its output rectangle
 * (in out_rect) is shown instead of the scaled VRAM. */
int presentation_provider_offer(int x, int y, int width, int height, int unchanged, int32_t out_rect[4]);
/* After a present that showed the provider's output: arms the display-rate frames when nothing
 * else has to be drawn over them. */
void presentation_display_try_arm(const int32_t rect[4], int smooth, int force_4_3, int overlay_wants);

}  // namespace glr
#endif

#endif
