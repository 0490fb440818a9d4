/* The GPU timeline: a ring of the last 32,768 GPU-side events (vblanks, display-start and
 * drawing-area changes, DMA linked lists, fills, presents and display captures), each stamped
 * with the guest cycle count and the debug server's frame counter, so a tool can see frame by
 * frame in which order the game drew, flipped and presented.
 * The GPU, the DMA and the present step note into it; the debug server defines it
 * (debug/gpu_timeline.cpp). */
#ifndef CVX_MACHINE_GPU_TIMELINE_H
#define CVX_MACHINE_GPU_TIMELINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_TIMELINE_CAPACITY 32768u

enum {
    GPU_TL_VBLANK = 1,
    GPU_TL_DISP_START = 2,
    GPU_TL_DRAW_AREA = 3,
    GPU_TL_LL_START = 4,
    GPU_TL_LL_END = 5,
    GPU_TL_PRESENT = 6,
    GPU_TL_PRESENT_SKIP = 7,
    GPU_TL_DISP_CAPTURE = 8,
    GPU_TL_FILL = 9,
};

typedef struct GpuTimelineEvent {
    uint64_t cycle;
    uint32_t frame;
    uint32_t a;
    uint32_t b;
    uint8_t kind;
} GpuTimelineEvent;

/* Notes one event unless the ring is frozen. Safe from the emulation and the render thread at
 * once: each note claims its own event number. */
void gpu_timeline_note(int kind, int32_t a, int32_t b);
int gpu_timeline_set_frozen(int on);
/* Events noted since start (frozen time excluded). */
uint64_t gpu_timeline_total(void);
/* Copies event number `index`: 1 when it is held and completely written, else 0 (out untouched). */
int gpu_timeline_get(uint64_t index, GpuTimelineEvent* out);
/* "vblank", "disp_start", ... ; "?" for any other kind. */
const char* gpu_timeline_kind_name(int kind);
/* Tests: forgets every event. */
void gpu_timeline_reset_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
