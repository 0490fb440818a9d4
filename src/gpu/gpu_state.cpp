// GPU state: every variable of the GPU module, the power-on set-up and the reset.
#include <cstring>

#include "gpu/ext/neighbour_defaults.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"

extern "C" {

// Holds the GPU's shared state as plain globals that the rest of the module reads and writes
// directly, and brings it to known values. gpu_init runs a full reset with VRAM cleared and then
// applies the power-on video mode on top. Writing a global notifies nobody, so the reset follows
// its groups of assignments with calls that pass the new values on to the renderer, the video
// timing and the status word.
uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

int32_t texpage_x = 0, texpage_y = 0, semi_transparency = 0, texpage_colors = 0, dither_enabled = 0;
int32_t draw_to_display = 0, texture_disable = 0;
uint32_t texture_window_value = 0;
int32_t draw_area_left = 0, draw_area_top = 0, draw_area_right = 0, draw_area_bottom = 0;
int32_t draw_offset_x = 0, draw_offset_y = 0;
int32_t set_mask_bit = 0, check_mask_bit = 0;

int32_t gp0_state = 0;
uint32_t gp0_cmd_buf[16];
int32_t gp0_words_needed = 0, gp0_words_collected = 0;
uint32_t gp0_cmd_source_addr = 0xFFFFFFFFu, gp0_next_source_addr = 0xFFFFFFFFu;

uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
uint32_t vram_write_remaining;
uint16_t vram_write_pixels[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
int32_t vram_read_active;

int32_t polyline_has_prev;
uint16_t polyline_color, polyline_prev_c;
int32_t polyline_prev_x, polyline_prev_y, polyline_semi_trans;

uint32_t display_area_x = 0, display_area_y = 0;
// These starting values are repeated in gpu_reset_state; change both together.
uint32_t h_display_x1 = 512, h_display_x2 = 3072, v_display_y1 = 16, v_display_y2 = 256;
uint32_t hres1 = 0, vres = 0, video_mode = 0, display_depth = 0, vertical_interlace = 0, hres2 = 0, reverse_flag = 0;
uint32_t interlace_field = 0, display_disabled = 1, dma_direction = 0, irq1_flag = 0, lcf = 0;
uint32_t gpuread_latch = 0, gpuread_data_last = 0, gpustat_poll_count = 0;
// The reset leaves this alone, which lets gpu_init read it afterwards.
int32_t s_power_on_video_mode = 0;
uint32_t g_gpustat_stale = 1;

uint64_t gp0_write_count, gp0_draw_count, gp0_fill_count, gp0_copy_count, gp0_env_count, gp0_nop_count;
uint32_t gp0_opcode_count[256];
// Min starts at the top of the range and max at the bottom, so the first sample replaces both.
// With a count of 0 the pair means nothing.
int32_t g_doff_min_this = 0x7FFFFFFF, g_doff_max_this = -0x7FFFFFFF, g_doff_cnt_this = 0;
int32_t g_doff_min_last = 0x7FFFFFFF, g_doff_max_last = -0x7FFFFFFF, g_doff_cnt_last = 0;

uint32_t ws_fb_base[4];
int32_t ws_fb_n = 0;

GpuUploadHistoryEntry a0_history[128];
int32_t a0_history_count = 0, a0_capture_slot = -1;
GpuReadHistoryEntry c0_history_fwd[256];
uint64_t c0_history_count_fwd = 0;
int32_t c0_capture_slot_fwd = -1;

uint16_t gpu_color15(uint32_t rgb24) {
    // Keeps the top five bits of each byte, lowest byte in the lowest bits, and leaves bit 15
    // clear. 0xFF8040 gives 8, 16 and 31, packed as 0x7E08.
    return (uint16_t)(((rgb24 >> 3) & 0x1Fu) | (((rgb24 >> 11) & 0x1Fu) << 5) | (((rgb24 >> 19) & 0x1Fu) << 10));
}

void gpu_reset_state(int clear_vram) {
    gpu_ws_reset_frame_state();
    if (clear_vram) {
        std::memset(vram, 0, sizeof vram);
        // The memset bypasses the row marking, so without this call a reader of the dirty mask
        // would miss the clear.
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);

    // A command or transfer in progress is abandoned here: collected words are dropped and the
    // remaining counts go to zero.
    gp0_state = GP0_IDLE;
    gp0_words_collected = 0;
    gp0_words_needed = 0;
    gp0_next_source_addr = gp0_cmd_source_addr = 0xFFFFFFFFu;
    std::memset(gp0_cmd_buf, 0, sizeof gp0_cmd_buf);

    vram_write_x = vram_write_y = vram_write_w = vram_write_h = vram_write_col = vram_write_row = 0;
    vram_write_remaining = 0;
    vram_read_x = vram_read_y = vram_read_w = vram_read_h = vram_read_col = vram_read_row = 0;
    vram_read_active = 0;
    polyline_has_prev = 0;
    polyline_color = polyline_prev_c = 0;
    polyline_prev_x = polyline_prev_y = polyline_semi_trans = 0;

    texpage_x = texpage_y = semi_transparency = texpage_colors = dither_enabled = 0;
    // Zeroing dither_enabled does not reach the renderer, which is told separately.
    gr_set_dither(0);

    draw_to_display = set_mask_bit = check_mask_bit = 0;
    interlace_field = reverse_flag = 0;
    texture_disable = 0;
    draw_area_left = draw_area_top = draw_area_right = draw_area_bottom = 0;
    draw_offset_x = draw_offset_y = 0;
    texture_window_value = 0;
    hres2 = hres1 = vres = video_mode = 0;
    // Comes after the mode and resolution fields are zeroed, so it works from the reset values.
    gpu_sync_video_timing();

    display_depth = 0;
    vertical_interlace = 0;
    display_disabled = 1;
    irq1_flag = 0;
    dma_direction = 0;
    lcf = 0;
    display_area_x = display_area_y = 0;
    h_display_x1 = 512;
    h_display_x2 = 3072;
    v_display_y1 = 16;
    v_display_y2 = 256;
    gpuread_latch = gpuread_data_last = 0;
    gpustat_poll_count = 0;
    gpustat_fields_changed();
    gpu_depth24_reset();

    gr_display_mode_changed();
}

void gpu_init(void) {
    gpu_reset_state(1);
    // Must follow the reset, which sets video_mode to 0. The status and timing calls are then
    // repeated for the new mode.
    video_mode = (uint32_t)s_power_on_video_mode;
    gpustat_fields_changed();
    psx_video_timing_set_pal((int)video_mode);
}

uint16_t* gpu_get_vram(void) { return vram; }
uint16_t* gpu_get_vram_ptr(void) { return vram; }
// A size in bytes, two per pixel, not a pixel count.
size_t gpu_get_vram_bytes(void) { return sizeof vram; }

uint16_t gpu_vram_peek(unsigned x, unsigned y) {
    // A negative coordinate arrives as a huge unsigned value and fails the same test. The 0
    // returned cannot be told from a pixel that holds 0.
    if (x >= GPU_VRAM_WIDTH || y >= GPU_VRAM_HEIGHT) return 0;
    return gr_vram_read((int)x, (int)y);
}

}  // extern "C"
