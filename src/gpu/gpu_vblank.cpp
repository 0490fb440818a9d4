// The GPU's vblank step. Everything the host does per frame happens inside this call; under
// netplay the host frame is deferred to the guest's next safe point instead.
#include "gpu/gpu_vblank.h"

#include <cstring>

#include "machine/debug_hooks.h"
#include "gpu/ext/neighbour_defaults.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/gpu.h"
#include "machine/interrupts.h"
#include "machine/traps.h"

extern "C" {

// Advances the per-frame GPU state at each vblank and runs the registered host callback, either at
// once or through a pending count. Under netplay the tick only arms that count, and
// gpu_vblank_flush_present drains it later. A guard flag keeps a flush from starting inside
// another.
static gpu_vblank_callback_fn vblank_callback = nullptr;
static int s_present_pending = 0;
static int s_flushing_present = 0;

void gpu_set_vblank_callback(gpu_vblank_callback_fn fn) { vblank_callback = fn; }

static void roll_split_trace(void) {
    split_trace_last = split_trace_this;
    const SplitTrace& t = split_trace_this;
    // Ages count vblanks since each side was last seen, stopping at 255. A new display size ages
    // both out first, so the seen flags below can still bring them back to 0 in the same frame.
    if (t.display_w != 0 && (t.display_w != split_recent_display_w || t.display_h != split_recent_display_h)) {
        split_recent_left_age = split_recent_right_age = 255;
        split_recent_display_w = t.display_w;
        split_recent_display_h = t.display_h;
    }
    if (t.left_seen) split_recent_left_age = 0;
    else if (split_recent_left_age != 255) split_recent_left_age += 1;
    if (t.right_seen) split_recent_right_age = 0;
    else if (split_recent_right_age != 255) split_recent_right_age += 1;
    std::memset(&split_trace_this, 0, sizeof split_trace_this);
}

void gpu_vblank_tick(void) {
    lcf ^= 1u;
    gpu_timeline_note(1, (int)lcf, 0);
    if (vertical_interlace == 1) {
        // The field is the inverse of the flag just toggled: lcf 1 gives field 0.
        interlace_field = 1u - (lcf & 1u);
        gpustat_fields_changed();
    }
    // Tested before the decrement, so a hold of 2 skips exactly this vblank and the next.
    s_d24_present_skip = s_d24_present_hold > 0 ? 1 : 0;
    if (s_d24_present_hold > 0) s_d24_present_hold -= 1;
    // A frame without samples keeps the previous frame's figures.
    if (g_doff_cnt_this != 0) {
        g_doff_min_last = g_doff_min_this;
        g_doff_max_last = g_doff_max_this;
        g_doff_cnt_last = g_doff_cnt_this;
    }
    g_doff_min_this = 0x7FFFFFFF;
    g_doff_max_this = -0x7FFFFFFF;
    g_doff_cnt_this = 0;
    roll_split_trace();
    gpustat_poll_count = 0;
    mod_runtime_on_vblank();
    psx_irq_raise(0, 0);
    if (vblank_callback) {
        // The count is not raised above 1 here, so several vblanks before a flush collapse into
        // one present.
        if (!psx_netplay_active()) vblank_callback();
        else if (s_present_pending <= 0) s_present_pending = 1;
    }
}

int gpu_vblank_arm_deferred_present(void) {
    int prev = s_present_pending;
    if (s_present_pending <= 0) s_present_pending = 1;
    return prev;
}

int gpu_vblank_present_pending(void) { return s_present_pending > 0; }

void gpu_vblank_flush_present(void) {
    // Each early return leaves the count untouched, so a later call can still present.
    if (s_flushing_present == 1 || s_present_pending <= 0 || psx_get_in_exception()) return;
    if (psx_netplay_active()) {
        if (sio_hold_present_for_card()) return;
        // Two places in the game's code where a frame must not be presented.
        uint32_t pc = psx_compiled_irq_resume_pc();
        if (!pc) pc = psx_last_irq_check_pc();
        if (pc == 0x8006CD54u || pc == 0x800768C8u) return;
    }
    s_flushing_present = 1;
    while (vblank_callback && s_present_pending > 0) {
        // Decremented before the call, so a present armed by the callback itself survives and runs
        // in this loop.
        s_present_pending -= 1;
        vblank_callback();
    }
    // Reached with a positive count only when no callback is registered; the present is then
    // dropped.
    if (s_present_pending > 0) s_present_pending = 0;
    s_flushing_present = 0;
}

// If a callback leaves without returning to the loop, the guard stays set and blocks every later
// flush until it is cleared.
void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }

void gpu_vblank_clear_deferred_present(void) {
    s_present_pending = 0;
    s_flushing_present = 0;
}

}  // extern "C"
