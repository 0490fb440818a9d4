// What drawing costs in guest time (see gpu_draw_cost.h for the model).
#include "gpu/gpu_draw_cost.h"

#include <algorithm>
#include <cstdlib>

#include "gpu/gpu.h"
#include "machine/psx_cycles.h"

namespace {

// Estimates the GPU clocks a drawing command takes, converts them to CPU cycles and charges them
// to guest time. gpu_draw_cost_command prices one complete command from its words,
// gpu_draw_cost_line prices one polyline segment, and gpu_draw_cost_charge books the result. The
// estimates read the current drawing area, offset and mask check, so a command must be priced
// while its own environment is in force. Charging also runs the host work poll at intervals of
// drawing time.
uint64_t s_total = 0;
uint64_t s_since_poll = 0;
gpu_work_poll_fn s_poll = nullptr;

// Cycles of drawing between two host work polls: well under a guest frame's worth.
constexpr uint64_t kPollEvery = 1u << 18;

// Moves bit 10 up to the sign bit and back, which extends the sign: 0x7FF becomes -1 and 0x400
// becomes -1024.
int32_t sx11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

void vertex(uint32_t word, int32_t* x, int32_t* y) {
    *x = sx11(word & 0x7FFu) + draw_offset_x;
    *y = sx11((word >> 16) & 0x7FFu) + draw_offset_y;
}

// Pixels of the box [x0, x1) x [y0, y1) inside the drawing area.
uint64_t clipped_area(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The drawing area's right and bottom edges are inclusive, hence the + 1 to match the box's
    // exclusive ends.
    const int32_t l = std::max(x0, draw_area_left), r = std::min(x1, draw_area_right + 1);
    const int32_t t = std::max(y0, draw_area_top), b = std::min(y1, draw_area_bottom + 1);
    if (r <= l || b <= t) return 0;
    return (uint64_t)(r - l) * (uint64_t)(b - t);
}

// GPU clocks to CPU cycles (the GPU runs about 11/7 times faster than the CPU).
uint32_t to_cpu(uint64_t gpu_clocks) {
    const uint64_t c = gpu_clocks * 7u / 11u;
    // Saturates instead of wrapping, so a huge cost cannot turn into a tiny one.
    return c > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)c;
}

// A pixel that reads its destination first takes one more clock.
uint64_t per_pixel(bool textured, bool semi) {
    return (textured ? 2u : 1u) + ((semi || check_mask_bit) ? 1u : 0u);
}

uint64_t polygon_clocks(const uint32_t* w) {
    const uint32_t op = w[0] >> 24;
    const int n = (op & 8u) ? 4 : 3;
    const bool textured = op & 4u, shaded = op & 0x10u, semi = op & 2u;
    // Words from one vertex to the next. The first colour shares the command word, so the first
    // vertex is at w[1]; a shaded, textured quad has stride 3 and its vertices at 1, 4, 7 and 10.
    const int stride = 1 + (textured ? 1 : 0) + (shaded ? 1 : 0);
    int32_t xmin, ymin;
    vertex(w[1], &xmin, &ymin);
    int32_t xmax = xmin, ymax = ymin;
    for (int i = 1; i < n; ++i) {
        int32_t x, y;
        vertex(w[1 + i * stride], &x, &y);
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    }
    // The GPU refuses primitives wider or taller than it can draw: they cost nothing here.
    if (xmax - xmin > 1023 || ymax - ymin > 511) return 0;
    uint64_t area = clipped_area(xmin, ymin, xmax, ymax);
    // A triangle covers half its bounding box. Halving after clipping makes this an estimate when
    // the drawing area cuts the shape.
    if (n == 3) area /= 2;
    return area * per_pixel(textured, semi);
}

uint64_t rect_clocks(const uint32_t* w) {
    const uint32_t op = w[0] >> 24;
    const bool textured = op & 4u, semi = op & 2u;
    int32_t x, y, rw, rh;
    vertex(w[1], &x, &y);
    switch ((op >> 3) & 3u) {
        case 0: {
            // The size word comes after the texture coordinate word when there is one.
            const uint32_t s = w[textured ? 3 : 2];
            rw = (int32_t)(s & 0x3FFu);
            rh = (int32_t)((s >> 16) & 0x1FFu);
            break;
        }
        case 1: rw = rh = 1; break;
        case 2: rw = rh = 8; break;
        default: rw = rh = 16; break;
    }
    return clipped_area(x, y, x + rw, y + rh) * per_pixel(textured, semi);
}

uint64_t line_clocks(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool semi) {
    // One pixel for each step along the longer axis, plus the start: (0,0) to (10,3) costs 11. The
    // drawing area is not applied.
    const uint64_t n = (uint64_t)std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1u;
    return n * per_pixel(false, semi);
}

}  // namespace

extern "C" {

uint32_t gpu_draw_cost_command(const uint32_t* w) {
    const uint32_t op = w[0] >> 24;
    if (op == 0x02) {
        // Fill width is rounded up to 16 pixels, so 20 becomes 32; a width of 0 stays 0 and costs
        // nothing.
        const uint64_t cw = ((w[2] & 0x3FFu) + 15u) & ~15u, ch = (w[2] >> 16) & 0x1FFu;
        return to_cpu(cw * ch);
    }
    if (op >= 0x20 && op <= 0x3F) return to_cpu(polygon_clocks(w));
    if (op >= 0x40 && op <= 0x47) {
        int32_t x0, y0, x1, y1;
        vertex(w[1], &x0, &y0);
        vertex(w[2], &x1, &y1);
        return to_cpu(line_clocks(x0, y0, x1, y1, op & 2u));
    }
    if (op >= 0x50 && op <= 0x57) {
        int32_t x0, y0, x1, y1;
        vertex(w[1], &x0, &y0);
        // A shaded line carries its second colour in w[2], which moves the end vertex to w[3].
        vertex(w[3], &x1, &y1);
        return to_cpu(line_clocks(x0, y0, x1, y1, op & 2u));
    }
    if (op >= 0x60 && op <= 0x7F) return to_cpu(rect_clocks(w));
    if (op >= 0x80 && op <= 0x9F) {
        // A size field of 0 means the full extent in a VRAM copy, unlike in the fill above.
        const uint64_t cw = (w[3] & 0x3FFu) ? (w[3] & 0x3FFu) : 1024u;
        const uint64_t ch = ((w[3] >> 16) & 0x1FFu) ? ((w[3] >> 16) & 0x1FFu) : 512u;
        return to_cpu(cw * ch * 2u);
    }
    return 0;
}

uint32_t gpu_draw_cost_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return to_cpu(line_clocks(x0, y0, x1, y1, polyline_semi_trans != 0));
}

void gpu_draw_cost_charge(uint32_t n) {
    // Drawing inside a render pass costs the guest no time, and does not advance the poll either.
    if (n == 0 || g_psx_render_pass_active) return;
    s_total += n;
    psx_charge_deferred(n);
    s_since_poll += n;
    if (s_since_poll >= kPollEvery) {
        // Cleared before the callback, so any drawing charged from inside it starts a new interval
        // instead of polling again at once.
        s_since_poll = 0;
        if (s_poll) s_poll();
    }
}

uint64_t gpu_draw_cost_total(void) { return s_total; }

void gpu_set_work_poll(gpu_work_poll_fn fn) { s_poll = fn; }

}  // extern "C"
