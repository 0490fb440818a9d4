// GP0 intake and dispatch: command assembly, the three streams whose length the opcode does not
// fix (CPU-to-VRAM data and the two polylines), the drawing-environment commands, fills, copies
// and the transfer set-ups. Intake is synchronous: a complete command runs before the writer
// regains control.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cpu_state.h"
#include "machine/debug_hooks.h"
#include "gpu/ext/neighbour_defaults.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_draw_cost.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "machine/memory.h"
#include "machine/published.h"

namespace {

// Bits 12-15 and 28-31 of a polyline word: both groups must hold 5 to end the line, and the other
// bits are ignored, so 0x50005000 and 0x55555555 both count. In a vertex word these bits lie above
// the 11-bit coordinates, so they carry no part of the position.
constexpr uint32_t kTerminatorMask = 0xF000F000u;
constexpr uint32_t kTerminator = 0x50005000u;

bool is_terminator(uint32_t word) { return (word & kTerminatorMask) == kTerminator; }

// fmt must take exactly two unsigned values, the opcode first and the whole word second. Text
// beyond 95 characters is cut by snprintf.
[[noreturn]] void halt_with(const char* fmt, uint32_t opcode, uint32_t word) {
    char msg[96];
    std::snprintf(msg, sizeof msg, fmt, opcode, word);
    psx_fatal_halt(msg);
}

// A polyline segment longer than the console can draw is skipped, not clipped.
bool segment_fits(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // Both limits are inclusive: a horizontal distance of 1023 is drawn and 1024 is not. The
    // callers still move on to the new vertex after a skipped segment, so the next one starts from
    // there.
    return std::abs(x1 - x0) <= 1023 && std::abs(y1 - y0) <= 511;
}

// Adds the drawing offset as the vertex arrives. The previous vertex is stored with the offset
// already in it, so neither the line calls nor the cost calls may add it again.
void polyline_vertex(uint32_t word, int32_t* x, int32_t* y) {
    parse_vertex(word, x, y);
    *x += draw_offset_x;
    *y += draw_offset_y;
}

// polyline_has_prev counts progress here: 0 before the first vertex, 1 after it, 2 once a second
// one has been taken. The terminator is looked for only from 2 on, so the first two words after
// the command are taken as vertices whatever they hold.
void polyline_mono_word(uint32_t word) {
    if (polyline_has_prev > 1 && is_terminator(word)) {
        gp0_state = GP0_IDLE;
        return;
    }
    int32_t x, y;
    polyline_vertex(word, &x, &y);
    if (polyline_has_prev == 0) {
        polyline_has_prev = 1;
    } else {
        if (segment_fits(polyline_prev_x, polyline_prev_y, x, y)) {
            gr_draw_line(polyline_prev_x, polyline_prev_y, x, y, polyline_color);
            gpu_draw_cost_charge(gpu_draw_cost_line(polyline_prev_x, polyline_prev_y, x, y));
        }
        polyline_has_prev = 2;
    }
    polyline_prev_x = x;
    polyline_prev_y = y;
}

// The words after the first vertex alternate between colour and vertex, and polyline_has_prev says
// which is due: 0 the first vertex, 1 the first following colour, 2 a vertex, 3 a colour or the
// terminator. The state goes 0, 1, 2, 3, 2, 3 and so on until a terminator arrives in state 3.
void polyline_shaded_word(uint32_t word) {
    switch (polyline_has_prev) {
        case 0: {
            polyline_vertex(word, &polyline_prev_x, &polyline_prev_y);
            // The colour of the first vertex came in the command word itself, which the intake
            // left in polyline_color.
            polyline_prev_c = polyline_color;
            polyline_has_prev = 1;
            return;
        }
        case 1:
        case 3:
            // The colour right after the first vertex is never a terminator.
            if (polyline_has_prev == 3 && is_terminator(word)) {
                gp0_state = GP0_IDLE;
                return;
            }
            polyline_color = gpu_color15(word);
            polyline_has_prev = 2;
            return;
        // State 2: polyline_color belongs to this vertex and polyline_prev_c to the one before.
        // The new pair becomes the previous one even when the segment is too long to draw, so the
        // colours stay matched to their vertices.
        default: {
            int32_t x, y;
            polyline_vertex(word, &x, &y);
            if (segment_fits(polyline_prev_x, polyline_prev_y, x, y)) {
                gr_draw_shaded_line(polyline_prev_x, polyline_prev_y, polyline_prev_c, x, y, polyline_color);
                gpu_draw_cost_charge(gpu_draw_cost_line(polyline_prev_x, polyline_prev_y, x, y));
            }
            polyline_prev_x = x;
            polyline_prev_y = y;
            polyline_prev_c = polyline_color;
            polyline_has_prev = 3;
            return;
        }
    }
}

// A transfer a render pass refused: its pixels are consumed and dropped.
bool vram_write_dropped = false;

// Returns false once the rectangle is complete (the commit has run).
bool vram_data_half(uint16_t half) {
    // Positions wrap at the VRAM edges: a transfer at x 1020 and 8 wide writes columns 1020 to
    // 1023 and then 0 to 3 of the same row.
    unsigned x = (vram_write_x + vram_write_col) & 1023u;
    unsigned y = (vram_write_y + vram_write_row) & 511u;
    // With check_mask_bit on, a pixel whose bit 15 is already set stays as it is. The incoming
    // half is consumed all the same and the position below still advances, so later pixels land in
    // their own places.
    if (!vram_write_dropped && !(check_mask_bit && (gr_vram_read((int)x, (int)y) & 0x8000u))) {
        vram[y * GPU_VRAM_WIDTH + x] = set_mask_bit ? (uint16_t)(half | 0x8000u) : half;
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
    }
    // Column first, then row. The last pixel of the last row runs the commit, which also takes the
    // intake out of GP0_VRAM_DATA.
    if (++vram_write_col >= vram_write_w) {
        vram_write_col = 0;
        if (++vram_write_row >= vram_write_h) {
            gp0_commit_cpu_to_vram();
            return false;
        }
    }
    return true;
}

// One word holds two pixels, the low half first. When the pixel count is odd the low half of the
// last word ends the transfer and its high half is ignored: a 3x1 rectangle takes two words and
// drops the top of the second.
void vram_data_word(uint32_t word) {
    if (a0_capture_slot >= 0 && a0_capture_slot < 128) {
        GpuUploadHistoryEntry& e = a0_history[a0_capture_slot];
        // The history keeps the first four data words of a transfer, while words goes on counting
        // all of them.
        if (e.words < 4) e.data[e.words] = word;
        e.words += 1;
    }
    if (!vram_data_half((uint16_t)(word & 0xFFFFu))) return;
    if (!vram_data_half((uint16_t)(word >> 16))) return;
    if (vram_write_remaining > 0 && --vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

// Registers 29 and 17 are sp and s1. Both are reported as 0 while no CPU state is attached.
void capture_cpu_context(uint32_t* function, uint32_t* sp, uint32_t* s1) {
    *function = g_debug_current_func_addr;
    *sp = debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0;
    *s1 = debug_cpu_ptr ? debug_cpu_ptr->gpr[17] : 0;
}

// Opens a transfer from the three-word header in gp0_cmd_buf; the pixels follow as a stream that
// vram_data_word takes. A size field of 0 means the full extent, so 0 by 0 is 1024 by 512.
void setup_cpu_to_vram() {
    vram_write_x = (uint16_t)(gp0_cmd_buf[1] & 0x3FFu);
    vram_write_y = (uint16_t)((gp0_cmd_buf[1] >> 16) & 0x1FFu);
    uint32_t w = gp0_cmd_buf[2] & 0x3FFu, h = (gp0_cmd_buf[2] >> 16) & 0x1FFu;
    vram_write_w = (uint16_t)(w ? w : 1024u);
    vram_write_h = (uint16_t)(h ? h : 512u);
    // A refused transfer still goes through GP0_VRAM_DATA. Its words have to be taken off the
    // stream, or they would be read as commands.
    vram_write_dropped = gr_vram_upload_begin(vram_write_x, vram_write_y, vram_write_w, vram_write_h) != 0;

    // Stays -1 once the 128 history entries are used up, so later transfers run unrecorded. This
    // history keeps the earliest uploads, unlike the read history, which wraps.
    a0_capture_slot = -1;
    if (a0_history_count < 128) {
        GpuUploadHistoryEntry& e = a0_history[a0_history_count];
        std::memset(&e, 0, sizeof e);
        e.x = vram_write_x;
        e.y = vram_write_y;
        e.w = vram_write_w;
        e.h = vram_write_h;
        e.function = g_debug_current_func_addr;
        if (debug_cpu_ptr) {
            const uint32_t* r = debug_cpu_ptr->gpr;
            e.sp = r[29];
            e.ra = r[31];
            e.s1 = r[17];
            e.s2 = r[18];
            e.a0 = r[4];
            e.a1 = r[5];
            for (int i = 0; i < 10; ++i) {
                uint32_t addr = e.sp + 4u * (uint32_t)i;
                // The top three address bits are masked off, so mirrored addresses of RAM are held
                // to the same limit. Entries not reached stay 0 from the memset.
                if ((addr & 0x1FFFFFFFu) + 4u > g_psx_ram_size) break;  // the copy stops at the end of RAM
                e.stack[i] = psx_read_word(addr);
            }
        }
        e.frame = (uint32_t)s_frame_count;
        a0_capture_slot = a0_history_count++;
    }
    vram_write_col = vram_write_row = 0;
    // Words to come, rounded up because two pixels share a word: 3 by 3 is 9 pixels and so 5
    // words.
    vram_write_remaining = ((uint32_t)vram_write_w * vram_write_h + 1u) / 2u;
    gp0_state = GP0_VRAM_DATA;
}

// Only sets up the rectangle. The pixels leave through gpu_read_gpuread, so gp0_state is untouched
// and GP0 can take further commands meanwhile.
void setup_vram_to_cpu() {
    vram_read_x = (uint16_t)(gp0_cmd_buf[1] & 0x3FFu);
    vram_read_y = (uint16_t)((gp0_cmd_buf[1] >> 16) & 0x1FFu);
    uint32_t w = gp0_cmd_buf[2] & 0x3FFu, h = (gp0_cmd_buf[2] >> 16) & 0x1FFu;
    vram_read_w = (uint16_t)(w ? w : 1024u);
    vram_read_h = (uint16_t)(h ? h : 512u);
    // A ring of 256 entries: the 257th read overwrites the first. c0_history_count_fwd itself goes
    // on counting.
    int slot = (int)(c0_history_count_fwd % 256u);
    GpuReadHistoryEntry& e = c0_history_fwd[slot];
    std::memset(&e, 0, sizeof e);
    e.x = vram_read_x;
    e.y = vram_read_y;
    e.w = vram_read_w;
    e.h = vram_read_h;
    capture_cpu_context(&e.function, &e.sp, &e.s1);
    e.frame = (uint32_t)s_frame_count;
    c0_history_count_fwd += 1;
    c0_capture_slot_fwd = slot;
    vram_read_active = 1;
    // vram_read_active shows as bit 27 of GPUSTAT, whose word is kept between changes; without
    // this call a guest polling for the read to be ready could see the old bit.
    gpustat_fields_changed();
    vram_read_col = vram_read_row = 0;
}

// Fills work in steps of 16 columns: x is rounded down and the width up, so x 20 with width 17
// becomes x 16 with width 32. A size of 0 stays 0 here, unlike in copies and transfers, where it
// stands for the full extent.
void exec_fill() {
    uint16_t colour = gpu_color15(gp0_cmd_buf[0]);
    int x = (int)(gp0_cmd_buf[1] & 0x3F0u);
    int y = (int)((gp0_cmd_buf[1] >> 16) & 0x1FFu);
    int w = (int)(((gp0_cmd_buf[2] & 0x3FFu) + 15u) & ~15u);
    int h = (int)((gp0_cmd_buf[2] >> 16) & 0x1FFu);
    gr_fill_rect(x, y, w, h, colour);
    gpu_timeline_note(9, (int)(gp0_cmd_buf[1] & 0x01FF03F0u), (int)((uint32_t)w | (gp0_cmd_buf[2] & 0x01FF0000u)));
    // A game clears its screen with a fill at a display buffer's x: while it draws native wide, the
    // columns beside that buffer are part of its screen and take the clear too.
    if (h > 0 && ws_mode == 2 && ws_native_wide_active()) {
        bool display_base = false;
        // At most four display buffers are listed, by the x that GP1 display-start commands have
        // set. The local viewport's target is asked for only when none of them matches.
        for (int32_t i = 0; i < ws_fb_n && i < 4; ++i) display_base = display_base || (int)ws_fb_base[i] == x;
        int target = -1;
        if (!display_base && ws_local_viewport_draw_target(&target)) display_base = target == x;
        if (display_base) gr_wide_clear(x, y, h, colour);
    }
}

// Source, destination and size come from words 1, 2 and 3. A width of 0 is passed on as 1024 and a
// height of 0 as 512.
void exec_copy() {
    int sx = (int)(gp0_cmd_buf[1] & 0x3FFu), sy = (int)((gp0_cmd_buf[1] >> 16) & 0x1FFu);
    int dx = (int)(gp0_cmd_buf[2] & 0x3FFu), dy = (int)((gp0_cmd_buf[2] >> 16) & 0x1FFu);
    int w = (int)(gp0_cmd_buf[3] & 0x3FFu), h = (int)((gp0_cmd_buf[3] >> 16) & 0x1FFu);
    gr_copy_rect(sx, sy, dx, dy, w ? w : 1024, h ? h : 512);
}

// Moves bit 10 up to the sign bit and back down, which also discards everything above it: 0x3FF
// gives 1023, 0x400 gives -1024 and 0x7FF gives -1.
int32_t sign_extend11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

// Each command updates the module's own copy first and then hands it to the renderer. The copies
// are what GPUSTAT, the GP1 information reads and the cost figures work from, so the two must
// change together. Commands whose fields GPUSTAT shows, E1h and E6h, also mark its kept word as
// out of date.
void exec_environment(uint32_t opcode, uint32_t word) {
    switch (opcode) {
        case 0xE1:
            texpage_x = (int32_t)(word & 15u);
            texpage_y = (int32_t)((word >> 4) & 1u);
            semi_transparency = (int32_t)((word >> 5) & 3u);
            texpage_colors = (int32_t)((word >> 7) & 3u);
            dither_enabled = (int32_t)((word >> 9) & 1u);
            draw_to_display = (int32_t)((word >> 10) & 1u);
            texture_disable = 0;
            gpustat_fields_changed();
            gr_set_dither(dither_enabled);
            break;
        case 0xE2:
            texture_window_value = word & 0xFFFFFu;
            gr_set_texture_window(texture_window_value);
            break;
        // The drawing area arrives as two commands, top left here and bottom right in E4h. Each
        // sends all four edges, so between the two the renderer works with one new corner and one
        // old one.
        case 0xE3:
            draw_area_left = (int32_t)(word & 0x3FFu);
            draw_area_top = (int32_t)((word >> 10) & 0x3FFu);
            split_trace_note_draw_area();
            gr_set_draw_area(draw_area_left, draw_area_top, draw_area_right, draw_area_bottom);
            ws_nw_sync_target();
            gpu_timeline_note(3, draw_area_left, draw_area_top);
            break;
        case 0xE4:
            draw_area_right = (int32_t)(word & 0x3FFu);
            draw_area_bottom = (int32_t)((word >> 10) & 0x3FFu);
            split_trace_note_draw_area();
            gr_set_draw_area(draw_area_left, draw_area_top, draw_area_right, draw_area_bottom);
            ws_nw_sync_target();
            break;
        case 0xE5:
            draw_offset_x = sign_extend11(word & 0x7FFu);
            draw_offset_y = sign_extend11((word >> 11) & 0x7FFu);
            // Lowest and highest vertical offset and the number of offset commands, gathered as
            // they come.
            if (draw_offset_y < g_doff_min_this) g_doff_min_this = draw_offset_y;
            if (draw_offset_y > g_doff_max_this) g_doff_max_this = draw_offset_y;
            g_doff_cnt_this += 1;
            gr_set_draw_offset(draw_offset_x, draw_offset_y);
            break;
        case 0xE6:
            set_mask_bit = (int32_t)(word & 1u);
            check_mask_bit = (int32_t)((word >> 1) & 1u);
            gpustat_fields_changed();
            gr_set_mask_bits(set_mask_bit, check_mask_bit);
            break;
        default: break;
    }
}

// Census of drawing commands for the widescreen tools; the ring is allocated on first use and
// recording stops for good when that fails.
void census_record(uint32_t opcode, int32_t x, int32_t y, int32_t xmin, int32_t xmax) {
    if (!ws_census_on) return;
    if (!ws_census) {
        ws_census = static_cast<GpuCensusRecord*>(std::calloc(GPU_CENSUS_CAPACITY, sizeof(GpuCensusRecord)));
        if (!ws_census) {
            ws_census_on = 0;
            return;
        }
    }
    // ws_census_seq is never wrapped, only its remainder is, so it gives both the next slot and
    // the total recorded.
    GpuCensusRecord& r = ws_census[ws_census_seq % GPU_CENSUS_CAPACITY];
    r.frame = (uint32_t)s_frame_count;
    r.src_addr = gp0_cmd_source_addr;
    r.cam_x = psx_read_half(0x1F800176u);
    r.cam_y = psx_read_half(0x1F800186u);
    r.x = (uint16_t)x;
    r.y = (uint16_t)y;
    r.xmin = (uint16_t)xmin;
    r.xmax = (uint16_t)xmax;
    r.draw_left = (uint16_t)draw_area_left;
    r.opcode = (uint8_t)opcode;
    r.tagged = psx_ws_prim_is_tagged() ? 1 : 0;
    ws_census_seq += 1;
}

// The polygon vertex words by opcode (bits 2-5 of the opcode pick the layout).
int polygon_vertices(uint32_t opcode, int32_t* xs, int32_t* ys) {
    bool quad = opcode & 0x08u, textured = opcode & 0x04u, shaded = opcode & 0x10u;
    int n = quad ? 4 : 3;
    // Words per vertex: the position, plus one for texture coordinates, plus one for a colour. The
    // first colour sits in the command word, so positions start at word 1. A shaded textured quad
    // (3Ch) has stride 3 and its positions in words 1, 4, 7 and 10.
    int stride = 1 + (textured ? 1 : 0) + (shaded ? 1 : 0);
    for (int i = 0; i < n; ++i) parse_vertex(gp0_cmd_buf[1 + i * stride], &xs[i], &ys[i]);
    return n;
}

// The first command of a new frame reopens the background phase, and the first shaded polygon
// (30h-3Fh) ends it for the rest of that frame. Flat polygons, lines and rectangles leave it open.
void frame_scene_stamps(uint32_t opcode) {
    int frame = (int)s_frame_count;
    if (s_bg_phase_frame != frame) {
        s_bg_phase_frame = frame;
        s_bg_phase_over = 0;
    }
    if (opcode >= 0x30 && opcode <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = (int64_t)s_frame_count;
    }
}

// Counts untagged polygons that reach more than 24 pixels past either side of the display. With a
// width of 320, xmin -25 or xmax 345 counts, while -24 and 344 do not.
void overhang_stats(uint32_t opcode, int32_t xmin, int32_t xmax) {
    if (opcode > 0x3F || psx_ws_prim_is_tagged()) return;
    int w = ws_disp_w();
    if (!(xmin < -24 || xmax > w + 24)) return;
    int64_t frame = (int64_t)s_frame_count;
    if (ws_ovh_frame != frame) {
        bool previous_frame = ws_ovh_frame == frame - 1;
        // The count carries over as the previous one only from the frame directly before; after a
        // gap it is 0.
        ws_ovh_prev = previous_frame ? ws_ovh_count : 0;
        ws_ovh_frame = frame;
        ws_ovh_count = 1;
    } else {
        ws_ovh_count += 1;
    }
    // Tested for equality so that it fires once a frame, at the fourth such polygon. The sustained
    // stamp needs the frame before to have got that far too, so it has to be checked before
    // ws_last_ovh_stamp is overwritten.
    if (ws_ovh_count == 4) {
        if (ws_last_ovh_stamp == frame - 1) ws_sust_ovh_stamp = frame;
        ws_last_ovh_stamp = frame;
    }
}

// A tiled strip in projection widescreen: after the packet itself, its copies every period
// pixels across the span that squashes onto the whole display. Each copy runs from the packet's
// words with the vertex x moved, so the ordinary drawing path squashes it about the strip's
// anchor; the words as sent are restored afterwards.
void draw_tiled_strip_copies(uint32_t opcode) {
    // Indices in gp0_cmd_buf of the words that hold positions, with the same stride rule as
    // polygon_vertices. Rectangles have one, and lines (40h-5Fh) are not copied.
    int word[4];
    int n = 0;
    if (opcode <= 0x3F) {
        const int stride = 1 + ((opcode & 0x04u) ? 1 : 0) + ((opcode & 0x10u) ? 1 : 0);
        n = (opcode & 0x08u) ? 4 : 3;
        for (int i = 0; i < n; ++i) word[i] = 1 + i * stride;
    } else if (opcode >= 0x60) {
        n = 1;
        word[0] = 1;
    } else {
        return;
    }
    int32_t xs[4], y;
    int32_t xmin = INT32_MAX;
    for (int i = 0; i < n; ++i) {
        parse_vertex(gp0_cmd_buf[word[i]], &xs[i], &y);
        xmin = std::min(xmin, xs[i]);
    }
    int32_t dx[512];
    const int copies = ws_tiled_strip_offsets(xmin, dx, 512);
    if (copies == 0) return;
    // Each copy is offset from the positions as sent, not from the copy before, so the offsets do
    // not add up.
    uint32_t sent[4];
    for (int i = 0; i < n; ++i) sent[i] = gp0_cmd_buf[word[i]];
    ws_tiled_strip_copy_begin();
    for (int c = 0; c < copies; ++c) {
        bool fits = true;
        // A vertex x has 11 signed bits. Moving 1000 by 64 gives 1064, which would read back as
        // -984, so the whole copy is left out if one vertex does not fit.
        for (int i = 0; i < n && fits; ++i) fits = xs[i] + dx[c] >= -1024 && xs[i] + dx[c] <= 1023;
        if (!fits) continue;  // beyond what a vertex word holds
        for (int i = 0; i < n; ++i)
            gp0_cmd_buf[word[i]] = (sent[i] & 0xFFFF0000u) | ((uint32_t)(xs[i] + dx[c]) & 0xFFFFu);
        // Goes straight to the dispatch, not through gp0_execute_command, so a copy is not
        // counted, recorded or charged again and cannot start copies of its own.
        gp0_dispatch_command(opcode);
    }
    ws_tiled_strip_copy_end();
    for (int i = 0; i < n; ++i) gp0_cmd_buf[word[i]] = sent[i];
}

}  // namespace

extern "C" {

GpuCensusRecord* ws_census = nullptr;
uint64_t ws_census_seq = 0;
int ws_census_on = 1;

// A plain vertex word uses bits 0-10 for x and 16-26 for y and ignores the rest. For wide packets
// x is the full signed low half instead, so 0x0500 is 1280 there but -768 in a plain word.
void parse_vertex(uint32_t word, int32_t* x, int32_t* y) {
    *x = sign_extend11(word & 0x7FFu);
    *y = sign_extend11((word >> 16) & 0x7FFu);
    // Host 2D-background column packets (and world packets while such an arena is installed)
    // place columns beyond the 11-bit range.
    if (g_bg2d_host_size != 0 && ws_wide_x_packet()) *x = static_cast<int16_t>(word & 0xFFFFu);
}

// Length in words including the command word, -1 for a polyline, whose end only its terminator
// shows, and 0 for an opcode the intake halts on. For A0h-BFh the 3 covers the header alone, not
// the pixel data.
int gp0_command_word_count(uint32_t opcode) {
    opcode &= 0xFFu;
    if (opcode <= 0x01) return 1;
    if (opcode == 0x02) return 3;
    if (opcode <= 0x1F) return 1;
    if (opcode <= 0x3F) {
        // Indexed by opcode bits 2 (textured), 3 (quad) and 4 (shaded): 2Ch gives index 3 and 9
        // words, 3Ch gives index 7 and 12, the longest fixed length.
        static const int kPoly[8] = {4, 7, 5, 9, 6, 9, 8, 12};
        return kPoly[(opcode >> 2) & 7u];
    }
    if (opcode <= 0x47) return 3;
    if (opcode <= 0x4F) return -1;
    if (opcode <= 0x57) return 4;
    if (opcode <= 0x5F) return -1;
    if (opcode <= 0x7F) {
        static const int kRect[8] = {3, 4, 2, 3, 2, 3, 2, 3};
        return kRect[(opcode >> 2) & 7u];
    }
    if (opcode <= 0x9F) return 4;
    if (opcode <= 0xDF) return 3;
    if (opcode <= 0xEF) return 1;
    if (opcode <= 0xFE) return 0;
    return 1;
}

int gpu_gp0_command_word_count(uint32_t opcode) { return gp0_command_word_count(opcode); }

// Ends a transfer. The pixels are gathered back from VRAM into a packed buffer, not taken from the
// words received, so the renderer gets the result after the mask rules, with rows that wrapped at
// an edge put in order.
void gp0_commit_cpu_to_vram(void) {
    // Nothing was written, so there is nothing to hand on. The flag is cleared and the intake
    // freed for the next command.
    if (vram_write_dropped) {
        vram_write_dropped = false;
        gp0_state = GP0_IDLE;
        vram_write_remaining = 0;
        return;
    }
    const unsigned w = vram_write_w, h = vram_write_h;
    const unsigned x = vram_write_x, y = vram_write_y;
    for (unsigned r = 0; r < h; ++r) {
        const uint16_t* row = vram + ((y + r) & 511u) * GPU_VRAM_WIDTH;
        uint16_t* out = vram_write_pixels + (size_t)r * w;
        for (unsigned c = 0; c < w; ++c) out[c] = row[(x + c) & 1023u];
    }
    gr_vram_upload_commit((int)x, (int)y, (int)w, (int)h, vram_write_pixels);
    gpu_depth24_note_upload(x, y, w, h);
    gp0_state = GP0_IDLE;
    vram_write_remaining = 0;
    text_xlate_vram_upload((int)x, (int)y, (int)w, (int)h);
}

// Takes one word according to gp0_state. Commands of fixed length gather in gp0_cmd_buf until
// complete; the streams go word by word to their own handlers, which return the state to idle.
void gpu_write_gp0_body(uint32_t word) {
    gp0_write_count += 1;
    switch (gp0_state) {
        case GP0_IDLE: {
            uint32_t opcode = word >> 24;
            int n = gp0_command_word_count(opcode);
            if (n == 0) halt_with("GPU GP0 unknown command 0x%02X (word 0x%08X)", opcode, word);
            if (n < 0) {
                // A polyline never reaches gp0_execute_command, so its counters and blend mode are
                // set here. Bit 25 of the command word is semi-transparency and bit 28 shading;
                // the low bits are the first colour.
                polyline_has_prev = 0;
                polyline_color = polyline_prev_c = gpu_color15(word);
                polyline_semi_trans = (int32_t)((word >> 25) & 1u);
                gr_set_semi_transparency(polyline_semi_trans, semi_transparency);
                gp0_draw_count += 1;
                gp0_opcode_count[opcode] += 1;
                gp0_state = (word & (1u << 28)) ? GP0_POLYLINE_SHADED : GP0_POLYLINE_MONO;
                return;
            }
            gp0_cmd_buf[0] = word;
            // The address of the first word stands for the whole command; gp0_next_source_addr may
            // move on while the rest is collected.
            gp0_cmd_source_addr = gp0_next_source_addr;
            if (n == 1) {
                gp0_words_collected = gp0_words_needed = 1;
                gp0_execute_command();
            } else {
                gp0_state = GP0_COLLECT;
                gp0_words_collected = 1;
                gp0_words_needed = n;
            }
            return;
        }
        case GP0_COLLECT:
            gp0_cmd_buf[gp0_words_collected & 15] = word;
            gp0_words_collected += 1;
            if (gp0_words_collected >= gp0_words_needed) {
                // Must come before the command runs: a CPU-to-VRAM header sets GP0_VRAM_DATA as it
                // executes, and going idle afterwards would make its pixels read as commands.
                gp0_state = GP0_IDLE;
                gp0_execute_command();
            }
            return;
        case GP0_VRAM_DATA: vram_data_word(word); return;
        case GP0_POLYLINE_MONO: polyline_mono_word(word); return;
        case GP0_POLYLINE_SHADED: polyline_shaded_word(word); return;
        default: gp0_state = GP0_IDLE; return;
    }
}

// The phase marker is put back to what it was, not to a fixed value, so a write made inside
// another phase leaves that phase marked.
void gpu_write_gp0(uint32_t word) {
    int saved = g_exec_phase;
    published_set(g_exec_phase, 4);
    gpu_write_gp0_body(word);
    published_set(g_exec_phase, saved);
}

void gpu_set_gp0_source(uint32_t guest_addr) { gp0_next_source_addr = guest_addr; }

// Takes the words of one DMA list node; they start 4 bytes after node_addr. A fixed-length command
// that lies whole in the node is copied and run at once, with the same counters and source
// addresses as word by word.
void gpu_gp0_submit_node(uint32_t node_addr, uint32_t word_count, const uint32_t* words) {
    if (word_count == 0 || !words) return;
    int saved = g_exec_phase;
    published_set(g_exec_phase, 4);
    uint32_t i = 0;
    while (i < word_count) {
        uint32_t word = words[i];
        uint32_t s = psx_mod_gpu_dma_resolve_address(node_addr + 4u + 4u * i);
        int n = gp0_command_word_count(word >> 24);
        // The slow path covers stream data, a command already begun, polylines, unknown opcodes
        // and a command longer than what is left. A 9-word quad with 5 words left is collected
        // here and finished by the words that come next.
        if (gp0_state != GP0_IDLE || n <= 0 || (uint32_t)n > word_count - i) {
            gp0_next_source_addr = s;
            gpu_write_gp0_body(word);
            i += 1;
            continue;
        }
        std::memcpy(gp0_cmd_buf, words + i, (size_t)n * sizeof(uint32_t));
        gp0_write_count += (uint64_t)n;
        gp0_cmd_source_addr = s;
        // Left at the address of the command's last word, as the word-by-word path would leave it.
        gp0_next_source_addr = psx_mod_gpu_dma_resolve_address(node_addr + 4u + 4u * (i + (uint32_t)n - 1u));
        gp0_words_needed = gp0_words_collected = n;
        gp0_execute_command();
        i += (uint32_t)n;
    }
    published_set(g_exec_phase, saved);
}

// Runs the complete command in gp0_cmd_buf: statistics first, then the drawing, then the charge.
// The intake must be idle on entry, since the command may itself open a data stream.
void gp0_execute_command(void) {
    const uint32_t opcode = gp0_cmd_buf[0] >> 24;
    gp0_opcode_count[opcode] += 1;
    frame_scene_stamps(opcode);
    if (opcode >= 0x20 && opcode <= 0x7F) {
        // Comes before the first parse_vertex, so the extents below are read with this packet's
        // view in place.
        if (ws_mode == 2) ws_nw_apply_packet_view();
        int32_t x0, y0;
        parse_vertex(gp0_cmd_buf[1], &x0, &y0);
        int32_t xmin = x0, xmax = x0;
        // Only polygons get a real horizontal extent. For lines and rectangles xmin and xmax are
        // both the x of the first vertex.
        if (opcode <= 0x3F) {
            int32_t xs[4], ys[4];
            int n = polygon_vertices(opcode, xs, ys);
            for (int i = 0; i < n; ++i) {
                if (xs[i] < xmin) xmin = xs[i];
                if (xs[i] > xmax) xmax = xs[i];
            }
        }
        census_record(opcode, x0, y0, xmin, xmax);
        overhang_stats(opcode, xmin, xmax);
        if (ws_mode == 2) ws_bdx_note_command(opcode);
    }
    if (opcode <= 0x01) gp0_nop_count += 1;
    else if (opcode == 0x02) gp0_fill_count += 1;
    else if (opcode >= 0x20 && opcode <= 0x7F) gp0_draw_count += 1;
    else if (opcode >= 0x80 && opcode <= 0xDF) gp0_copy_count += 1;
    else if (opcode >= 0xE1 && opcode <= 0xE6) gp0_env_count += 1;
    // Worked out before the command runs, with the environment it draws in.
    const uint32_t cost = gpu_draw_cost_command(gp0_cmd_buf);
    if (ws_xnum != ws_xden && opcode >= 0x20 && opcode <= 0x7F && ws_shared_ui_packet()) {
        // A HUD element shared by both halves of a split screen is drawn once per half.
        for (int copy = 0; copy < 2; ++copy) {
            // Says which half is being drawn, 0 or 1; -1 afterwards means no shared copy is under
            // way. The cost is still charged once for both.
            ws_shared_ui_copy = copy;
            gp0_dispatch_command(opcode);
        }
        ws_shared_ui_copy = -1;
    } else {
        gp0_dispatch_command(opcode);
        if (ws_tiled_strip_tags_used && ws_mode == 1 && opcode >= 0x20 && opcode <= 0x7F) draw_tiled_strip_copies(opcode);
    }
    gpu_draw_cost_charge(cost);
}

// Picks the handler by opcode range. Codes that match no branch, such as 00h, 01h, E0h and FFh, do
// nothing. It may run several times for one command, so counting and charging stay in
// gp0_execute_command.
void gp0_dispatch_command(uint32_t opcode) {
    const uint32_t word = gp0_cmd_buf[0];
    if (opcode == 0x1F || (opcode >= 0x48 && opcode <= 0x4F) || (opcode >= 0x58 && opcode <= 0x5F) ||
        (opcode >= 0xF0 && opcode <= 0xFE))
        halt_with("GPU GP0 unimplemented command 0x%02X (word 0x%08X)", opcode, word);
    if (opcode == 0x02) exec_fill();
    else if (opcode >= 0x20 && opcode <= 0x3F) gp0_exec_polygon(opcode);
    else if (opcode >= 0x40 && opcode <= 0x57) gp0_exec_line(opcode);
    else if (opcode >= 0x60 && opcode <= 0x7F) gp0_exec_rect(opcode);
    else if (opcode >= 0x80 && opcode <= 0x9F) exec_copy();
    else if (opcode >= 0xA0 && opcode <= 0xBF) setup_cpu_to_vram();
    else if (opcode >= 0xC0 && opcode <= 0xDF) setup_vram_to_cpu();
    else if (opcode >= 0xE1 && opcode <= 0xE6) exec_environment(opcode, word);
}

}  // extern "C"
