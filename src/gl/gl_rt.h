/* The OpenGL renderer on its render thread: the recording table the GPU calls while the thread
 * runs, the executor that replays the recorded commands on the thread, and the switching between
 * the two. State shared by those files and the renderer's hookups; the emulation thread owns the
 * recording side, the render thread the executor side. */
#ifndef CVX_GL_GL_RT_H
#define CVX_GL_GL_RT_H

#include <atomic>
#include <cstdint>

#include "gl/gl_rt_ring.h"
#include "gpu/gpu_render.h"

extern const GpuRenderBackend GL_RT_BACKEND;

namespace glr {

/* The command set of the ring (payload words are 4 bytes in argument order). */
enum RtOp : uint16_t {
    RT_SEMI = 1, RT_MASK = 2, RT_TEXWIN = 3, RT_MODULATION = 4, RT_PRECISE = 5, RT_PERSPECTIVE = 6, RT_FILL = 7,
    RT_COPY = 8, RT_FLAT_TRI = 9, RT_GOURAUD_TRI = 10, RT_TEX_TRI = 11, RT_SHADED_TEX_TRI = 12, RT_FLAT_RECT = 13,
    RT_TEX_RECT = 14, RT_TEX_RECT_SCALED = 15, RT_LINE = 16, RT_SHADED_LINE = 17, RT_VRAM_WRITE = 18,
    RT_VRAM_UPLOAD = 19, RT_DRAW_AREA = 20, RT_DRAW_OFFSET = 21, RT_WIDE_CONFIGURE = 22, RT_WIDE_VIEW = 23,
    RT_WIDE_TARGET = 24, RT_WIDE_TARGET_OFF = 25, RT_WIDE_CLEAR = 26, RT_WIDE_MARGINS = 27, RT_PROJECTED_TRI = 28,
    RT_WIDE_RECOVERY = 29, RT_PRESENT_VRAM = 31, RT_PRESENT_WIDE = 32, RT_WIDE_STATE = 33, RT_FBO_PEEK = 34,
    RT_SCALE_STEP = 36, RT_FRAME_MARK = 37, RT_DEPTH_TRI = 39, RT_HD_NOTE = 40, RT_DITHER = 41,
    RT_WIDE_FEEDBACK = 42, RT_SNAPSHOT = 43, RT_VRAM_PUBLISH = 44
};

constexpr size_t kVramWords = 1024 * 512;

/* ---- lifecycle (gl_rt_lifecycle.cpp) ---- */
extern int s_rth_on;              // from a successful start to the stop; read by every thread
extern uint16_t* s_rth_vram_priv;  // the render thread's own CPU copy while it runs
extern uint16_t* s_rth_vram_pub;   // the GPU's `vram`: what the emulation thread reads
/* Points the software rasteriser and the HD-texture layer at `copy` and makes it s_vram. */
void rth_bind_vram(uint16_t* copy);

/* ---- recording side (gl_rt_backend.cpp), emulation thread ---- */
extern int s_rthm_scale, s_rthm_wide_w, s_rthm_wide_off, s_rthm_cur;
extern int s_rthm_base[4];
extern int s_rthm_area[4];
extern int s_rthe_flat_bd, s_rthe_vp_w, s_rthe_bg_full;
extern int s_rth_a0_open;
extern std::atomic<uint64_t> s_rth_presents;
/* The scale report published by the render thread at each frame it ends (read by
 * gl_renderer_scale_info without a hold), and forgotten when the thread starts. */
void scale_info_publish();
void scale_info_unpublish();
/* Mirrors from the live renderer state; `start` also forgets the wide-layer state sent. */
void rth_seed_mirrors(int start);
/* 1: the caller records; 0: it works directly (maybe after holding the thread for a 24-bit
 * display). */
int rth_record_mode();
/* Records a present (op 31 or 32) with the overlay images of the moment: 0 when it did not fit. */
int rth_record_present(uint16_t op, int count, const uint32_t* args);
/* Drains and parks the render thread, takes the context and publishes the private VRAM copy:
 * every direct GL access from the emulation thread goes through here. */
void gl_rth_acquire(const char* reason);
void gl_rth_ctx(void* context, int on);
int gl_rth_eligible();
/* An HD-texture note performed now (the direct path of the recorded note). */
void rth_hd_note_direct(int kind, int a, int b, int c, int d, int e, int f);

/* ---- executor side (gl_rt_exec.cpp), render thread ---- */
void gl_rth_exec(void* context, const RtRecord* rec, const void* payload);
/* The recorded overlay of the present being replayed. */
struct RthOverlay {
    int active, wants_present;
    const uint32_t* px[4];
    int w[4], h[4];
    float slide;
};
extern RthOverlay s_rth_ov;
extern std::atomic<uint64_t> s_rth_presents_stale;
/* The wide-layer answers as they were when the commands were recorded, and the running
 * primitive's classification. */
extern int s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full;
extern int s_rthx_prim, s_rthx_tagged, s_rthx_backdrop;
/* Frame measurement for the dynamic-resolution controller. */
extern std::atomic<int> s_rthf_want;
extern int s_rthf_open, s_rthf_taint;
extern std::atomic<uint64_t> s_rthf_swap_ns;
extern std::atomic<uint64_t> s_rthf_frames, s_rthf_cost_ns, s_rthf_cpu_ns, s_rthf_gpu_ns, s_rthf_gpu_frames,
    s_rthf_dropped;
/* Forgets the query objects (the context they lived in is gone). */
void rth_measure_reset();

/* The present bodies the executor replays (gl_present.cpp). */
void present_vram_run(int x, int y, int width, int height, int smooth, int force_4_3);
int present_wide_run(int x, int y, int height, int smooth);

}  // namespace glr

/* Holds the render thread for a direct GL operation from the emulation thread (no-op without
 * one, on it, or while held). */
#define GL_RTH_HOLD(reason) ::glr::gl_rth_acquire(reason)

#endif
