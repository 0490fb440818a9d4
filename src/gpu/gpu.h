/* The emulated PS1 GPU: its state (module-level variables, one GPU per process), reset, GP0
 * intake and commands, GP1, GPUSTAT, GPUREAD, display description, snapshots and the debug
 * queries. Everything runs on the main (emulation) thread; nothing here is locked. */
#ifndef CVX_GPU_GPU_H
#define CVX_GPU_GPU_H

#include <stddef.h>
#include <stdint.h>

#include "gpu/gpu_render.h"
#include "gte/gpu_switches.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Drawing environment (GP0 E1h-E6h) ---- */
extern int32_t texpage_x, texpage_y, semi_transparency, texpage_colors, dither_enabled;
extern int32_t draw_to_display, texture_disable;
extern uint32_t texture_window_value;
extern int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
extern int32_t draw_offset_x, draw_offset_y;
extern int32_t set_mask_bit, check_mask_bit;

/* ---- GP0 intake ---- */
enum { GP0_IDLE = 0, GP0_COLLECT = 1, GP0_VRAM_DATA = 2, GP0_POLYLINE_MONO = 3, GP0_POLYLINE_SHADED = 4 };
extern int32_t gp0_state;
extern uint32_t gp0_cmd_buf[16];
extern int32_t gp0_words_needed, gp0_words_collected;
extern uint32_t gp0_cmd_source_addr, gp0_next_source_addr;

/* ---- Transfers ---- */
extern uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
extern uint32_t vram_write_remaining;
extern uint16_t vram_write_pixels[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
extern uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
extern int32_t vram_read_active;

/* ---- Polylines ---- */
extern int32_t polyline_has_prev;
extern uint16_t polyline_color, polyline_prev_c;
extern int32_t polyline_prev_x, polyline_prev_y, polyline_semi_trans;

/* ---- Display ---- */
extern uint32_t display_area_x, display_area_y;
extern uint32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
extern uint32_t hres1, vres, video_mode, display_depth, vertical_interlace, hres2, reverse_flag;
extern uint32_t interlace_field, display_disabled, dma_direction, irq1_flag, lcf;
extern uint32_t gpuread_latch, gpuread_data_last, gpustat_poll_count;
extern int32_t s_power_on_video_mode;

/* GPUSTAT is kept assembled (gpu_ports.cpp): polling loops read it millions of times a second.
 * Every write of a field the word shows (the drawing page, dither, mask and draw-to-display bits,
 * the display mode, range and enable, IRQ1, the DMA direction, a VRAM read's progress, the
 * interlace field) calls gpustat_fields_changed() so the next read assembles it again. The line
 * flag (lcf and the time since vblank) is read fresh at every read and needs no call. */
extern uint32_t g_gpustat_stale;
static inline void gpustat_fields_changed(void) { g_gpustat_stale = 1u; }

/* ---- Counters (never reset) ---- */
extern uint64_t gp0_write_count, gp0_draw_count, gp0_fill_count, gp0_copy_count, gp0_env_count, gp0_nop_count;
extern uint32_t gp0_opcode_count[256];
extern int32_t g_doff_min_this, g_doff_max_this, g_doff_cnt_this;
extern int32_t g_doff_min_last, g_doff_max_last, g_doff_cnt_last;

/* ---- 24-bit display staging ---- */
extern uint8_t s_d24_rows[512];
extern int32_t s_d24_streaming;
extern uint32_t s_d24_upload_x1;
extern int32_t s_d24_present_hold, s_d24_present_skip;
extern uint32_t s_d24_prev_disp_h;

/* Frame-buffer bases GP1 05h records for the widescreen layer. */
extern uint32_t ws_fb_base[4];
extern int32_t ws_fb_n;

/* ---- Histories ---- */
typedef struct GpuUploadHistoryEntry {
    uint16_t x, y, w, h;
    uint32_t data[4];
    uint32_t words;
    uint32_t function, sp, ra, s1, s2, a0, a1;
    uint32_t frame;
    uint32_t stack[10];
} GpuUploadHistoryEntry;

typedef struct GpuReadHistoryEntry {
    uint16_t x, y, w, h;
    uint32_t function, sp, s1;
    uint32_t data[4];
    uint32_t words;
    uint32_t frame;
} GpuReadHistoryEntry;

extern GpuUploadHistoryEntry a0_history[128];
extern int32_t a0_history_count, a0_capture_slot;
extern GpuReadHistoryEntry c0_history_fwd[256];
extern uint64_t c0_history_count_fwd;
extern int32_t c0_capture_slot_fwd;

/* Widescreen primitive census. */
typedef struct GpuCensusRecord {
    uint32_t frame, src_addr;
    uint16_t cam_x, cam_y, x, y, xmin, xmax, draw_left;
    uint8_t opcode, tagged;
} GpuCensusRecord;
#define GPU_CENSUS_CAPACITY 2097152u
extern GpuCensusRecord* ws_census;
extern uint64_t ws_census_seq;
extern int ws_census_on;

/* ---- State and reset ---- */
void gpu_init(void);
void gpu_reset_state(int clear_vram);
uint16_t* gpu_get_vram(void);
uint16_t* gpu_get_vram_ptr(void);
size_t gpu_get_vram_bytes(void);
uint16_t gpu_vram_peek(unsigned x, unsigned y);
/* The 15-bit form of a 24-bit command colour. */
uint16_t gpu_color15(uint32_t rgb24);

/* ---- GP0 ---- */
void gpu_write_gp0_body(uint32_t word);
int gp0_command_word_count(uint32_t opcode);
int gpu_gp0_command_word_count(uint32_t opcode);
/* The linked-list bulk path: a node's words, word i at node_addr + 4 + 4i. */
void gpu_gp0_submit_node(uint32_t node_addr, uint32_t word_count, const uint32_t* words);
void gp0_execute_command(void);
void gp0_dispatch_command(uint32_t opcode);
void gp0_commit_cpu_to_vram(void);
void parse_vertex(uint32_t word, int32_t* x, int32_t* y);

/* ---- GP1 ---- */
void gpu_set_power_on_video_mode(int pal);
extern uint64_t g_pollhack_vblank_count;
/* PSX_POLLHACK_VBLANK as read at the first 1000th GPUSTAT read: -1 not read yet, 0 off, 1 on. */
extern int g_pollhack_env;

/* ---- Display ---- */
typedef struct GpuDisplayInfo {
    int32_t display_x, display_y, width, height, frame_height, frame_top, row_skip, screen_offset_y;
    int32_t depth24, disabled;
} GpuDisplayInfo;

int gpu_get_display_info(GpuDisplayInfo* out);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, unsigned x, unsigned y, uint8_t* r, uint8_t* g, uint8_t* b);
void gpu_display_pixel_rgb_in(const uint16_t* pixels, const GpuDisplayInfo* info, unsigned x, unsigned y,
                              uint8_t* r, uint8_t* g, uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, unsigned x, unsigned y);
