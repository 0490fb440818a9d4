/* Shared fixture of the GPU core tests: a recording backend that stands in for a renderer, so
 * a test sees exactly which operations the GPU sent and with which arguments. */
#ifndef CVX_TESTS_GPU_GPU_FIXTURE_H
#define CVX_TESTS_GPU_GPU_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"

// Stands in for a renderer by logging backend calls, so tests can compare what the GPU core sent.
// The functions in rec match the slots of GpuRenderBackend, and those that log append an operation
// name and its arguments to one process-wide list. GpuTest installs the table before gpu_init,
// opens the drawing area and empties the list last, so a test sees just its own calls. Tests then
// send words with gp0 and read the list back through calls_named or draw_ops.
struct RecordedCall {
    std::string op;
    // Wide and signed, so negative coordinates and 32-bit colours both keep their value; compare
    // against a vector of long long.
    std::vector<long long> args;
};

namespace rec {

// A static inside an inline function gives one list to the whole program, however many test files
// include this header.
inline std::vector<RecordedCall>& calls() {
    static std::vector<RecordedCall> c;
    return c;
}
// Left, top, right, bottom, both ends inclusive. The values outlive a test; SetUp sends a new
// drawing area each time.
inline int& area(int i) {
    static int a[4] = {0, 0, 1023, 511};
    return a[i];
}
// The name is what tests search by, and draw_ops also relies on the "draw_" prefix, so renaming an
// operation here silently changes what it finds.
inline void add(const char* op, std::vector<long long> args) { calls().push_back({op, std::move(args)}); }

inline void init(uint16_t*) { add("init", {}); }
inline void set_scale(int s) { add("set_scale", {s}); }
// Stays 1 even after set_scale, which is logged but not applied.
inline int scale() { return 1; }
inline void set_texture_filter(int m) { add("set_texture_filter", {m}); }
inline int texture_filter() { return 0; }
inline void set_semi(int e, int m) { add("set_semi_transparency", {e, m}); }
inline void set_mask(int s, int c) { add("set_mask_bits", {s, c}); }
inline void set_tw(uint32_t w) { add("set_texture_window", {w}); }
inline void set_mod(int r, int g, int b, int raw) { add("set_color_modulation", {r, g, b, raw}); }
// Keeps the on/off flag alone; the coordinates passed with it are dropped, so a test cannot check
// them.
inline void set_precise(int on, int, int, int, int, int, int) { add("set_precise_triangle", {on}); }
inline void set_persp(int on, float, float, float) { add("set_perspective_triangle", {on}); }
inline void set_dither(int on) { add("set_dither", {on}); }
inline void fill(int x, int y, int w, int h, uint16_t c) { add("fill_rect", {x, y, w, h, c}); }
inline void copy(int sx, int sy, int dx, int dy, int w, int h) { add("copy_rect", {sx, sy, dx, dy, w, h}); }
inline void flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    add("draw_flat_triangle", {x0, y0, x1, y1, x2, y2, c});
}
inline void gouraud(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    add("draw_gouraud_triangle", {x0, y0, c0, x1, y1, c1, x2, y2, c2});
}
inline void tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                    uint16_t cx, uint16_t cy, uint16_t tp) {
    add("draw_textured_triangle", {x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp});
}
inline void stex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1, int x2,
                     int y2, int u2, int v2, uint32_t c2, uint16_t cx, uint16_t cy, uint16_t tp, int raw) {
    add("draw_shaded_textured_triangle", {x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw});
}
inline void flat_rect(int x, int y, int w, int h, uint16_t c) { add("draw_flat_rect", {x, y, w, h, c}); }
inline void tex_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
    add("draw_textured_rect", {x, y, w, h, u, v, cx, cy, tp});
}
inline void tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx, uint16_t cy,
                            uint16_t tp) {
    add("draw_textured_rect_scaled", {x, y, w, h, u0, v0, u1, v1, cx, cy, tp});
}
inline void line(int x0, int y0, int x1, int y1, uint16_t c) { add("draw_line", {x0, y0, x1, y1, c}); }
inline void sline(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    add("draw_shaded_line", {x0, y0, c0, x1, y1, c1});
}
// Produces no picture and leaves the buffer untouched. It fills two neighbouring slots of the
// table.
inline int render(uint32_t*, int, int, int, int, int) { return 0; }
// Coordinates wrap as in a 1024 x 512 VRAM: (1025, 513) lands on (1, 1). It writes straight to the
// global vram and leaves no entry in the list.
inline void vwrite(int x, int y, uint16_t p) { vram[(y & 511) * 1024 + (x & 1023)] = p; }
inline uint16_t vread(int x, int y) { return vram[(y & 511) * 1024 + (x & 1023)]; }
inline void tin(int x, int y, int w, int h, const uint16_t* p) {
    std::vector<long long> a = {x, y, w, h};
    // Eight pixels at most are logged, so a full 1024 x 512 upload does not copy half a million
    // values; a test can compare the position, the size and the first pixels.
    for (int i = 0; i < w * h && i < 8; ++i) a.push_back(p[i]);
    add("vram_transfer_in", a);
}
inline void tout(int, int, int, int, uint16_t*) {}
// Stored as well as logged, because get_area must hand back what was last set.
inline void set_area(int l, int t, int r, int b) {
    area(0) = l;
    area(1) = t;
    area(2) = r;
    area(3) = b;
    add("set_draw_area", {l, t, r, b});
}
inline void get_area(int* l, int* t, int* r, int* b) {
    *l = area(0);
    *t = area(1);
    *r = area(2);
    *b = area(3);
}
inline void set_offset(int x, int y) { add("set_draw_offset", {x, y}); }
inline void upload_open(int open) { add("vram_upload_open", {open}); }
inline void mode_changed() { add("display_mode_changed", {}); }

