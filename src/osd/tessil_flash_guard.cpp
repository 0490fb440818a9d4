// The averages use a sparse sample (every second row, every fourth pixel), so a frame that
// passes costs little more than its copy into the history; only a limited frame is mixed pixel
// by pixel, in integers.
#include "osd/tessil_flash_guard.h"

#include <cstdlib>
#include <cstring>

#include "osd/tessil_pixel_ops.h"

namespace {

namespace px = cvx::osd::px;

// Counted in frames given to apply, so how long it lasts depends on the frame rate.
constexpr int32_t kFlashWindow = 44;

inline const uint32_t* row_of(const uint32_t* pixels, int stride_bytes, int y) {
    // The stride is in bytes but the pointer steps in pixels, hence the division by 4; apply has
    // already refused strides that are not a multiple of 4.
    return pixels + static_cast<size_t>(y) * (static_cast<size_t>(stride_bytes) / 4);
}

void averages(const uint32_t* pixels, int width, int height, int stride_bytes, int32_t out[3]) {
    uint64_t sum[3] = {0, 0, 0};
    uint64_t samples = 0;
    // Rounds up to match the loop: a width of 10 samples x = 0, 4 and 8, and (10 + 3) / 4 is 3.
    const uint64_t per_row = (static_cast<uint64_t>(width) + 3) / 4;
    for (int y = 0; y < height; y += 2) {
        const uint32_t* row = row_of(pixels, stride_bytes, y);
        for (int x = 0; x < width; x += 4) {
            const uint32_t p = row[x];
            sum[0] += p & 0xFF;
            sum[1] += (p >> 8) & 0xFF;
            sum[2] += (p >> 16) & 0xFF;
        }
        samples += per_row;
    }
    if (samples == 0) samples = 1;
    for (int c = 0; c < 3; ++c) out[c] = static_cast<int32_t>(sum[c] / samples);
}

void count_down(TessilFlashGuard* g) {
    if (g->window > 0) --g->window;
}

// The history is packed without padding, so its rows are width pixels apart whatever the stride of
// the input.
void copy_in(TessilFlashGuard* g, const uint32_t* pixels, int stride_bytes) {
    const size_t w = static_cast<size_t>(g->width);
    for (int y = 0; y < g->height; ++y)
        std::memcpy(g->history + static_cast<size_t>(y) * w, row_of(pixels, stride_bytes, y), w * sizeof(uint32_t));
}

// Mixes the input row towards the last shown row by f / 256 and stores the result in both.
CVX_PIXEL_LOOP void mix_row(uint32_t* __restrict row, uint32_t* __restrict hist, size_t w, uint32_t f) {
    size_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const px::V8 out = px::mix_towards<px::V8>(px::loadv<px::V8>(hist + x), px::loadv<px::V8>(row + x), f);
        px::storev(row + x, out);
        px::storev(hist + x, out);
    }
    // The last 0 to 7 pixels: a width of 13 takes one block of eight and then five single pixels.
    for (; x < w; ++x) {
        const uint32_t out = px::mix_towards<uint32_t>(hist[x], row[x], f);
        row[x] = out;
        hist[x] = out;
    }
}

int absdiff(int32_t a, int32_t b) { return a > b ? a - b : b - a; }

}  // namespace

