/* The present thread: the render thread draws each finished picture into a present slot (a
 * window-sized texture with its framebuffer) instead of the window and hands it over with a GPU
 * fence; the present thread, on a second GL context sharing objects with the main one, copies the
 * slot to the window, swaps, and gives the slot back with a fence of its own. The generic slot
 * queue (pt_) knows nothing of GL; the GL side lives in gl_present_thread.cpp too. */
#ifndef CVX_GL_GL_PRESENT_THREAD_H
#define CVX_GL_GL_PRESENT_THREAD_H

#include <cstddef>
#include <cstdint>

struct PtConfig {
    int32_t slots;                                     // 2..4
    int (*context)(void* ctx, int on);                 // required: present context current (1) / released (0)
    uint64_t (*present)(void* ctx, int slot, uint64_t payload);  // required: returns the slot's result
    void (*dispose)(void* ctx, uint64_t result);       // optional: frees a result nobody took
    void* ctx;
};

struct PtStats {
    uint64_t submits, presents, waits, wait_ns, swap_ns_total, swap_ns_max;
    int32_t slots, queued_high;
};

int pt_start(const PtConfig* cfg);
void pt_stop(void);  // presents what is queued, then ends the thread
// The display went away: the thread is asked to stop and left, not waited for (it may never
// come back from a swap on the dead connection).
void pt_abandon(void);
int pt_running(void);
int pt_current(void);
/* Queues the current slot with `payload` and returns the next current slot (-1 when not
 * running); its last present's result goes to out_result (or to the dispose callback). */
int pt_submit(uint64_t payload, uint64_t* out_result, uint64_t* out_wait_ns);
int pt_optional_room(void);
void pt_drain(void);
void pt_get_stats(PtStats* out);

/* ---- GL side ---- */
extern "C" {
/* Requested for the next render-thread start: want != 0, slots clamped to 2..4. */
void gl_renderer_set_present_thread(int want, int slots);
int gl_renderer_present_thread_active(void);
int gl_renderer_present_thread_json(char* buffer, size_t size);
/* Tests: called on the present thread after a slot was copied to the window's back buffer and
 * before the swap, with the window's size and the slot's. */
void gl_renderer_testing_set_present_probe(void (*probe)(int window_w, int window_h, int slot_w, int slot_h));
}
namespace glr {
/* Starts the present thread when requested (emulation thread, main context current). */
void pt_gl_start();
/* Ends it and frees its GL objects (the thread owning the main context). */
void pt_end();
/* The swap of a finished picture through the present thread: false when it does not run (the
 * caller swaps itself). */
bool pt_gl_submit_swap();
extern int s_pt_on;
extern int s_pt_slots;
extern int s_pt_want;
}  // namespace glr

#endif