inline const GpuRenderBackend& table() {
    // Filled by position, so the order must follow the fields of GpuRenderBackend exactly; a slot
    // in the wrong place with the same signature would still compile. The table is static because
    // SetUp hands out its address.
    static const GpuRenderBackend t = {
        "recording", init, set_scale, scale, set_texture_filter, texture_filter, set_semi, set_mask, set_tw,
        set_mod, set_precise, set_persp, set_dither, fill, copy, flat_tri, gouraud, tex_tri, stex_tri, flat_rect,
        tex_rect, tex_rect_scaled, line, sline, render, render, vwrite, vread, tin, tout, set_area, get_area,
        set_offset, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        upload_open, nullptr, mode_changed};
    return t;
}

}  // namespace rec

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        gr_set_backend_table(&rec::table(), 0);
        // Counters and histories live for the whole process; start each test from zero.
        gp0_write_count = gp0_draw_count = gp0_fill_count = gp0_copy_count = gp0_env_count = gp0_nop_count = 0;
        for (uint32_t& c : gp0_opcode_count) c = 0;
        a0_history_count = 0;
        a0_capture_slot = -1;
        c0_history_count_fwd = 0;
        c0_capture_slot_fwd = -1;
        ws_census_seq = 0;
        // The frame's draw-offset statistics are cleared only at a vblank, which these tests never reach.
        g_doff_min_this = 0x7FFFFFFF;
        // Minimum and maximum start at opposite extremes, so the first offset seen replaces both.
        g_doff_max_this = -0x7FFFFFFF;
        g_doff_cnt_this = 0;
        // Runs after the table is installed, so whatever it sends to a backend reaches the
        // recorder.
        gpu_init();
        // Wide-open drawing area so primitives are not culled unless a test narrows it.
        gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u});
        // Drops the calls made by the setup itself. The counters are not cleared again, so
        // gp0_env_count already holds the two drawing-area commands when a test begins.
        rec::calls().clear();
    }
    void TearDown() override { gr_set_backend_table(nullptr, 0); }

    // Words go in one by one and the intake keeps its state between calls, so a packet may be
    // split over several calls. Static, so that lambdas in tests can use it.
    static void gp0(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    // Returns copies in the order of the calls; they stay valid after the list is cleared.
    static std::vector<RecordedCall> calls_named(const std::string& op) {
        std::vector<RecordedCall> out;
        for (const auto& c : rec::calls())
            if (c.op == op) out.push_back(c);
        return out;
    }
    // Names in drawing order. rfind with position 0 is a prefix test, so "set_draw_area" is left
    // out, and so are uploads.
    static std::vector<std::string> draw_ops() {
        std::vector<std::string> out;
        for (const auto& c : rec::calls())
            if (c.op.rfind("draw_", 0) == 0 || c.op == "fill_rect" || c.op == "copy_rect") out.push_back(c.op);
        return out;
    }
};

#endif
