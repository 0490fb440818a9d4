// Pixel drawing shared by the save-state menu image and the rewind panel: ARGB buffers,
// row-major, every write clipped to the buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OverlayCanvas {
    uint32_t* px;
    int w, h;
    void put(int x, int y, uint32_t c) const {
        if (x >= 0 && y >= 0 && x < w && y < h) px[y * w + x] = c;
    }
    void fill(int x0, int y0, int x1, int y1, uint32_t c) const;  // inclusive corners
    void frame(int x0, int y0, int x1, int y1, int thickness, uint32_t c) const;
    // Text in FONT8 at (x, y); `scale` 1 or 2. Answers the x after the last character.
    int text(int x, int y, const char* s, uint32_t c, int scale = 1) const;
    // A ring around (cx, cy): radius² 64 painted, radius² 25 repainted with `hole`.
    void ring(int cx, int cy, uint32_t c, uint32_t hole) const;
    // The plus of a directional pad whose glyph box starts at x (rows top..top+14).
    void dpad(int x, int top, uint32_t c) const;
};

// `text` broken into at most `max_lines` lines of at most `width` characters, at spaces. Text
// that needs more lines ends its last line with "..." after a whole word, so what is shown never
// stops inside a word. A word longer than a line is cut at the line's end.
std::vector<std::string> overlay_wrap_words(const char* text, int width, int max_lines);
