// Display description, displayed-pixel colour and the 24-bit scanout staging. Presenters never
// interpret GP1 state themselves: they read a GpuDisplayInfo.
#include <algorithm>
#include <cstring>

#include "gpu/color_lut.h"
#include "gpu/ext/neighbour_defaults.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "platform/env.h"

extern "C" {

// Turns the GP1 display registers into a GpuDisplayInfo and VRAM into RGB for presenters, from
// 15-bit or packed 24-bit pixels. 15-bit pixels pass through an optional colour table, built on
// first use and again after the screen kind changes. In 24-bit mode uploads leave two traces:
// s_d24_rows marks rows written while the MDEC is active, and s_d24_upload_x1 holds the right edge
// reached in VRAM halfwords. Scanout uses them to black out rows and columns that hold no current
// picture.
uint8_t s_d24_rows[512];
int32_t s_d24_streaming = 0;
uint32_t s_d24_upload_x1 = 0;
int32_t s_d24_present_hold = 0, s_d24_present_skip = 0;
uint32_t s_d24_prev_disp_h = 0;

}  // extern "C"

namespace {

unsigned s_screen_kind_cfg = 0;
ColorLut* s_screen_lut = nullptr;
bool s_screen_lut_init = false;

constexpr uint32_t kBlack = 0xFF000000u;

uint32_t s_screen_serial = 0;  // counts the table's rebuilds: a copy made of it knows when it is stale

void rebuild_lut() {
    // Set before the early return below, so a raw model, which leaves no table, is not worked out
    // again for each pixel.
    s_screen_lut_init = true;
    ++s_screen_serial;
    if (s_screen_lut) {
        color_lut_destroy(s_screen_lut);
        s_screen_lut = nullptr;
    }
    int kind = (int)s_screen_kind_cfg;
    auto env = cvx::platform::env_get("PSX_SCREEN");
    int named;
    // A recognised name in the environment wins over the configured kind; an unknown name leaves
    // the configured one in force.
    if (env && screen_kind_from_name(env->c_str(), &named)) kind = named;
    if (kind == 0) return;
    ColorLutParams params{kind, -1.0, 0};
    s_screen_lut = color_lut_create(&params);
    // A table that changes nothing is dropped, so a null pointer is the single test for the raw
    // model.
    if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
        color_lut_destroy(s_screen_lut);
        s_screen_lut = nullptr;
    }
}

void pixel_from(const uint16_t* pixels, const GpuDisplayInfo* info, unsigned x, unsigned y, uint8_t* r, uint8_t* g,
                uint8_t* b) {
    const unsigned row = ((unsigned)info->display_y + y) & 511u;
    if (info->depth24) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels + row * GPU_VRAM_WIDTH);
        // VRAM x counts 2-byte halfwords while a 24-bit pixel takes 3 bytes, so the start and the
        // step scale differently.
        const unsigned off = 2u * ((unsigned)info->display_x & 1023u) + 3u * x;
        // All three bytes must lie in the 2048-byte row. From display_x 0, pixel 681 ends at byte
        // 2045 and is read; pixel 682 would end at 2048 and is black. The 15-bit path below wraps
        // round the row instead.
        if (off + 2u > 2047u) {
            *r = *g = *b = 0;
            return;
        }
        *r = bytes[off];
        *g = bytes[off + 1];
        *b = bytes[off + 2];
        return;
    }
    const uint16_t p = pixels[row * GPU_VRAM_WIDTH + (((unsigned)info->display_x + x) & 1023u)];
    if (!s_screen_lut_init) rebuild_lut();
    if (s_screen_lut) {
        color_lut_map555(s_screen_lut, p, r, g, b);
        return;
    }
    // Copying the top bits into the low ones makes the range full: 31 becomes 248 | 7 = 255, and
    // 16 becomes 128 | 4 = 132.
    unsigned c[3] = {p & 31u, (p >> 5) & 31u, (p >> 10) & 31u};
    *r = (uint8_t)(c[0] << 3 | c[0] >> 2);
    *g = (uint8_t)(c[1] << 3 | c[1] >> 2);
    *b = (uint8_t)(c[2] << 3 | c[2] >> 2);
}

}  // namespace

