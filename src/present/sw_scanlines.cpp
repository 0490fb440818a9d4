/*
 * Stretches a picture vertically on the CPU, scaling each output row by a fixed-point weight; bad
 * input or a failed allocation returns 0 before any pixel is written.
 */
#include "present/sw_scanlines.h"

#include <algorithm>
#include <cmath>

int sw_scanline_rows_per_line(int lines, int out_rows) {
    if (lines <= 0 || out_rows <= 0) return 2;
    // Adding half of lines rounds to nearest: 240 lines on 1080 rows give 1200 / 240 = 5.
    return std::clamp((out_rows + lines / 2) / lines, 2, 6);
}

int sw_scanlines_build(const uint32_t* src, int width, int height, int lines, int rows, float strength,
                       std::vector<uint32_t>* out) {
    // The limit of 6 rows matches the size of weight below.
    if (!src || !out || width <= 0 || height <= 0 || lines <= 0 || rows < 2 || rows > 6 || height % lines != 0)
        return 0;
    if (static_cast<int64_t>(lines) * rows > 8192) return 0;
    // The negated test also turns NaN into 0.
    const float s = !(strength >= 0.0f) ? 0.0f : std::min(strength, 1.0f);
    const int per_line = height / lines, out_h = lines * rows;
    try {
        out->resize(static_cast<size_t>(width) * static_cast<size_t>(out_h));
    } catch (...) {
        return 0;
    }
    uint32_t weight[6];
    for (int j = 0; j < rows; ++j) {
        const double beam = std::sin(3.14159265358979 * j / rows);
        // 256 leaves a channel unchanged; strength 1 with two rows gives 0 and 256.
        weight[j] = static_cast<uint32_t>(std::lround(256.0 * (1.0 - s * (1.0 - beam))));
    }
    uint32_t* dst = out->data();
    for (int line = 0; line < lines; ++line)
        for (int j = 0; j < rows; ++j) {
            // The source row under this output row (a picture composed above one row per line
            // keeps its own detail).
            const uint32_t* row = src + static_cast<size_t>(line * per_line + j * per_line / rows) * width;
            const uint32_t w = weight[j];
            for (int x = 0; x < width; ++x) {
                const uint32_t p = row[x];
                // Two channels share one multiply: w is at most 256, so the lower product fits 16
                // bits and cannot carry into the upper.
                const uint32_t rb = (((p & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
                const uint32_t g = (((p & 0x0000FF00u) * w) >> 8) & 0x0000FF00u;
                *dst++ = (p & 0xFF000000u) | rb | g;
            }
        }
    return out_h;
}
