// The GPU snapshot record (360 bytes, little-endian, unaligned), its co-simulation text form and
// the render-pass checkpoint. A record is parsed completely and checked before any field of the
// GPU changes, so a damaged or hostile record leaves the GPU as it was.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/debug_hooks.h"
#include "gpu/ext/neighbour_defaults.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"

namespace {

// Writes fields one after another, or only counts them when pos is null. The count grows in both
// modes, which lets the same serialise call measure the record and fill it.
struct Writer {
    uint8_t* pos;
    uint8_t* end;
    size_t count;
    bool ok = true;
    void bytes(const void* src, size_t n) {
        if (pos) {
            // Compares the room left with the size, so no pointer past the end is ever formed. A
            // field that does not fit is left out whole, and ok then stays false for the rest of
            // the run.
            if ((size_t)(end - pos) < n) ok = false;
            else {
                std::memcpy(pos, src, n);
                pos += n;
            }
        }
        count += n;
    }
    void u32(uint32_t v) {
        // Split by shifts, so the byte order does not depend on the host: 0x12345678 is stored as
        // 78 56 34 12. Copying bytes also frees the caller from aligning the buffer.
        uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
        bytes(b, 4);
    }
    void u16(uint16_t v) {
        uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
        bytes(b, 2);
    }
};

// Reads what Writer stores. A short read returns 0 and clears ok for good, so parse can read all
// fields in a row and test ok once at the end.
struct Reader {
    const uint8_t* pos;
    const uint8_t* end;
    bool ok = true;
    uint32_t u32() {
        if (end - pos < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = (uint32_t)pos[0] | (uint32_t)pos[1] << 8 | (uint32_t)pos[2] << 16 | (uint32_t)pos[3] << 24;
        pos += 4;
        return v;
    }
    uint16_t u16() {
        if (end - pos < 2) {
            ok = false;
            return 0;
        }
        uint16_t v = (uint16_t)(pos[0] | pos[1] << 8);
        pos += 2;
        return v;
    }
};

// Every field of the record, in record order.
struct Record {
    int32_t texpage_x, texpage_y, semi_transparency, texpage_colors, dither_enabled, draw_to_display,
        texture_disable;
    uint32_t texture_window_value;
    int32_t set_mask_bit, check_mask_bit;
    uint32_t interlace_field, reverse_flag;
    int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom, draw_offset_x, draw_offset_y;
    uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace, display_disabled, irq1_flag,
        dma_direction, lcf, display_area_x, display_area_y, h_display_x1, h_display_x2, v_display_y1, v_display_y2,
        gpuread_latch;
    int32_t gp0_state;
    uint32_t gp0_cmd_buf[16];
    int32_t gp0_words_collected, gp0_words_needed;
    uint32_t gp0_next_source_addr, gp0_cmd_source_addr;
    uint16_t polyline_color;
    int32_t polyline_prev_x, polyline_prev_y;
    uint16_t polyline_prev_c;
    int32_t polyline_semi_trans, polyline_has_prev;
    uint16_t vw[6];
    uint32_t vram_write_remaining;
    int32_t vram_read_active;
    uint16_t vr[6];
    uint32_t d24_upload_x1, d24_present_word, d24_prev_disp_h, gpuread_data_last, d24_streaming;
    uint32_t d24_rows[16];
};

// Copies the live state without changing it. A new field has to be added here and in serialise,
// parse and apply, and given a range in record_valid where it has one.
Record capture() {
    Record r{};
    r.texpage_x = texpage_x;
    r.texpage_y = texpage_y;
    r.semi_transparency = semi_transparency;
    r.texpage_colors = texpage_colors;
    r.dither_enabled = dither_enabled;
    r.draw_to_display = draw_to_display;
    r.texture_disable = texture_disable;
    r.texture_window_value = texture_window_value;
    r.set_mask_bit = set_mask_bit;
    r.check_mask_bit = check_mask_bit;
    r.interlace_field = interlace_field;
    r.reverse_flag = reverse_flag;
    r.draw_area_left = draw_area_left;
    r.draw_area_top = draw_area_top;
    r.draw_area_right = draw_area_right;
    r.draw_area_bottom = draw_area_bottom;
    r.draw_offset_x = draw_offset_x;
    r.draw_offset_y = draw_offset_y;
    r.hres1 = hres1;
    r.hres2 = hres2;
    r.vres = vres;
    r.video_mode = video_mode;
    r.display_depth = display_depth;
    r.vertical_interlace = vertical_interlace;
    r.display_disabled = display_disabled;
    r.irq1_flag = irq1_flag;
    r.dma_direction = dma_direction;
    r.lcf = lcf;
    r.display_area_x = display_area_x;
    r.display_area_y = display_area_y;
    r.h_display_x1 = h_display_x1;
    r.h_display_x2 = h_display_x2;
    r.v_display_y1 = v_display_y1;
    r.v_display_y2 = v_display_y2;
    r.gpuread_latch = gpuread_latch;
    r.gp0_state = gp0_state;
    std::memcpy(r.gp0_cmd_buf, gp0_cmd_buf, sizeof r.gp0_cmd_buf);
    r.gp0_words_collected = gp0_words_collected;
    r.gp0_words_needed = gp0_words_needed;
    r.gp0_next_source_addr = gp0_next_source_addr;
    r.gp0_cmd_source_addr = gp0_cmd_source_addr;
    r.polyline_color = polyline_color;
    r.polyline_prev_x = polyline_prev_x;
    r.polyline_prev_y = polyline_prev_y;
    r.polyline_prev_c = polyline_prev_c;
    r.polyline_semi_trans = polyline_semi_trans;
    r.polyline_has_prev = polyline_has_prev;
    // The order x, y, w, h, col, row is relied on by index in transfer_ok, record_valid and apply.
    uint16_t vw[6] = {vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row};
    std::memcpy(r.vw, vw, sizeof vw);
    r.vram_write_remaining = vram_write_remaining;
    r.vram_read_active = vram_read_active;
    uint16_t vr[6] = {vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row};
    std::memcpy(r.vr, vr, sizeof vr);
    r.d24_upload_x1 = s_d24_upload_x1;
    // Packs two values into one word: bits 0 to 7 hold the count, bit 8 the skip flag, and bit 9
    // says that bit 8 is meaningful. A hold of 3 with skip set gives 0x303.
    r.d24_present_word = ((uint32_t)s_d24_present_hold & 0xFFu) | ((uint32_t)(s_d24_present_skip & 1) << 8) | 1u << 9;
    r.d24_prev_disp_h = s_d24_prev_disp_h;
    r.gpuread_data_last = gpuread_data_last;
    r.d24_streaming = (uint32_t)s_d24_streaming;
    for (int k = 0; k < 16; ++k) {
        // Packs 512 row flags into 16 words, lowest row in the lowest bit: row 37 lands in word 1,
        // bit 5. The loop in apply unpacks them the same way.
        uint32_t w = 0;
        for (int j = 0; j < 32; ++j)
            if (s_d24_rows[32 * k + j]) w |= 1u << j;
        r.d24_rows[k] = w;
    }
    return r;
}

// Defines the byte layout. The 36 leading words take 144 bytes and the command buffer 64; the
// remaining fields bring the total to 360. There is no padding, so everything after the 16-bit
// polyline_color may sit at an unaligned offset.
void serialise(const Record& r, Writer& w) {
    const uint32_t a[] = {(uint32_t)r.texpage_x, (uint32_t)r.texpage_y, (uint32_t)r.semi_transparency,
                          (uint32_t)r.texpage_colors, (uint32_t)r.dither_enabled, (uint32_t)r.draw_to_display,
                          (uint32_t)r.texture_disable, r.texture_window_value, (uint32_t)r.set_mask_bit,
                          (uint32_t)r.check_mask_bit, r.interlace_field, r.reverse_flag, (uint32_t)r.draw_area_left,
                          (uint32_t)r.draw_area_top, (uint32_t)r.draw_area_right, (uint32_t)r.draw_area_bottom,
                          (uint32_t)r.draw_offset_x, (uint32_t)r.draw_offset_y, r.hres1, r.hres2, r.vres,
                          r.video_mode, r.display_depth, r.vertical_interlace, r.display_disabled, r.irq1_flag,
                          r.dma_direction, r.lcf, r.display_area_x, r.display_area_y, r.h_display_x1,
                          r.h_display_x2, r.v_display_y1, r.v_display_y2, r.gpuread_latch, (uint32_t)r.gp0_state};
    for (uint32_t v : a) w.u32(v);
    for (uint32_t v : r.gp0_cmd_buf) w.u32(v);
    w.u32((uint32_t)r.gp0_words_collected);
    w.u32((uint32_t)r.gp0_words_needed);
    w.u32(r.gp0_next_source_addr);
    w.u32(r.gp0_cmd_source_addr);
    w.u16(r.polyline_color);
    w.u32((uint32_t)r.polyline_prev_x);
    w.u32((uint32_t)r.polyline_prev_y);
    w.u16(r.polyline_prev_c);
    w.u32((uint32_t)r.polyline_semi_trans);
    w.u32((uint32_t)r.polyline_has_prev);
    for (uint16_t v : r.vw) w.u16(v);
    w.u32(r.vram_write_remaining);
    w.u32((uint32_t)r.vram_read_active);
    for (uint16_t v : r.vr) w.u16(v);
    w.u32(r.d24_upload_x1);
    w.u32(r.d24_present_word);
    w.u32(r.d24_prev_disp_h);
    w.u32(r.gpuread_data_last);
    w.u32(r.d24_streaming);
    for (uint32_t v : r.d24_rows) w.u32(v);
}

// Must read in exactly the order and widths of serialise, since the record has no tags that would
// reveal a shift. It judges only whether enough bytes were there; the values are left to
// record_valid.
bool parse(Reader& rd, Record& r) {
    // Viewing a signed field through a pointer to its unsigned counterpart is allowed by the
    // aliasing rules, and it lets one loop fill both kinds.
    uint32_t* head[] = {(uint32_t*)&r.texpage_x, (uint32_t*)&r.texpage_y, (uint32_t*)&r.semi_transparency,
                        (uint32_t*)&r.texpage_colors, (uint32_t*)&r.dither_enabled, (uint32_t*)&r.draw_to_display,
                        (uint32_t*)&r.texture_disable, &r.texture_window_value, (uint32_t*)&r.set_mask_bit,
                        (uint32_t*)&r.check_mask_bit, &r.interlace_field, &r.reverse_flag,
                        (uint32_t*)&r.draw_area_left, (uint32_t*)&r.draw_area_top, (uint32_t*)&r.draw_area_right,
                        (uint32_t*)&r.draw_area_bottom, (uint32_t*)&r.draw_offset_x, (uint32_t*)&r.draw_offset_y,
                        &r.hres1, &r.hres2, &r.vres, &r.video_mode, &r.display_depth, &r.vertical_interlace,
                        &r.display_disabled, &r.irq1_flag, &r.dma_direction, &r.lcf, &r.display_area_x,
                        &r.display_area_y, &r.h_display_x1, &r.h_display_x2, &r.v_display_y1, &r.v_display_y2,
                        &r.gpuread_latch, (uint32_t*)&r.gp0_state};
    for (uint32_t* p : head) *p = rd.u32();
    for (uint32_t& v : r.gp0_cmd_buf) v = rd.u32();
    r.gp0_words_collected = (int32_t)rd.u32();
    r.gp0_words_needed = (int32_t)rd.u32();
    r.gp0_next_source_addr = rd.u32();
    r.gp0_cmd_source_addr = rd.u32();
    r.polyline_color = rd.u16();
    r.polyline_prev_x = (int32_t)rd.u32();
    r.polyline_prev_y = (int32_t)rd.u32();
    r.polyline_prev_c = rd.u16();
    r.polyline_semi_trans = (int32_t)rd.u32();
    r.polyline_has_prev = (int32_t)rd.u32();
    for (uint16_t& v : r.vw) v = rd.u16();
    r.vram_write_remaining = rd.u32();
    r.vram_read_active = (int32_t)rd.u32();
    for (uint16_t& v : r.vr) v = rd.u16();
    r.d24_upload_x1 = rd.u32();
    r.d24_present_word = rd.u32();
    r.d24_prev_disp_h = rd.u32();
    r.gpuread_data_last = rd.u32();
    r.d24_streaming = rd.u32();
    for (uint32_t& v : r.d24_rows) v = rd.u32();
    // Fields read after the data ran out are 0, so the record must not be used when this is false.
    return rd.ok;
}

// Inclusive at both ends. The 64-bit parameters hold every int32_t and uint32_t value, so no
// argument changes sign on the way in.
bool in(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// A transfer rectangle is either unused (all zero) or a real one inside the console's limits.
// A finished upload leaves its row at the height; a finished read leaves its column at the width.
bool transfer_ok(const uint16_t* t, bool active, bool column_may_end, bool row_may_end) {
    // Expects six values in the order capture stores them. The position and size limits are those
    // of the 1024 by 512 VRAM.
    const uint16_t x = t[0], y = t[1], w = t[2], h = t[3], col = t[4], row = t[5];
    if (x > 1023 || y > 511 || w > 1024 || h > 512) return false;
    // One zero dimension is enough to mark the rectangle unused. It then must not belong to an
    // active transfer, and its progress must be zero.
    if (w == 0 || h == 0) return !active && col == 0 && row == 0;
    return (column_may_end ? col <= w : col < w) && (row_may_end ? row <= h : row < h);
}

// Ranges every field can take on the console; anything else is refused.
bool record_valid(const Record& r) {
    // These checks matter because apply copies the fields without looking at them again, and
    // several of them steer later indexing and counting.
    if (!in(r.gp0_state, 0, 4)) return false;
    // At most 12 words are expected, which fits the 16-word command buffer. The collected count is
    // bounded by the needed count, so it fits as well.
    if (!in(r.gp0_words_needed, 0, 12) || !in(r.gp0_words_collected, 0, r.gp0_words_needed)) return false;
    // Collecting: the count must be the opcode's and not yet reached; otherwise the last command
    // was complete (or intake was reset), so both counts agree.
    if (r.gp0_state == 1) {
        // The opcode is the top byte of the first command word, so at least one word must have
        // been collected before the expected length can be looked up.
        if (r.gp0_words_needed != gp0_command_word_count(r.gp0_cmd_buf[0] >> 24) || r.gp0_words_collected < 1 ||
            r.gp0_words_collected >= r.gp0_words_needed)
            return false;
    } else if (r.gp0_words_collected != r.gp0_words_needed) {
        return false;
    }
    if (!in(r.draw_area_left, 0, 1023) || !in(r.draw_area_top, 0, 1023) || !in(r.draw_area_right, 0, 1023) ||
        !in(r.draw_area_bottom, 0, 1023))
        return false;
    // Both offsets are signed 11-bit values, hence the uneven limits.
    if (!in(r.draw_offset_x, -1024, 1023) || !in(r.draw_offset_y, -1024, 1023)) return false;
    // texture_disable has to be 0, and the texture window value may use only its low 20 bits.
    if (!in(r.texpage_x, 0, 15) || !in(r.texpage_y, 0, 1) || !in(r.semi_transparency, 0, 3) ||
        !in(r.texpage_colors, 0, 3) || !in(r.dither_enabled, 0, 1) || !in(r.draw_to_display, 0, 1) ||
        r.texture_disable != 0 || r.texture_window_value > 0xFFFFFu || !in(r.set_mask_bit, 0, 1) ||
        !in(r.check_mask_bit, 0, 1))
        return false;
    if (r.hres1 > 3 || r.hres2 > 1 || r.vres > 1 || r.video_mode > 1 || r.display_depth > 1 ||
        r.vertical_interlace > 1 || r.display_disabled > 1 || r.irq1_flag > 1 || r.dma_direction > 3 ||
        r.interlace_field > 1 || r.reverse_flag > 1 || r.lcf > 1 || r.display_area_x > 1023 || r.display_area_y > 511 ||
        r.h_display_x1 > 0xFFF || r.h_display_x2 > 0xFFF || r.v_display_y1 > 0x3FF || r.v_display_y2 > 0x3FF)
        return false;
    // Polylines: a vertex is a decoded 11-bit value plus an 11-bit offset.
    if (!in(r.polyline_has_prev, 0, 3) || !in(r.polyline_semi_trans, 0, 1) || (r.polyline_color & 0x8000u) ||
        (r.polyline_prev_c & 0x8000u) || !in(r.polyline_prev_x, -2048, 2046) || !in(r.polyline_prev_y, -2048, 2046))
        return false;
    const bool writing = r.gp0_state == 2;
    // The row may equal the height only when no write is in progress, because a running upload
    // still needs a row to write to.
    if (!transfer_ok(r.vw, writing, false, !writing)) return false;
    if (writing && r.vram_write_remaining == 0) return false;
    // Each word carries two pixels, with an odd total rounded up: 3 by 3 is 9 pixels, so at most 5
    // words can remain. For an unused rectangle the limit works out as 0.
    if (r.vram_write_remaining > ((uint32_t)r.vw[2] * r.vw[3] + 1u) / 2u) return false;
    // The column may stand at the width here because a finished read stays there; the next test
    // rules that out for a read that is still active.
    if (!in(r.vram_read_active, 0, 1) || !transfer_ok(r.vr, r.vram_read_active != 0, true, false)) return false;
    if (r.vram_read_active && r.vr[4] == r.vr[2]) return false;  // a read stops as soon as its column ends
    // The packed word uses 10 bits, so anything above 0x3FF is refused. The streaming word is not
    // limited here, since apply reduces it to 0 or 1.
    if (r.d24_upload_x1 > 1024 || r.d24_present_word > 0x3FFu || r.d24_prev_disp_h > 0x3FF) return false;
    return true;
}

// Expects a record that has passed record_valid. It sets the GPU's globals only; the renderer
// holds its own copies of some of them, so the callers must send those through the gr_ setters
// afterwards.
void apply(const Record& r) {
    gpustat_fields_changed();
    texpage_x = r.texpage_x;
    texpage_y = r.texpage_y;
    semi_transparency = r.semi_transparency;
    texpage_colors = r.texpage_colors;
    dither_enabled = r.dither_enabled;
    draw_to_display = r.draw_to_display;
    texture_disable = r.texture_disable;
    texture_window_value = r.texture_window_value;
    set_mask_bit = r.set_mask_bit;
    check_mask_bit = r.check_mask_bit;
    interlace_field = r.interlace_field;
    reverse_flag = r.reverse_flag;
    draw_area_left = r.draw_area_left;
    draw_area_top = r.draw_area_top;
    draw_area_right = r.draw_area_right;
    draw_area_bottom = r.draw_area_bottom;
    draw_offset_x = r.draw_offset_x;
    draw_offset_y = r.draw_offset_y;
    hres1 = r.hres1;
    hres2 = r.hres2;
    vres = r.vres;
    video_mode = r.video_mode;
    display_depth = r.display_depth;
    vertical_interlace = r.vertical_interlace;
    display_disabled = r.display_disabled;
    irq1_flag = r.irq1_flag;
    dma_direction = r.dma_direction;
    lcf = r.lcf;
    display_area_x = r.display_area_x;
    display_area_y = r.display_area_y;
    h_display_x1 = r.h_display_x1;
    h_display_x2 = r.h_display_x2;
    v_display_y1 = r.v_display_y1;
    v_display_y2 = r.v_display_y2;
    gpuread_latch = r.gpuread_latch;
    gp0_state = r.gp0_state;
    std::memcpy(gp0_cmd_buf, r.gp0_cmd_buf, sizeof gp0_cmd_buf);
    gp0_words_collected = r.gp0_words_collected;
    gp0_words_needed = r.gp0_words_needed;
    gp0_next_source_addr = r.gp0_next_source_addr;
    gp0_cmd_source_addr = r.gp0_cmd_source_addr;
    polyline_color = r.polyline_color;
    polyline_prev_x = r.polyline_prev_x;
    polyline_prev_y = r.polyline_prev_y;
    polyline_prev_c = r.polyline_prev_c;
    polyline_semi_trans = r.polyline_semi_trans;
    polyline_has_prev = r.polyline_has_prev;
    vram_write_x = r.vw[0];
    vram_write_y = r.vw[1];
    vram_write_w = r.vw[2];
    vram_write_h = r.vw[3];
    vram_write_col = r.vw[4];
    vram_write_row = r.vw[5];
    vram_write_remaining = r.vram_write_remaining;
    vram_read_active = r.vram_read_active;
    vram_read_x = r.vr[0];
    vram_read_y = r.vr[1];
    vram_read_w = r.vr[2];
    vram_read_h = r.vr[3];
    vram_read_col = r.vr[4];
    vram_read_row = r.vr[5];
    s_d24_upload_x1 = r.d24_upload_x1;
    s_d24_present_hold = (int32_t)(r.d24_present_word & 0xFFu);
    // With bit 9 set, the skip flag is bit 8 itself. Without it the flag is derived: any nonzero
    // bit among the low nine means 1. So 0x203 gives hold 3 and skip 0, while 0x003 gives hold 3
    // and skip 1.
    if (r.d24_present_word & (1u << 9)) s_d24_present_skip = (int32_t)((r.d24_present_word >> 8) & 1u);
    else s_d24_present_skip = (r.d24_present_word & 0x1FFu) ? 1 : 0;
    s_d24_prev_disp_h = r.d24_prev_disp_h;
    gpuread_data_last = r.gpuread_data_last;
    s_d24_streaming = r.d24_streaming ? 1 : 0;
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 32; ++j) s_d24_rows[32 * k + j] = (r.d24_rows[k] >> j) & 1u;
}

// The size must match exactly; a longer buffer is refused just like a shorter one. When this
// returns false, r may be partly filled or not set at all.
bool read_record(const uint8_t* buffer, size_t size, Record& r) {
    if (!buffer || size != GPU_SNAPSHOT_BYTES) return false;
    Reader rd{buffer, buffer + size};
    return parse(rd, r) && record_valid(r);
}

// Render-pass checkpoint.
uint8_t s_pass_regs[512];
// Doubles as the marker that a checkpoint exists: 0 means there is nothing to restore.
size_t s_pass_regs_len = 0;
// VRAM as the pass found it, and the CPU-to-VRAM transfer buffer when a transfer was under way
// (the pass may feed it further); both kept between passes.
uint16_t* s_pass_vram = nullptr;
uint16_t* s_pass_write_pixels = nullptr;
// Tells the restore whether s_pass_write_pixels belongs to this checkpoint, since that buffer
// stays allocated and may hold pixels of an earlier one.
bool s_pass_write_saved = false;
// 1024 times 512 gives 524288 pixels, which is 1 MiB at two bytes each.
constexpr size_t kVramWords = static_cast<size_t>(GPU_VRAM_WIDTH) * GPU_VRAM_HEIGHT;
// This counter and the values below it are not part of the snapshot record, so the checkpoint has
// to carry them separately.
uint32_t s_pass_poll_count = 0;
int32_t s_pass_doff_min = 0, s_pass_doff_max = 0, s_pass_doff_cnt = 0;
SplitTrace s_pass_split_this{};
// The widescreen layer's per-frame scene state that command bookkeeping stamps.
struct PassPresentation {
    int bg_phase_frame, bg_phase_over, ovh_count;
    int64_t last_3d, ovh_frame, ovh_prev, last_ovh, sust_ovh;
};
PassPresentation s_pass_presentation{};

// The values are matched to PassPresentation by position, so their order must follow the struct's
// declaration.
PassPresentation presentation_now() {
    return {s_bg_phase_frame, s_bg_phase_over, ws_ovh_count, ws_last_3d_stamp,
            ws_ovh_frame,     ws_ovh_prev,     ws_last_ovh_stamp, ws_sust_ovh_stamp};
}

void presentation_restore(const PassPresentation& p) {
    s_bg_phase_frame = p.bg_phase_frame;
    s_bg_phase_over = p.bg_phase_over;
    ws_ovh_count = p.ovh_count;
    ws_last_3d_stamp = p.last_3d;
    ws_ovh_frame = p.ovh_frame;
    ws_ovh_prev = p.ovh_prev;
    ws_last_ovh_stamp = p.last_ovh;
    ws_sust_ovh_stamp = p.sust_ovh;
}

}  // namespace

extern "C" {

size_t gpu_snapshot_bytes(void) {
    // With a null position nothing is stored and only the count is kept, so the size comes from
    // the serialiser itself.
    Writer w{nullptr, nullptr, 0};
    serialise(capture(), w);
    return w.count;
}

// The caller must supply room for GPU_SNAPSHOT_BYTES, as no size is passed in. The result is 0 if
// the serialised fields exceed that constant, which ties the constant to the layout.
int gpu_snapshot_write(uint8_t* buffer) {
    Writer w{buffer, buffer ? buffer + GPU_SNAPSHOT_BYTES : nullptr, 0};
    serialise(capture(), w);
    return w.ok ? 1 : 0;
}

int gpu_snapshot_read(const uint8_t* buffer, size_t size) {
    Record r;
    // Returns before any global is touched, so a refused record needs no undoing.
    if (!read_record(buffer, size, r)) return 0;
    apply(r);
    gpu_sync_video_timing();
    gpu_ws_reset_frame_state();
    // From here on the renderer is brought into line with the loaded globals, so these calls must
    // come after apply.
    gr_set_draw_area(draw_area_left, draw_area_top, draw_area_right, draw_area_bottom);
    gr_set_dither(dither_enabled);
    // The record may have been taken in the middle of a CPU-to-VRAM transfer, so the backend's
    // upload state is set from the loaded state, open or closed.
    gr_vram_upload_set_open(gp0_state == GP0_VRAM_DATA);
    ws_nw_sync_target();
    return 1;
}

size_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
int gpu_cosim_snapshot_write(uint8_t* buffer) { return gpu_snapshot_write(buffer); }

// Builds one line of space-separated names and hexadecimal values in record order, ending with the
// VRAM read rectangle. Signed fields appear as their 32-bit pattern, so a draw offset of -1 reads
// ffffffff. A size below 2 leaves the buffer untouched.
void gpu_cosim_dump(char* text, int size) {
    if (!text || size < 2) return;
    const Record r = capture();
    struct Field {
        const char* name;
        uint32_t value;
    };
    const Field head[] = {{"texpage_x", (uint32_t)r.texpage_x},
                          {"texpage_y", (uint32_t)r.texpage_y},
                          {"semi_transparency", (uint32_t)r.semi_transparency},
                          {"texpage_colors", (uint32_t)r.texpage_colors},
                          {"dither_enabled", (uint32_t)r.dither_enabled},
                          {"draw_to_display", (uint32_t)r.draw_to_display},
                          {"texture_disable", (uint32_t)r.texture_disable},
                          {"texture_window_value", r.texture_window_value},
                          {"set_mask_bit", (uint32_t)r.set_mask_bit},
                          {"check_mask_bit", (uint32_t)r.check_mask_bit},
                          {"interlace_field", r.interlace_field},
                          {"reverse_flag", r.reverse_flag},
                          {"draw_area_left", (uint32_t)r.draw_area_left},
                          {"draw_area_top", (uint32_t)r.draw_area_top},
                          {"draw_area_right", (uint32_t)r.draw_area_right},
                          {"draw_area_bottom", (uint32_t)r.draw_area_bottom},
                          {"draw_offset_x", (uint32_t)r.draw_offset_x},
                          {"draw_offset_y", (uint32_t)r.draw_offset_y},
                          {"hres1", r.hres1},
                          {"hres2", r.hres2},
                          {"vres", r.vres},
                          {"video_mode", r.video_mode},
                          {"display_depth", r.display_depth},
                          {"vertical_interlace", r.vertical_interlace},
                          {"display_disabled", r.display_disabled},
                          {"irq1_flag", r.irq1_flag},
                          {"dma_direction", r.dma_direction},
                          {"lcf", r.lcf},
                          {"display_area_x", r.display_area_x},
                          {"display_area_y", r.display_area_y},
                          {"h_display_x1", r.h_display_x1},
                          {"h_display_x2", r.h_display_x2},
                          {"v_display_y1", r.v_display_y1},
                          {"v_display_y2", r.v_display_y2},
                          {"gpuread_latch", r.gpuread_latch},
                          {"gp0_state", (uint32_t)r.gp0_state}};
    const Field tail[] = {{"gp0_words_collected", (uint32_t)r.gp0_words_collected},
                          {"gp0_words_needed", (uint32_t)r.gp0_words_needed},
                          {"gp0_next_source_addr", r.gp0_next_source_addr},
                          {"gp0_cmd_source_addr", r.gp0_cmd_source_addr},
                          {"polyline_color", r.polyline_color},
                          {"polyline_prev_x", (uint32_t)r.polyline_prev_x},
                          {"polyline_prev_y", (uint32_t)r.polyline_prev_y},
                          {"polyline_prev_c", r.polyline_prev_c},
                          {"polyline_semi_trans", (uint32_t)r.polyline_semi_trans},
                          {"polyline_has_prev", (uint32_t)r.polyline_has_prev},
                          {"vram_write_x", r.vw[0]},
                          {"vram_write_y", r.vw[1]},
                          {"vram_write_w", r.vw[2]},
                          {"vram_write_h", r.vw[3]},
                          {"vram_write_col", r.vw[4]},
                          {"vram_write_row", r.vw[5]},
                          {"vram_write_remaining", r.vram_write_remaining},
                          {"vram_read_active", (uint32_t)r.vram_read_active},
                          {"vram_read_x", r.vr[0]},
                          {"vram_read_y", r.vr[1]},
                          {"vram_read_w", r.vr[2]},
                          {"vram_read_h", r.vr[3]},
                          {"vram_read_col", r.vr[4]},
                          {"vram_read_row", r.vr[5]}};
    // The whole line is built first, then cut to the buffer, so a short buffer keeps its prefix.
    std::string line;
    char part[96];
    auto add = [&](int n) {
        if (n < 0) return false;
        // snprintf returns the length it wanted, which can exceed the buffer. The append is
        // therefore limited to the 95 characters that can really be there; a negative result is an
        // error and ends the dump.
        line.append(part, (size_t)n < sizeof part ? (size_t)n : sizeof part - 1);
        return true;
    };
    bool ok = true;
    // Once ok is false, the short-circuit skips all further formatting, and the caller gets an
    // empty string instead of a line with gaps.
    for (const Field& f : head) ok = ok && add(std::snprintf(part, sizeof part, " %s %llx", f.name, (unsigned long long)f.value));
    for (int i = 0; i < 16; ++i) ok = ok && add(std::snprintf(part, sizeof part, " gp0_cmd_buf%d %08x", i, r.gp0_cmd_buf[i]));
    for (const Field& f : tail) ok = ok && add(std::snprintf(part, sizeof part, " %s %llx", f.name, (unsigned long long)f.value));
    line += "\n";
    if (!ok) {
        text[0] = '\0';
        return;
    }
    // One byte is reserved for the terminator: a size of 16 keeps at most 15 characters of the
    // line.
    size_t n = line.size() < (size_t)size - 1 ? line.size() : (size_t)size - 1;
    std::memcpy(text, line.data(), n);
    text[n] = '\0';
}

// Saves the registers, VRAM, any pending upload pixels and the frame counters that a render pass
// may change. Returns 0 when the record does not fit or cannot be written, or when memory runs
// out.
int gpu_pass_checkpoint_save(void) {
    if (gpu_snapshot_bytes() > sizeof s_pass_regs) return 0;
    if (!gpu_snapshot_write(s_pass_regs)) return 0;
    if (!s_pass_vram) s_pass_vram = static_cast<uint16_t*>(std::malloc(kVramWords * sizeof(uint16_t)));
    if (!s_pass_vram) return 0;
    // Words still outstanding mean that the transfer buffer is partly filled, and the record does
    // not contain those pixels. Without such a transfer the buffer's contents need not be kept.
    s_pass_write_saved = vram_write_remaining != 0;
    if (s_pass_write_saved) {
        if (!s_pass_write_pixels)
            s_pass_write_pixels = static_cast<uint16_t*>(std::malloc(sizeof vram_write_pixels));
        if (!s_pass_write_pixels) return 0;
        std::memcpy(s_pass_write_pixels, vram_write_pixels, sizeof vram_write_pixels);
    }
    std::memcpy(s_pass_vram, vram, kVramWords * sizeof(uint16_t));
    // Set after the VRAM and transfer copies, as the restore takes a nonzero length to mean that
    // they are in place.
    s_pass_regs_len = GPU_SNAPSHOT_BYTES;
    s_pass_poll_count = gpustat_poll_count;
    s_pass_doff_min = g_doff_min_this;
    s_pass_doff_max = g_doff_max_this;
    s_pass_doff_cnt = g_doff_cnt_this;
    s_pass_split_this = split_trace_this;
    s_pass_presentation = presentation_now();
    gpu_ws_scene_checkpoint_save();
    return 1;
}

// Undoes the pass by putting back what gpu_pass_checkpoint_save stored. A checkpoint can be
// restored once: success and a refused record both clear the length, and a second call returns 0.
int gpu_pass_checkpoint_restore(void) {
    if (s_pass_regs_len == 0) return 0;
    Record r;
    // The saved bytes pass through the same parser and range checks as an outside record, and this
    // happens before VRAM or any global is changed.
    if (!read_record(s_pass_regs, s_pass_regs_len, r)) {
        s_pass_regs_len = 0;
        return 0;
    }
    apply(r);
    std::memcpy(vram, s_pass_vram, kVramWords * sizeof(uint16_t));
    if (s_pass_write_saved) std::memcpy(vram_write_pixels, s_pass_write_pixels, sizeof vram_write_pixels);
    gpustat_poll_count = s_pass_poll_count;
    g_doff_min_this = s_pass_doff_min;
    g_doff_max_this = s_pass_doff_max;
    g_doff_cnt_this = s_pass_doff_cnt;
    split_trace_this = s_pass_split_this;
    presentation_restore(s_pass_presentation);
    // The pass may have left its own values in the renderer. These setters read the globals, so
    // they have to run after apply has put the old values back.
    gr_set_texture_window(texture_window_value);
    gr_set_draw_area(draw_area_left, draw_area_top, draw_area_right, draw_area_bottom);
    gr_set_draw_offset(draw_offset_x, draw_offset_y);
    gr_set_mask_bits(set_mask_bit, check_mask_bit);
    gr_set_dither(dither_enabled);
    ws_nw_sync_target();
    presentation_restore(s_pass_presentation);  // the target sync may have touched it
    gpu_ws_scene_checkpoint_restore();
    s_pass_regs_len = 0;
    return 1;
}

// Condenses the snapshot record and the poll count into 64 bits, so that two states can be
// compared cheaply. VRAM contents are not included. A result of 0 is also what a failed snapshot
// returns.
uint64_t gpu_pass_state_hash(void) {
    uint8_t buf[512];
    if (gpu_snapshot_bytes() > sizeof buf || !gpu_snapshot_write(buf)) return 0;
    uint64_t h = 0x14650FB0739D0383ull;
    // The FNV-1a step: XOR a byte in, then multiply by the 64-bit FNV prime, wrapping on overflow.
    // Each step depends on the one before, so the same bytes in another order generally give
    // another hash.
    for (size_t i = 0; i < GPU_SNAPSHOT_BYTES; ++i) h = (h ^ buf[i]) * 0x100000001B3ull;
    // The poll count is outside the record, so it is mixed in separately, as one whole value
    // rather than byte by byte.
    h = (h ^ gpustat_poll_count) * 0x100000001B3ull;
    return h;
}

}  // extern "C"