extern "C" {

void gpu_depth24_reset_staging(void) {
    std::memset(s_d24_rows, 0, sizeof s_d24_rows);
    s_d24_upload_x1 = 0;
    s_d24_streaming = 0;
}

void gpu_depth24_reset(void) {
    gpu_depth24_reset_staging();
    s_d24_present_hold = 0;
    s_d24_present_skip = 0;
    s_d24_prev_disp_h = 0;
}

void gpu_depth24_note_upload(unsigned x, unsigned y, unsigned w, unsigned h) {
    if (display_depth != 1) return;
    if (mdec_recently_active(10)) {
        // Marks left by an earlier stream are cleared when a new one starts, or its rows would
        // count as freshly written.
        if (!s_d24_streaming) std::memset(s_d24_rows, 0, sizeof s_d24_rows);
        s_d24_streaming = 1;
        for (unsigned i = 0; i < h; ++i) s_d24_rows[(y + i) & 511u] = 1;
    } else {
        s_d24_streaming = 0;
    }
    // The edge only grows here, until a reset clears it, and it stays frozen while a present hold
    // is set.
    if (w > 0 && s_d24_present_hold == 0) {
        uint32_t right = std::min(x + w, 1024u);
        if (right > s_d24_upload_x1) s_d24_upload_x1 = right;
    }
}

// Returns the vertical screen offset as well as filling the description, so a caller that wants
// just the offset may pass null.
int gpu_get_display_info(GpuDisplayInfo* out) {
    GpuDisplayInfo d{};
    d.display_x = (int32_t)display_area_x;
    d.display_y = (int32_t)display_area_y;
    d.depth24 = (int32_t)(display_depth & 1u);
    d.disabled = (int32_t)display_disabled;

    static const int kDivider[4] = {10, 8, 5, 4};
    static const int kNominal[4] = {256, 320, 512, 640};
    const int divider = hres2 ? 7 : kDivider[hres1 & 3u];
    const int nominal = hres2 ? 368 : kNominal[hres1 & 3u];
    if (h_display_x1 < h_display_x2) {
        // Rounds the width to the nearest multiple of 4: a range of 2560 clocks at divider 8 gives
        // 320, then (320 + 2) & ~3 = 320. A result of 0 becomes 4, so the width is never empty.
        int w = (int)(((h_display_x2 - h_display_x1) / (uint32_t)divider + 2u) & ~3u);
        w = std::min(w, 640);
        d.width = w ? w : 4;
    } else {
        d.width = nominal;
    }

    const bool pal = video_mode & 1u;
    // The first and last lines bound what can be shown. centre is the sum of the two range ends
    // that gives offset 0, such as 16 + 256 = 272 for NTSC.
    const int first = pal ? 20 : 16, last = pal ? 308 : 256, centre = pal ? 326 : 272;
    int frame = pal ? 288 : 240;
    if (vres) frame *= 2;

    if (v_display_y1 >= v_display_y2) {
        d.height = d.frame_height = vres ? 480 : 240;
    } else {
        const int y1c = std::clamp((int)v_display_y1, first, last);
        const int y2c = std::clamp((int)v_display_y2, first, last);
        if (y1c >= y2c) {
            // The range lies wholly outside the visible lines. In 24-bit mode the full frame
            // height is still reported with a picture height of 0, so gpu_depth24_stage_scanout
            // paints a black frame rather than returning early.
            d.frame_height = d.depth24 ? frame : 0;
        } else {
            int h = y2c - y1c, top = y1c - first;
            // Lines cut off above the first visible one must also be skipped in VRAM: an NTSC
            // start of 10 is clamped to 16 and skips 6 rows.
            int skip = (int)v_display_y1 < first ? first - (int)v_display_y1 : 0;
            int off = (y1c + y2c - centre) / 2;
            if (!d.depth24) {
                d.height = d.frame_height = vres ? std::min(2 * h, 512) : h;
                d.screen_offset_y = vres ? 2 * off : off;
            } else {
                if (vres) {
                    top *= 2;
                    h *= 2;
                    skip *= 2;
                    off *= 2;
                }
                // A 24-bit picture keeps its place in a full frame, where a 15-bit one is cropped
                // to its own height. An NTSC range of 40 to 232 gives frame_top 24 and height 192
                // in a frame of 240.
                d.frame_height = frame;
                d.frame_top = std::min(top, frame);
                d.height = top < frame ? std::min(frame - top, h) : 0;
                d.row_skip = skip;
                d.screen_offset_y = off;
            }
        }
    }
    if (out) *out = d;
    return d.screen_offset_y;
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, unsigned x, unsigned y, uint8_t* r, uint8_t* g, uint8_t* b) {
    pixel_from(vram, info, x, y, r, g, b);
}

void gpu_display_pixel_rgb_in(const uint16_t* pixels, const GpuDisplayInfo* info, unsigned x, unsigned y, uint8_t* r,
                              uint8_t* g, uint8_t* b) {
    pixel_from(pixels, info, x, y, r, g, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, unsigned x, unsigned y) {
    uint8_t r, g, b;
    pixel_from(vram, info, x, y, &r, &g, &b);
    return kBlack | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

void gpu_set_screen_kind(unsigned kind) {
    if (kind > 3) kind = 0;
    if (kind != s_screen_kind_cfg) {
        s_screen_kind_cfg = kind;
        // Only marks the table stale; the next pixel or query rebuilds it.
        s_screen_lut_init = false;
    }
}

uint32_t gpu_display_screen_serial(void) {
    // Rebuilds first, so a pending model change already shows in the number returned.
    if (!s_screen_lut_init) rebuild_lut();
    return s_screen_serial;
}

int gpu_display_screen_colour_active(void) {
    if (!s_screen_lut_init) rebuild_lut();
    return s_screen_lut ? 1 : 0;
}

void gpu_display_apply_screen_colour(uint32_t* argb, size_t count) {
    if (!argb || !gpu_display_screen_colour_active()) return;
    for (size_t i = 0; i < count; ++i) {
        // The raw widening keeps each 5-bit value in the top bits, so the 15-bit colour comes
        // back exactly.
        const uint32_t p = argb[i];
        // ARGB has red highest and the 15-bit form has it lowest, so the fields swap ends on the
        // way.
        const uint16_t c = (uint16_t)(((p >> 19) & 31u) | ((p >> 11) & 31u) << 5 | ((p >> 3) & 31u) << 10);
        uint8_t r, g, b;
        color_lut_map555(s_screen_lut, c, &r, &g, &b);
        argb[i] = (p & 0xFF000000u) | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
    }
}

int gpu_display_is_depth24(void) { return (int)(display_depth & 1u); }

void gpu_depth24_present_row(const GpuDisplayInfo* info, unsigned row, uint32_t* out, unsigned width) {
    const unsigned vrow = (row + (unsigned)info->display_y) & 511u;
    if (mdec_recently_active(10)) {
        if (!s_d24_streaming) std::memset(s_d24_rows, 0, sizeof s_d24_rows);
        s_d24_streaming = 1;
        // During a stream, a row with no upload since it began is shown black instead of whatever
        // VRAM held there before.
        if (!s_d24_rows[vrow]) {
            for (unsigned i = 0; i < width; ++i) out[i] = kBlack;
            return;
        }
    } else {
        s_d24_streaming = 0;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(vram + vrow * GPU_VRAM_WIDTH);
    const unsigned dx = (unsigned)info->display_x & 1023u;
    const unsigned b0 = 2u * dx;
    // Counts the whole pixels left in the row: from 0 it is 2045 / 3 + 1 = 682. At 1023 only two
    // bytes remain and the unsigned subtraction would wrap, so that case is set to 0 by hand.
    const unsigned fit = dx == 1023u ? 0u : (2045u - b0) / 3u + 1u;
    const unsigned n = std::min(fit, width);
    unsigned i = 0;
    for (; i < n; ++i) {
        const uint8_t* p = bytes + b0 + 3u * i;
        out[i] = kBlack | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
    for (; i < width; ++i) out[i] = kBlack;
}

unsigned gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, unsigned width,
                                   unsigned trailing_margin) {
    if (!out || !info || width == 0 || info->frame_height <= 0) return 0;
    const unsigned fh = (unsigned)info->frame_height;
    // The whole width by frame_height area is blacked first, so the bars above and below the
    // picture need no further work. The buffer must be that large.
    for (size_t i = 0; i < (size_t)width * fh; ++i) out[i] = kBlack;
    if (info->frame_top < 0 || (unsigned)info->frame_top >= fh) return 0;
    const unsigned top = (unsigned)info->frame_top;
    const unsigned count = std::min((unsigned)std::max(info->height, 0), fh - top);
    for (unsigned i = 0; i < count; ++i)
        gpu_depth24_present_row(info, (unsigned)info->row_skip + i, out + (size_t)(top + i) * width, width);
    if (width > 7 && trailing_margin != 0 && trailing_margin < width) {
        unsigned c = width - trailing_margin;
        const unsigned dx = (unsigned)info->display_x & 1023u;
        // The uploaded span can pull the cut further left than the margin. With an edge of 360
        // halfwords from x 0, 720 bytes hold 240 pixels, so at width 320 and margin 8 the cut is
        // min(312, 240) = 240.
        if (display_depth == 1 && dx < s_d24_upload_x1) {
            unsigned n = 2u * (s_d24_upload_x1 - dx);
            if (n >= 3 && n / 3 < width) c = std::min(c, n / 3);
        }
        for (unsigned i = 0; i < count; ++i)
            for (unsigned col = c; col < width; ++col) out[(size_t)(top + i) * width + col] = kBlack;
    }
    return count;
}

unsigned gpu_depth24_rgb_limit(unsigned x, unsigned count) {
    if (display_depth != 1 || count == 0) return count;
    x &= 1023u;
    if (x >= s_d24_upload_x1) return 0;
    // Halfwords to whole pixels: 480 uploaded halfwords are 960 bytes, or 320 pixels. A partial
    // last pixel is not counted.
    unsigned n = 2u * (s_d24_upload_x1 - x);
    return n <= 2 ? 0 : std::min(n / 3, count);
}

void gpu_depth24_upload_span_reset(void) { s_d24_upload_x1 = 0; }
int gpu_depth24_present_hold_tick(void) { return s_d24_present_skip; }

void gpu_depth24_on_savestate_loaded(void) {
    // A hold left over from before the load would keep gpu_depth24_note_upload from extending the
    // uploaded span.
    s_d24_present_hold = 0;
    s_d24_present_skip = 0;
}

void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1_out, int* hres2_out) {
    if (x1) *x1 = (int)h_display_x1;
    if (x2) *x2 = (int)h_display_x2;
    if (y1) *y1 = (int)v_display_y1;
    if (y2) *y2 = (int)v_display_y2;
    if (hres1_out) *hres1_out = (int)hres1;
    if (hres2_out) *hres2_out = (int)hres2;
}

}  // extern "C"
