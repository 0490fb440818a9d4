/* Software rasteriser VRAM access: fills, copies, single pixels, rectangle transfers and the
 * conversion of the displayed area to 32-bit pixels. Everything wraps at 1024 x 512. */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gpu/sw/sw_internal.h"

using namespace swr;

namespace {

/* Surface pixels from which a fill may stream its stores past the caches (8 MiB): a 640 x 480
 * clear at 4x (4.9 million pixels) streams, a 320 x 240 one (1.2 million) stays in the shared
 * cache, where the frame's primitives find the lines they draw over instead of fetching each back
 * from memory. */
constexpr int64_t kStreamFillPixels = 4 * 1024 * 1024;

/* Whether a fill of n surface pixels, a1x of them at 1x, streams its stores. One too large for
 * the caches to keep streams unless the frame after the previous such fill drew over at least
 * half as much as this one covers (a sprite program drawing over its whole screen, several
 * times): then the lines are read back anyway and are better found in the cache. The 3D
 * programs measured draw over a seventh of their screen or less. */
bool fill_streams(int64_t n, int64_t a1x) {
    if (n < kStreamFillPixels) return false;
    const bool drawn_over = 2 * g_drawn_1x >= a1x;
    g_drawn_1x = 0;
    return !drawn_over;
}

/* Fills the s x s block of the scaled surface that mirrors 1x pixel (x, y). */
inline void hr_block(int x, int y, uint16_t pixel) {
    const int s = g_scale;
    for (int k = 0; k < s; ++k) {
        uint16_t* row = g_hr + (size_t)((y * s + k) % g_hr_h) * g_hr_w;
        for (int k2 = 0; k2 < s; ++k2) row[(x * s + k2) % g_hr_w] = pixel;
    }
}

inline bool hr_present() { return g_hr != nullptr && g_scale > 1; }

/* Sets w x h pixels of a surf_w x surf_h surface from (x, y), wrapping at its edges: each row
 * in at most two straight runs. Expects 0 <= x < surf_w, 0 <= y < surf_h, w <= surf_w, h <= surf_h. */
void fill_wrapped(uint16_t* surf, int surf_w, int surf_h, int x, int y, int w, int h, uint16_t pixel, bool stream) {
    const int first = std::min(w, surf_w - x);
    // A fill stored past the caches skips the read each line would otherwise cost.
    auto rows = [&]<bool Stream>() {
        for (int j = 0, row_y = y; j < h; ++j, ++row_y) {
            if (row_y == surf_h) row_y = 0;
            uint16_t* row = surf + (size_t)row_y * surf_w;
            fill_pixels<Stream>(row + x, first, pixel);
            fill_pixels<Stream>(row, w - first, pixel);
        }
    };
    if (stream) {
        rows.template operator()<true>();
        fill_stream_done();
    } else {
        rows.template operator()<false>();
    }
}

void convert_rows(const uint16_t* surf, int surf_w, int surf_h, uint32_t* out, int stride, int x,
                  int y, int w, int h) {
    for (int j = 0; j < h; ++j) {
        const uint16_t* row = surf + (size_t)(((y + j) % surf_h + surf_h) % surf_h) * surf_w;
        uint32_t* o = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + (ptrdiff_t)j * stride);
        // The row in runs up to the surface's right edge, where it wraps to column 0.
        int col = ((x % surf_w) + surf_w) % surf_w;
        for (int i = 0; i < w;) {
            const int n = std::min(w - i, surf_w - col);
            to_display_row(row + col, o + i, n);
            i += n;
            col = 0;
        }
    }
}

}  // namespace