extern "C" {

TessilFlashGuard* tessil_flash_guard_create(void) {
    // Zeroed memory is the right starting state: no history, no capacity and valid 0, so only the
    // limit has to be set.
    auto* g = static_cast<TessilFlashGuard*>(std::calloc(1, sizeof(TessilFlashGuard)));
    if (g) g->limit = 12;
    return g;
}

void tessil_flash_guard_destroy(TessilFlashGuard* guard) {
    if (!guard) return;
    std::free(guard->history);
    std::free(guard);
}

void tessil_flash_guard_set_limit(TessilFlashGuard* guard, int limit) {
    if (guard) guard->limit = limit < 0 ? 0 : (limit > 255 ? 255 : limit);
}

int tessil_flash_guard_get_limit(const TessilFlashGuard* guard) { return guard ? guard->limit : 0; }

// The buffer and its size are kept. With valid at 0 the next frame passes unmixed and becomes the
// new reference.
void tessil_flash_guard_reset(TessilFlashGuard* guard) {
    if (!guard) return;
    guard->valid = 0;
    guard->run = 0;
    guard->direction = 0;
    guard->window = 0;
}

int tessil_flash_guard_apply(TessilFlashGuard* g, uint32_t* pixels, int width, int height, int stride_bytes) {
    if (!g || !pixels || width <= 0 || height <= 0 || g->limit <= 0) return 0;
    if (static_cast<int64_t>(stride_bytes) < 4 * static_cast<int64_t>(width) || stride_bytes % 4 != 0) return 0;
    if (!g->history || g->width != width || g->height != height) {
        const size_t w = static_cast<size_t>(width);
        // Divides instead of multiplying, so the test itself cannot overflow while it makes sure
        // that the byte count fits in size_t.
        if (w > SIZE_MAX / sizeof(uint32_t) / static_cast<size_t>(height)) return 0;
        const size_t need = w * static_cast<size_t>(height);
        if (need > g->capacity) {
            auto* h = static_cast<uint32_t*>(std::realloc(g->history, need * sizeof(uint32_t)));
            // A failed realloc leaves the old buffer in place, and width, height and capacity
            // still describe it, so the guard stays usable.
            if (!h) return 0;
            g->history = h;
            g->capacity = need;
        }
        g->width = width;
        g->height = height;
        tessil_flash_guard_reset(g);
    }
    ++g->frames;
    int32_t a[3];
    averages(pixels, width, height, stride_bytes, a);

    // Nothing to compare with yet: the frame is shown as it is and seeds both averages and the
    // history.
    if (!g->valid) {
        count_down(g);
        std::memcpy(g->input_average, a, sizeof a);
        std::memcpy(g->shown_average, a, sizeof a);
        copy_in(g, pixels, stride_bytes);
        g->valid = 1;
        g->run = 0;
        return 0;
    }

    int32_t d[3];
    int32_t sum = 0, size = 0;
    for (int c = 0; c < 3; ++c) {
        // The step is measured from the previous input, not from the shown frame, so mixing cannot
        // hide a flash from the detector. For steps of 30, -10 and 5 the sum 25 gives the
        // direction and 30 the size.
        d[c] = a[c] - g->input_average[c];
        sum += d[c];
        const int32_t m = d[c] < 0 ? -d[c] : d[c];
        if (m > size) size = m;
    }
    if (static_cast<uint32_t>(size) > g->max_delta) g->max_delta = static_cast<uint32_t>(size);
    // Channels that cancel out, such as +20, -20 and 0, have no direction, so the last one is
    // kept.
    if (sum == 0) {
        count_down(g);
    } else {
        const int32_t sign = sum > 0 ? 1 : -1;
        if (size < g->limit) {
            count_down(g);
        } else {
            // A large step against the last large one is a flash. It counts as an event only when
            // the window is closed, but each reversal fills the window again. Before the first
            // large step direction is 0, which matches neither sign.
            if (g->direction == -sign) {
                if (g->window == 0) ++g->flash_events;
                g->window = kFlashWindow;
            } else {
                count_down(g);
            }
            g->direction = sign;
        }
    }
    std::memcpy(g->input_average, a, sizeof a);

    int32_t t = 0;
    for (int c = 0; c < 3; ++c) t = absdiff(a[c], g->shown_average[c]) > t ? absdiff(a[c], g->shown_average[c]) : t;

    // A lone step is softened for two frames and the third passes whole, so a scene cut soon
    // arrives. While the window is open the limiting goes on without that bound.
    if (t > g->limit && (g->run < 2 || g->window > 0)) {
        // The share of the step, in 256ths, that keeps it within the limit: with limit 12 and a
        // step of 100, f is 3072 / 100 = 30, and 30/256 of 100 is a little under 12.
        int32_t f = g->limit * 256 / t;
        f = f < 1 ? 1 : (f > 255 ? 255 : f);
        const size_t w = static_cast<size_t>(width);
        for (int y = 0; y < height; ++y)
            mix_row(pixels + static_cast<size_t>(y) * (static_cast<size_t>(stride_bytes) / 4),
                    g->history + static_cast<size_t>(y) * w, w, static_cast<uint32_t>(f));
        // Measured again from the mixed pixels, so the next frame is compared with what was really
        // shown.
        averages(pixels, width, height, stride_bytes, g->shown_average);
        ++g->run;
        ++g->limited_frames;
        return 1;
    }
    // Ends the series, so a later lone step again gets its two softened frames.
    g->run = 0;
    copy_in(g, pixels, stride_bytes);
    std::memcpy(g->shown_average, a, sizeof a);
    return 0;
}

void tessil_flash_guard_get_stats(const TessilFlashGuard* guard, TessilFlashGuardStats* stats) {
    if (!stats) return;
    // Cleared before the guard is tested, so a null guard gives all zeros and not stale values.
    std::memset(stats, 0, sizeof *stats);
    if (!guard) return;
    stats->frames = guard->frames;
    stats->limited_frames = guard->limited_frames;
    stats->flash_events = guard->flash_events;
    stats->max_delta = guard->max_delta;
    stats->window_open = guard->window > 0 ? 1 : 0;
}

}  // extern "C"
