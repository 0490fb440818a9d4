#include "state/overlay_draw.h"

#include "state/font8.h"

void OverlayCanvas::fill(int x0, int y0, int x1, int y1, uint32_t c) const {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) put(x, y, c);
}

void OverlayCanvas::frame(int x0, int y0, int x1, int y1, int t, uint32_t c) const {
    fill(x0, y0, x1, y0 + t - 1, c);
    fill(x0, y1 - t + 1, x1, y1, c);
    fill(x0, y0, x0 + t - 1, y1, c);
    fill(x1 - t + 1, y0, x1, y1, c);
}

int OverlayCanvas::text(int x, int y, const char* s, uint32_t c, int scale) const {
    for (; *s; ++s, x += 8 * scale) {
        const uint8_t* g = font8_glyph(*s);
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k)
                if (g[r] >> k & 1u)
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) put(x + k * scale + dx, y + r * scale + dy, c);
    }
    return x;
}

void OverlayCanvas::ring(int cx, int cy, uint32_t c, uint32_t hole) const {
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx)
            if (dx * dx + dy * dy <= 64) put(cx + dx, cy + dy, c);
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx)
            if (dx * dx + dy * dy <= 25) put(cx + dx, cy + dy, hole);
}

void OverlayCanvas::dpad(int x, int top, uint32_t c) const {
    fill(x + 7, top, x + 11, top + 14, c);
    fill(x + 2, top + 5, x + 16, top + 9, c);
}
