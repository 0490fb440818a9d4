// VRAM dirty rows. Every row counts as dirty until the state writer has mirrored VRAM once
// (s_all), and whenever tracking is off, so a reader never trusts an incomplete mask.
#include "gpu/gpu_vram_dirty.h"

#include <cstring>

#include "platform/env.h"

extern "C" {

// Tracks changed VRAM rows as 512 bits in eight words. Writers mark rows, and the queries answer
// from the mask unless tracking is off or s_all is set. Clearing ends the all-dirty state that
// switching tracking on begins.
int g_psx_vram_dirty_tracking = 0;

static uint64_t s_mask[8];
static int s_all = 1;
static int s_verify = -1;

static void set_every_bit(uint64_t value) {
    for (uint64_t& w : s_mask) w = value;
}

void gpu_vram_dirty_set_tracking(int on) {
    g_psx_vram_dirty_tracking = on ? 1 : 0;
    s_all = on ? 1 : 0;
    // Switching off zeroes the mask, yet the queries still report all rows dirty because they test
    // the flag first; gpu_vram_dirty_mask returns the raw words.
    set_every_bit(on ? ~0ull : 0ull);
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking ? 1 : 0; }

void gpu_vram_dirty_mark_row_impl(unsigned y) {
    // Rows wrap at 512: 515 becomes row 3, and row 130 is bit 2 of word 2.
    y &= 511u;
    s_mask[y >> 6] |= 1ull << (y & 63u);
}

void gpu_vram_dirty_mark_all(void) {
    if (!g_psx_vram_dirty_tracking) return;
    s_all = 1;
    set_every_bit(~0ull);
}

void gpu_vram_dirty_mark_rows(unsigned y, unsigned count) {
    if (!g_psx_vram_dirty_tracking || count == 0) return;
    if (count >= 512) {
        gpu_vram_dirty_mark_all();
        return;
    }
    for (unsigned i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl(y + i);
}

void gpu_vram_dirty_mark_rect(int x, int y, int w, int h) {
    (void)x;
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    // Whole rows are marked, whatever x and w. A negative y wraps, so -1 marks row 511.
    gpu_vram_dirty_mark_rows(static_cast<unsigned>(y), static_cast<unsigned>(h));
}

void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    s_all = 0;
    set_every_bit(0);
}

int gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return 1;
    for (uint64_t w : s_mask)
        if (w) return 1;
    return 0;
}

int gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return 512;
    int n = 0;
    for (uint64_t w : s_mask) n += __builtin_popcountll(w);
    return n;
}

const uint64_t* gpu_vram_dirty_mask(void) { return s_mask; }

int gpu_vram_dirty_verify_enabled(void) {
    // The environment is read on the first call only; -1 means not read yet.
    if (s_verify < 0) s_verify = cvx::platform::env_flag_set_and_nonzero("PSX_NET_VRAM_DIRTY_VERIFY") ? 1 : 0;
    return s_verify;
}

}  // extern "C"
