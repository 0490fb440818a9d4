// GP1 control, GPUSTAT and GPUREAD. GP0 writes are taken by the intake (gpu_gp0.cpp).
#include "gpu/gpu_ports.h"

#include <cstdio>

#include "machine/published.h"
#include "machine/debug_hooks.h"
#include "machine/guest_activity.h"
#include "machine/event_trace.h"
#include "gpu/ext/neighbour_defaults.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "machine/interrupts.h"
#include "platform/env.h"

extern "C" {

uint64_t g_pollhack_vblank_count = 0;

int g_pollhack_env = -1;

static void gp1_display_range_v(uint32_t word) {
    uint32_t y1 = word & 0x3FFu, y2 = (word >> 10) & 0x3FFu;
    // A change of the visible height while 24-bit video plays means a half-uploaded frame.
    bool hold = display_depth == 1 && s_d24_prev_disp_h != 0;
    if (y1 < y2) {
        if (hold && s_d24_prev_disp_h != y2 - y1) {
            s_d24_upload_x1 = 0;
            s_d24_present_hold = 3;
        }
        v_display_y1 = y1;
        v_display_y2 = y2;
        s_d24_prev_disp_h = y2 - y1;
    } else {
        if (hold) {
            s_d24_upload_x1 = 0;
            s_d24_present_hold = 3;
        }
        v_display_y1 = y1;
        v_display_y2 = y2;
    }
}

void gpu_sync_video_timing(void) {
    static const uint32_t kDivider[4] = {10, 8, 5, 4};
    psx_video_timing_set_pal((int)video_mode);
    psx_video_timing_set_dot_divider(hres2 ? 7u : kDivider[hres1 & 3u]);
}

static void gp1_display_mode(uint32_t word) {
    hres1 = word & 3u;
    vres = (word >> 2) & 1u;
    video_mode = (word >> 3) & 1u;
    hres2 = (word >> 6) & 1u;
    gpu_sync_video_timing();
    uint32_t depth = (word >> 4) & 1u;
    if (depth != display_depth) gpu_depth24_reset_staging();
    display_depth = depth;
    vertical_interlace = (word >> 5) & 1u;
    if (!vertical_interlace) interlace_field = 0;
    reverse_flag = (word >> 7) & 1u;
    gr_display_mode_changed();
}

static void gp1_info(uint32_t word) {
    uint32_t last = gpuread_data_last, value;
    switch (word & 15u) {
        case 2: value = (last & 0xFFF00000u) | (texture_window_value & 0xFFFFFu); break;
        case 3: value = (last & 0xFFF00000u) | ((uint32_t)draw_area_top << 10 | (uint32_t)draw_area_left); break;
        case 4: value = (last & 0xFFF00000u) | ((uint32_t)draw_area_bottom << 10 | (uint32_t)draw_area_right); break;
        case 5:
            value = (last & 0xFFC00000u) | ((uint32_t)draw_offset_x & 0x7FFu) |
                    (((uint32_t)draw_offset_y << 11) & 0x3FF800u);
            break;
        case 7: value = 2; break;
        case 8: value = 0; break;
        default: return;
    }
    gpuread_latch = gpuread_data_last = value;
}

static void gp1_command(uint32_t word) {
    const uint32_t cmd = (word >> 24) & 0x3Fu;
    switch (cmd) {
        case 0x00: gpu_reset_state(0); return;
        case 0x01:
            if (gp0_state == GP0_VRAM_DATA) gr_vram_upload_set_open(0);
            gp0_state = GP0_IDLE;
            gp0_words_collected = gp0_words_needed = 0;
            vram_write_remaining = 0;
            return;
        case 0x02: irq1_flag = 0; return;
        case 0x03:
            if (ws_clear_reveal && (word & 1u) && !display_disabled && ws_mode == 2 && ws_fb_n > 0)
                for (int i = 0; i < ws_fb_n && i < 4; ++i) gr_wide_clear_margins((int)ws_fb_base[i], 0, 512, 0, 3);
            display_disabled = word & 1u;
            return;
        case 0x04: dma_direction = word & 3u; return;
        case 0x05: {
            const uint32_t was_x = display_area_x, was_y = display_area_y;
            display_area_x = word & 0x3FFu;
            display_area_y = (word >> 10) & 0x1FFu;
            if (display_area_x != was_x || display_area_y != was_y) published_inc(g_guest_display_flips);
            bool listed = false;
            for (int i = 0; i < ws_fb_n; ++i) listed = listed || ws_fb_base[i] == display_area_x;
            if (!listed) {
                if (ws_fb_n < 4) {
                    ws_fb_base[ws_fb_n++] = display_area_x;
                } else {
                    for (int i = 0; i < 3; ++i) ws_fb_base[i] = ws_fb_base[i + 1];
                    ws_fb_base[3] = display_area_x;
                }
            }
            gpu_timeline_note(2, (int)display_area_x, (int)display_area_y);
            return;
        }
        case 0x06:
            h_display_x1 = word & 0xFFFu;
            h_display_x2 = (word >> 12) & 0xFFFu;
            return;
        case 0x07: gp1_display_range_v(word); return;
        case 0x08: gp1_display_mode(word); return;
        default: break;
    }
    if (cmd >= 0x10 && cmd <= 0x1F) {
        gp1_info(word);
        return;
    }
    // 09h (the later GPUs' texture-disable permit, which this GPU does not honour), 0Ah-0Fh and
    // 20h-3Fh: the console's GPU takes them and goes on, changing nothing a program can see.
}

void gpu_write_gp1(uint32_t word) {
    gp1_command(word);
    // Most GP1 commands change a field GPUSTAT shows; they are rare enough to count every one,
    // after the command, whatever the command read on its way.
    gpustat_fields_changed();
}

// Lines of a frame, and the line where the visible part of the frame ends, for the line flag of
// an interlaced 480-line display; 0 lines for every other mode (the flag is then lcf alone).
static void line_flag_limits(uint64_t* lines, uint64_t* threshold) {
    if (!(vres && vertical_interlace)) {
        *lines = *threshold = 0;
        return;
    }
    const uint64_t n = video_mode ? 314u : 263u;
    const uint64_t y1 = v_display_y1 < n ? v_display_y1 : n;
    const uint64_t y2 = v_display_y2 < n ? v_display_y2 : n;
    *lines = n;
    *threshold = y1 < y2 ? n - (y2 - y1) : n;
}

// In an interlaced 480-line display the flag shows lcf only once the beam has passed the
// visible lines (the field being drawn is the one lcf names from then on).
static inline uint32_t line_flag_at(uint64_t lines, uint64_t threshold, uint32_t unsynced = 0) {
    if (lines == 0) return lcf & 1u;
    const uint64_t c = static_cast<uint64_t>(interrupts_get_cycles_since_vblank()) + unsynced;
    return c * lines >= (uint64_t)g_psx_vblank_cycles * threshold ? (lcf & 1u) : 0u;
}

// Every bit but the line flag, from the fields as they are now.
static uint32_t gpustat_fields(void) {
    uint32_t s = (uint32_t)texpage_x & 15u;
    s |= ((uint32_t)texpage_y & 1u) << 4;
    s |= ((uint32_t)semi_transparency & 3u) << 5;
    s |= ((uint32_t)texpage_colors & 3u) << 7;
    s |= ((uint32_t)dither_enabled & 1u) << 9;
    s |= ((uint32_t)draw_to_display & 1u) << 10;
    s |= ((uint32_t)set_mask_bit & 1u) << 11;
    s |= ((uint32_t)check_mask_bit & 1u) << 12;
    s |= (interlace_field & 1u) << 13;
    s |= (reverse_flag & 1u) << 14;
    s |= ((uint32_t)texture_disable & 1u) << 15;
    s |= (hres2 & 1u) << 16;
    s |= (hres1 & 3u) << 17;
    s |= (vres & 1u) << 19;
    s |= (video_mode & 1u) << 20;
    s |= (display_depth & 1u) << 21;
    s |= (vertical_interlace & 1u) << 22;
    s |= (display_disabled & 1u) << 23;
    s |= (irq1_flag & 1u) << 24;
    s |= (dma_direction != 0 ? 1u : 0u) << 25;
    s |= 1u << 26;
    s |= ((uint32_t)vram_read_active & 1u) << 27;
    s |= 1u << 28;
    s |= (dma_direction & 3u) << 29;
    return s;
}

// The kept word (bits 0-30) and the line flag's limits, valid while g_gpustat_stale is clear.
static uint32_t s_gpustat_kept = 0;
static uint64_t s_gpustat_lines = 0, s_gpustat_threshold = 0;

static void gpustat_keep(void) {
    s_gpustat_kept = gpustat_fields();
    line_flag_limits(&s_gpustat_lines, &s_gpustat_threshold);
    g_gpustat_stale = 0;
}

// The status word with the beam `unsynced` cycles past the devices' time.
static inline uint32_t gpustat_word(uint32_t unsynced) {
    if (__builtin_expect(g_gpustat_stale != 0, 0)) gpustat_keep();
    return s_gpustat_kept | line_flag_at(s_gpustat_lines, s_gpustat_threshold, unsynced) << 31;
}

static bool pollhack_on(void) {
    if (g_pollhack_env < 0) g_pollhack_env = cvx::platform::env_flag_on_if_one("PSX_POLLHACK_VBLANK") ? 1 : 0;
    return g_pollhack_env != 0;
}

int gpu_gpustat_read_moves_nothing(void) { return !pollhack_on(); }

uint32_t gpu_read_gpustat(void) { return gpu_read_gpustat_ahead(0); }

uint32_t gpu_read_gpustat_ahead(uint32_t unsynced) {
    if (gpustat_poll_count + 1 >= 1000) {
        gpustat_poll_count = 0;
        if (pollhack_on()) {
            g_pollhack_vblank_count += 1;
            lcf ^= 1u;
            psx_irq_raise(0, 0);
            event_ring_record_aux(10, 16, (uint32_t)-1);
        }
    } else {
        gpustat_poll_count += 1;
    }
    return gpustat_word(unsynced);
}

uint32_t gpu_peek_gpustat(void) { return gpustat_word(0); }

uint64_t gpu_gpustat_cycles_held(uint64_t unsynced) {
    if (__builtin_expect(g_gpustat_stale != 0, 0)) gpustat_keep();
    // Only the line flag moves with the beam, and only in an interlaced 480-line display while
    // lcf is set and the beam is still in the visible lines.
    if (s_gpustat_lines == 0 || !(lcf & 1u)) return ~0ull;
    const uint64_t c = static_cast<uint64_t>(interrupts_get_cycles_since_vblank()) + unsynced;
    const uint64_t limit = (uint64_t)g_psx_vblank_cycles * s_gpustat_threshold;
    if (c * s_gpustat_lines >= limit) return ~0ull;
    return (limit + s_gpustat_lines - 1u) / s_gpustat_lines - c;
}

void gpu_gpustat_polls_made(uint64_t n) {
    if (n == 0) return;
    // As n reads one by one: the count wraps to 0 at 1,000 (the first read also folds a count
    // set past it).
    gpustat_poll_count = gpustat_poll_count + 1 >= 1000 ? 0u : gpustat_poll_count + 1;
    gpustat_poll_count = static_cast<uint32_t>((gpustat_poll_count + (n - 1u)) % 1000u);
}

uint32_t gpu_gpustat_assembled(void) {
    uint64_t lines = 0, threshold = 0;
    line_flag_limits(&lines, &threshold);
    return gpustat_fields() | line_flag_at(lines, threshold) << 31;
}

static uint16_t gpuread_pixel(void) {
    uint16_t p = gr_vram_read((vram_read_x + vram_read_col) & 1023, (vram_read_y + vram_read_row) & 511);
    if (vram_read_active) {
        vram_read_col += 1;
        if (vram_read_col >= vram_read_w) {
            if (vram_read_row + 1 >= vram_read_h) {
                vram_read_active = 0;  // the column stays at the width
                gpustat_fields_changed();
            } else {
                vram_read_row += 1;
                vram_read_col = 0;
            }
        }
    }
    return p;
}

uint32_t gpu_read_gpuread(void) {
    if (!vram_read_active) return gpuread_latch;
    uint32_t lo = gpuread_pixel();
    uint32_t hi = gpuread_pixel();
    uint32_t result = lo | hi << 16;
    if (c0_capture_slot_fwd >= 0 && c0_capture_slot_fwd < 256) {
        GpuReadHistoryEntry& e = c0_history_fwd[c0_capture_slot_fwd];
        if (e.words < 4) e.data[e.words] = result;
        e.words += 1;
        if (!vram_read_active) c0_capture_slot_fwd = -1;
    }
    gpuread_data_last = result;
    return result;
}

void gpu_set_power_on_video_mode(int pal) {
    s_power_on_video_mode = pal ? 1 : 0;
    video_mode = (uint32_t)s_power_on_video_mode;
    gpustat_fields_changed();
    psx_video_timing_set_pal(s_power_on_video_mode);
}

}  // extern "C"
