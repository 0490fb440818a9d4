/* How a plugin's presentation-GPU picture reaches the screen. As the presentation provider it is
 * asked at every VRAM present whether it has a picture for the displayed area (the present then
 * shows its output surface instead of the scaled VRAM); as the display-rate preparer it renders
 * extra frames between two guest frames for a display faster than the game, which the render
 * thread's tick shows at their planned times through the present thread.
 * Declared here for the OpenGL presenter that reads it; defined in
 * present/presentation_provider.cpp. */
#ifndef CVX_GL_PRESENTATION_PROVIDER_H
#define CVX_GL_PRESENTATION_PROVIDER_H

#include "gl/presentation_scene.h"
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* (user, display x, y, width, height in VRAM pixels, unchanged, out rectangle x, y, w, h) →
 * non-zero when the output surface holds a picture for that rectangle. */
typedef int (*PresentationProvider)(uint64_t user, int x, int y, int width, int height, int unchanged,
                                    int32_t out_rect[4]);
/* (user, phase, slot time ns, budget ns) → the output version rendered, 0 = nothing prepared. */
typedef uint64_t (*PresentationDisplayPrepare)(uint64_t user, double phase, uint64_t slot_time_ns,
                                               uint64_t budget_ns);

void psx_presentation_gpu_set_provider(PresentationProvider provider, uint64_t user);
void psx_presentation_gpu_set_display_rate(PresentationDisplayPrepare prepare);

/* The render thread's tick: the next wake time in ns, 0 = none. */
uint64_t presentation_display_tick(void* user, uint64_t now_ns);

#ifdef __cplusplus
}

#include <atomic>

struct DisplayRateSample {
    uint64_t frame_start;
    uint64_t armed;  // time of the next guest frame; 0 = disarmed
    uint64_t interval;
    uint64_t epoch;
    uint64_t slot_time;
    uint64_t slot_expiry;
    double phase;
    uint64_t version;  // the preparer's output for the current slot; 0 = not prepared
    uint32_t slot;
    int32_t src_x, src_y, src_w, src_h;
    int32_t quad_flag;
    int32_t fit_4_3;
    int32_t window_w, window_h;
};

extern PresentationProvider s_pgpu_provider;
extern uint64_t s_pgpu_provider_user;
extern PresentationDisplayPrepare s_display_prepare;
extern uint64_t s_display_prepare_ns;
extern DisplayRateSample s_display_sample;
extern std::atomic<uint64_t> s_display_rate_epoch, s_display_rate_armed, s_display_rate_submitted;

/* What the tick needs of the renderer, the present thread and the host; the GL renderer's own
 * table is the default, tests put in their own clock and window. */
struct DisplayRateHost {
    uint64_t (*now_ns)();  // the clock a preparer call is timed with
    int (*present_thread_running)();
    int (*ui_capture_active)();
    int (*records_pending)();
    int (*optional_room)();
    int (*output_ready)(uint64_t version);
    void (*window_size)(int* w, int* h);
    int (*output_scale_matches)();  // the output surface is at the present's scale
    void (*display_aspect)(int* num, int* den);
    void (*flush)();
    /* Draws the sample's output rectangle into the window at (x, y, w, h) of W x H. */
    void (*draw)(const DisplayRateSample* sample, int x, int y, int w, int h, int W, int H);
    void (*swap)();
};
extern const DisplayRateHost kDisplayRateGl;
/* null restores the GL renderer's table. */
void display_rate_set_host(const DisplayRateHost* host);

/* Extra-frame slot n of a guest frame: 1 when it exists. */
using DisplayRateSlot = PresentationExtraSlot;
int display_rate_slot(uint64_t frame_start, uint64_t frame_end, uint64_t interval, uint32_t n, DisplayRateSlot* out);

void display_rate_disarm();
/* Arms slot 1 of the guest frame timed by `timing` {start, next frame, display interval, epoch}
 * for the provider rectangle `rect`: 1 when armed (the caller then asks for a tick). */
int display_rate_arm(const uint64_t timing[4], const int32_t rect[4], int quad_flag, int fit_4_3, int window_w,
                     int window_h);
/* The picture rectangle of a W x H window for the extra frames. */
void display_rate_fit(int W, int H, int fit_4_3, int num, int den, int* x, int* y, int* w, int* h);

#endif

#endif