extern "C" {

void sw_fill_rect(int x, int y, int w, int h, uint16_t pixel) {
    x &= 1023;
    y &= 511;
    if (g_vram && w > 0 && h > 0)
        fill_wrapped(g_vram, kVramW, kVramH, x, y, w > kVramW ? kVramW : w, h > kVramH ? kVramH : h, pixel, false);
    gpu_vram_dirty_mark_rect(x, y, w, h);
    if (hr_present() && w > 0 && h > 0) {
        const int s = g_scale;
        // Beyond one full wrap the same pixels would only be written again.
        const int cw = (w > kVramW ? kVramW : w) * s, ch = (h > kVramH ? kVramH : h) * s;
        const int fw = cw > g_hr_w ? g_hr_w : cw, fh = ch > g_hr_h ? g_hr_h : ch;
        fill_wrapped(g_hr, g_hr_w, g_hr_h, (x * s) % g_hr_w, (y * s) % g_hr_h, fw, fh, pixel,
                     fill_streams((int64_t)fw * fh, (int64_t)(cw / s) * (ch / s)));
    }
}

void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    if (!g_vram || w <= 0 || h <= 0) return;
    if (w > kVramW) w = kVramW;  // the row buffer holds one VRAM row
    if (h > kVramH) h = kVramH;
    const int s = g_scale;
    uint16_t* block = nullptr;
    if (hr_present()) block = static_cast<uint16_t*>(std::malloc((size_t)s * s * w * sizeof(uint16_t)));
    uint16_t rowbuf[kVramW];
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    for (int n = 0; n < h; ++n) {
        const int sy = (src_y + n) & 511;
        const uint16_t* srow = g_vram + sy * kVramW;
        for (int i = 0; i < w; ++i) rowbuf[i] = srow[(src_x + i) & 1023];
        if (block) {
            for (int k = 0; k < s; ++k) {
                const uint16_t* hrow = g_hr + (size_t)((s * sy + k) % g_hr_h) * g_hr_w;
                for (int i = 0; i < w; ++i) {
                    const int base = s * ((src_x + i) & 1023);
                    for (int k2 = 0; k2 < s; ++k2)
                        block[(size_t)k * s * w + i * s + k2] = hrow[(k2 + base) % g_hr_w];
                }
            }
        }
        const int dy = (dst_y + n) & 511;
        uint16_t* drow = g_vram + dy * kVramW;
        for (int i = 0; i < w; ++i) {
            const int dx = (dst_x + i) & 1023;
            if (g_mask_check_bit && (drow[dx] & 0x8000)) continue;
            drow[dx] = rowbuf[i] | set;
            if (block) {
                for (int k = 0; k < s; ++k) {
                    uint16_t* hrow = g_hr + (size_t)((s * dy + k) % g_hr_h) * g_hr_w;
                    for (int k2 = 0; k2 < s; ++k2)
                        hrow[(s * dx + k2) % g_hr_w] = block[(size_t)k * s * w + i * s + k2] | set;
                }
            }
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((unsigned)dy);
    }
    std::free(block);
}

void sw_vram_write(int x, int y, uint16_t pixel) {
    if (!g_vram) return;
    x &= 1023;
    y &= 511;
    g_vram[y * kVramW + x] = pixel;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((unsigned)y);
    if (hr_present()) hr_block(x, y, pixel);
}

uint16_t sw_vram_read(int x, int y) {
    if (!g_vram) return 0;
    return g_vram[(y & 511) * kVramW + (x & 1023)];
}

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (!src || !g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == kVramW && h == kVramH) {
        std::memcpy(g_vram, src, sizeof(uint16_t) * kVramW * kVramH);
        gpu_vram_dirty_mark_all();
        if (hr_present()) {
            const int s = g_scale;
            uint16_t* line = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * g_hr_w));
            for (int vy = 0; vy < kVramH; ++vy) {
                const uint16_t* vrow = g_vram + vy * kVramW;
                if (line) {
                    for (int vx = 0; vx < kVramW; ++vx)
                        for (int k = 0; k < s; ++k) line[vx * s + k] = vrow[vx];
                    for (int k = 0; k < s; ++k)
                        std::memcpy(g_hr + (size_t)(vy * s + k) * g_hr_w, line, sizeof(uint16_t) * g_hr_w);
                } else {
                    for (int vx = 0; vx < kVramW; ++vx) hr_block(vx, vy, vrow[vx]);
                }
            }
            std::free(line);
        }
        return;
    }
    const int bx = x & 1023, by = y & 511;
    if (!hr_present() && bx + w <= kVramW && by + h <= kVramH) {
        for (int j = 0; j < h; ++j)
            std::memcpy(g_vram + (by + j) * kVramW + bx, src + (size_t)j * w, sizeof(uint16_t) * w);
        gpu_vram_dirty_mark_rect(bx, by, w, h);
        return;
    }
    for (int j = 0; j < h; ++j) {
        const int vy = (y + j) & 511;
        for (int i = 0; i < w; ++i) {
            const int vx = (x + i) & 1023;
            const uint16_t p = src[(size_t)j * w + i];
            g_vram[vy * kVramW + vx] = p;
            if (hr_present()) hr_block(vx, vy, p);
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl((unsigned)vy);
    }
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    if (!dst || !g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == kVramW && h == kVramH) {
        std::memcpy(dst, g_vram, sizeof(uint16_t) * kVramW * kVramH);
        return;
    }
    const int bx = x & 1023, by = y & 511;
    if (bx + w <= kVramW && by + h <= kVramH) {
        for (int j = 0; j < h; ++j)
            std::memcpy(dst + (size_t)j * w, g_vram + (by + j) * kVramW + bx, sizeof(uint16_t) * w);
        return;
    }
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            dst[(size_t)j * w + i] = g_vram[((y + j) & 511) * kVramW + ((x + i) & 1023)];
}

int sw_render_display(uint32_t* out, int stride, int x, int y, int w, int h) {
    if (!out || !g_vram || w <= 0 || h <= 0 || (int64_t)w * h > INT32_MAX) return 0;
    convert_rows(g_vram, kVramW, kVramH, out, stride, x & 1023, y & 511, w, h);
    return w * h;
}

int sw_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h) {
    if (!hr_present()) return sw_render_display(out, stride, x, y, w, h);
    const int64_t s = g_scale;
    const int64_t sw = w * s, sh = h * s;
    if (!out || sw <= 0 || sh <= 0 || sw * sh > INT32_MAX) return 0;
    // Start position reduced modulo the surface first so scaling cannot overflow.
    const int sx = (int)(((x * s) % g_hr_w + g_hr_w) % g_hr_w);
    const int sy = (int)(((y * s) % g_hr_h + g_hr_h) % g_hr_h);
    convert_rows(g_hr, g_hr_w, g_hr_h, out, stride, sx, sy, (int)sw, (int)sh);
    return (int)(sw * sh);
}

}  // extern "C"
