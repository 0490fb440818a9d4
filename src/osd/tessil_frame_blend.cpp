// Per-byte average rounding down, on whole words: (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7F). The
// loops are branch-free per pixel so the compiler can work on several pixels at a time.
#include "osd/tessil_frame_blend.h"

#include <cstdlib>
#include <cstring>

#include "osd/tessil_pixel_ops.h"

namespace {

using namespace cvx::osd::px;

// The history receives the unmixed input, so each shown frame is the average of two successive
// inputs and no longer trail builds up. A byte of 100 followed by 200 shows 150 and leaves 200 in
// the history. The input is loaded before the row is overwritten.
CVX_PIXEL_LOOP void blend_row_advance(uint32_t* __restrict row, uint32_t* __restrict hist, size_t w) {
    size_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const V8 in = loadv<V8>(row + x);
        storev(row + x, average<V8>(in, loadv<V8>(hist + x)));
        storev(hist + x, in);
    }
    for (; x < w; ++x) {
        const uint32_t in = row[x];
        row[x] = average<uint32_t>(in, hist[x]);
        hist[x] = in;
    }
}

// Leaves the history as it is, so several frames can be averaged with the same earlier one.
CVX_PIXEL_LOOP void blend_row_holding(uint32_t* __restrict row, const uint32_t* __restrict hist, size_t w) {
    size_t x = 0;
    for (; x + 8 <= w; x += 8) storev(row + x, average<V8>(loadv<V8>(row + x), loadv<V8>(hist + x)));
    for (; x < w; ++x) row[x] = average<uint32_t>(row[x], hist[x]);
}

bool frame_ok(const void* state, const uint32_t* pixels, int width, int height, int stride_bytes) {
    if (!state || !pixels || width <= 0 || height <= 0) return false;
    // Rows are addressed in whole pixels: a stride between pixels cannot be honoured.
    return static_cast<int64_t>(stride_bytes) >= 4 * static_cast<int64_t>(width) && stride_bytes % 4 == 0;
}

// Only ever enlarges the buffer. On failure the old buffer and capacity stay as they were, and the
// caller leaves the recorded size alone.
bool grow(TessilFrameBlend* s, size_t pixels) {
    if (pixels <= s->capacity) return true;
    auto* h = static_cast<uint32_t*>(std::realloc(s->history, pixels * sizeof(uint32_t)));
    if (!h) return false;
    s->history = h;
    s->capacity = pixels;
    return true;
}

inline uint32_t* row_of(uint32_t* pixels, int stride_bytes, int y) {
    return pixels + static_cast<size_t>(y) * (static_cast<size_t>(stride_bytes) / 4);
}

}  // namespace

extern "C" {

TessilFrameBlend* tessil_frame_blend_create(void) {
    return static_cast<TessilFrameBlend*>(std::calloc(1, sizeof(TessilFrameBlend)));
}

void tessil_frame_blend_destroy(TessilFrameBlend* state) {
    if (!state) return;
    std::free(state->history);
    std::free(state);
}

void tessil_frame_blend_reset(TessilFrameBlend* state) {
    // Only the flag is dropped; the buffer stays for the next frame, which apply stores without
    // blending.
    if (state) state->valid = 0;
}

// Returns 1 when the pixels were blended. The first frame, or the first at a new size, is only
// stored and returns 0 unchanged, as does a refused one.
int tessil_frame_blend_apply(TessilFrameBlend* state, uint32_t* pixels, int width, int height, int stride_bytes) {
    if (!frame_ok(state, pixels, width, height, stride_bytes)) return 0;
    const size_t w = static_cast<size_t>(width);
    if (state->history && state->valid && state->width == width && state->height == height) {
        for (int y = 0; y < height; ++y)
            blend_row_advance(row_of(pixels, stride_bytes, y), state->history + static_cast<size_t>(y) * w, w);
        return 1;
    }
    // Written as a division so the check for a byte count beyond size_t cannot itself overflow.
    if (w > SIZE_MAX / sizeof(uint32_t) / static_cast<size_t>(height)) return 0;
    if (!grow(state, w * static_cast<size_t>(height))) return 0;
    state->width = width;
    state->height = height;
    for (int y = 0; y < height; ++y)
        std::memcpy(state->history + static_cast<size_t>(y) * w, row_of(pixels, stride_bytes, y), w * sizeof(uint32_t));
    state->valid = 1;
    return 0;
}

// Blends with the stored frame without replacing it, and never stores the input. With no valid
// frame of this size the pixels stay as they are and the result is 0.
int tessil_frame_blend_apply_holding(TessilFrameBlend* state, uint32_t* pixels, int width, int height,
                                     int stride_bytes) {
    if (!frame_ok(state, pixels, width, height, stride_bytes)) return 0;
    const size_t w = static_cast<size_t>(width);
    if (state->history && state->width == width && state->height == height) {
        if (!state->valid) return 0;
        for (int y = 0; y < height; ++y)
            blend_row_holding(row_of(pixels, stride_bytes, y), state->history + static_cast<size_t>(y) * w, w);
        return 1;
    }
    if (w > SIZE_MAX / sizeof(uint32_t) / static_cast<size_t>(height)) return 0;
    if (!grow(state, w * static_cast<size_t>(height))) return 0;
    state->width = width;
    state->height = height;
    // The buffer now has room for the new size but holds no frame of it, so the next
    // tessil_frame_blend_apply must fill it before any blending.
    state->valid = 0;
    return 0;
}

}  // extern "C"