void gpu_set_screen_kind(unsigned kind);
/* Puts rows of displayed 15-bit pixels, already widened to ARGB the raw way (c << 3 | c >> 2),
 * through the screen colour model in place; nothing changes while the model is raw. A presenter
 * or capture that reads VRAM in bulk calls this so it shows what the per-pixel path shows. */
void gpu_display_apply_screen_colour(uint32_t* argb, size_t count);
/* 1 while a screen colour model other than raw is in effect. */
int gpu_display_screen_colour_active(void);
/* Changes each time the screen colour table is made again (another model chosen). */
uint32_t gpu_display_screen_serial(void);
int gpu_display_is_depth24(void);
unsigned gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, unsigned width,
                                   unsigned trailing_margin);
void gpu_depth24_present_row(const GpuDisplayInfo* info, unsigned row, uint32_t* out, unsigned width);
unsigned gpu_depth24_rgb_limit(unsigned x, unsigned count);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1_out, int* hres2_out);
/* Clears the 24-bit staging (reset). */
void gpu_depth24_reset(void);

/* ---- Snapshots ---- */
#define GPU_SNAPSHOT_BYTES 360
size_t gpu_snapshot_bytes(void);
int gpu_snapshot_write(uint8_t* buffer);
int gpu_snapshot_read(const uint8_t* buffer, size_t size);
size_t gpu_cosim_snapshot_bytes(void);
int gpu_cosim_snapshot_write(uint8_t* buffer);
void gpu_cosim_dump(char* text, int size);
/* Render-pass checkpoint: the GPU state, VRAM and an unfinished CPU-to-VRAM transfer's buffer are
 * copied aside (0 when that cannot be done); the restore puts them back, re-applies the draw
 * state to the backend and drops the checkpoint. */
int gpu_pass_checkpoint_save(void);
int gpu_pass_checkpoint_restore(void);
uint64_t gpu_pass_state_hash(void);

/* ---- Debug histories and statistics ---- */
typedef struct GpuShadedQuadCapture {
    int32_t x[4], y[4];
    uint32_t color[4];
} GpuShadedQuadCapture;
extern int sq_cap_armed, sq_cap_count;
extern GpuShadedQuadCapture sq_cap_buf[32];
extern uint64_t s_texcorr[5];
extern int s_texture_correction_enabled;

int gpu_get_a0_count(void);
int gpu_get_a0_history(int i, int* x, int* y, int* w, int* h, uint32_t* word0, uint32_t* word1, uint32_t* words);
int gpu_get_a0_extra(int i, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t* stack);
int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);
uint64_t gpu_get_c0_total(void);
int gpu_get_c0_count(void);
int gpu_get_c0_history(int i, int* x, int* y, int* w, int* h, uint32_t* function, uint32_t* sp, uint32_t* s1,
                       uint32_t* data0, uint32_t* data1, uint32_t* words);
uint32_t gpu_get_c0_frame(int i);
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);
uint32_t gpu_get_opcode_count(uint32_t opcode);
void gpu_get_draw_area(int* out);
uint32_t gpu_get_drawing_environment(int* out);
void gpu_gp0_ring_set_frozen(int flag);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_max_words(void);
uint32_t gpu_gp0_ring_dump_frame(uint64_t frame, void* out, uint32_t capacity);
void gpu_gp0_ring_frame_span(uint64_t* first, uint64_t* last);
void gpu_arm_shaded_quad_capture(void);
int gpu_get_shaded_quad_capture(GpuShadedQuadCapture** buffer);
int gpu_texture_correction_enabled(void);
uint32_t gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t* prepared, uint64_t* corrected, uint64_t* off, uint64_t* no_source,
                                  uint64_t* no_depth);
void psx_mod_set_render_projective(int on);
/* The mod's projective-rendering switch as set (whether or not a render pass is open). */
int gpu_render_projective_requested(void);
int gpu_render_projective_begin(void);
void gpu_render_projective_end(void);
typedef int (*gpu_scene_predicate_fn)(void);
void psx_mod_set_world_scene_predicate(gpu_scene_predicate_fn fn);
void psx_mod_set_retained_scene_predicate(gpu_scene_predicate_fn fn);
int psx_mod_texture_banks_supported(void);

#ifdef __cplusplus
}
#endif

#endif
