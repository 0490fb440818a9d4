// Software rasteriser throughput: one frame's worth of typical primitives (2,000 textured
// 16 x 16 triangles and 200 flat rectangles spread over a 320 x 240 picture), reported as
// primitives per second and as the share of a 60 Hz frame the drawing takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gpu/sw/sw_internal.h"
#include "gpu/sw/sw_renderer.h"

namespace {

constexpr int kTriangles = 2000;
constexpr int kRects = 200;

struct Scene {
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    Scene(int scale) {
        sw_renderer_set_scale(scale);
        sw_renderer_init(vram.data());
        // A 4-bit texture page at (640, 0) with a 16-colour CLUT at (0, 480).
        uint32_t seed = 12345;
        for (int y = 0; y < 256; ++y)
            for (int x = 640; x < 704; ++x) {
                seed = seed * 1103515245u + 12345u;
                vram[(size_t)y * 1024 + x] = (uint16_t)(seed >> 16);
            }
        for (int i = 0; i < 16; ++i) vram[480 * 1024 + i] = (uint16_t)(i ? (0x0421 * i) | (i & 1) << 15 : 0);
        sw_set_draw_area(0, 0, 319, 239);
        sw_set_color_modulation(128, 128, 128, 0);  // neutral: the raw texel path
    }
    ~Scene() {
        sw_renderer_set_scale(1);
        sw_renderer_init(nullptr);
    }
};

void draw_frame(bool gouraud, int triangles = kTriangles) {
    const uint16_t texpage = 10;  // page x 10 (column 640), 4-bit
    for (int i = 0; i < triangles; ++i) {
        const int x = (i * 37) % 304, y = (i * 53) % 224;
        const int u = (i * 16) & 255, v = (i * 48) & 255;
        if (gouraud) {
            sw_draw_shaded_textured_triangle(x, y, u, v, 0x808080, x + 16, y, u + 15, v, 0x404080, x, y + 16, u,
                                             v + 15, 0x8040FF, 0, 480, texpage, 0);
        } else if (i & 1) {
            sw_draw_textured_triangle(x + 16, y, u + 15, v, x, y + 16, u, v + 15, x + 16, y + 16, u + 15, v + 15, 0,
                                      480, texpage);
        } else {
            sw_draw_textured_triangle(x, y, u, v, x + 16, y, u + 15, v, x, y + 16, u, v + 15, 0, 480, texpage);
        }
    }
    for (int i = 0; i < kRects; ++i) {
        const int x = (i * 71) % 288, y = (i * 29) % 208;
        sw_draw_flat_rect(x, y, 32, 32, (uint16_t)(i * 0x0123 & 0x7FFF));
    }
}

void report(benchmark::State& state) {
    const double prims = kTriangles + kRects;
    state.counters["prims_per_s"] =
        benchmark::Counter((double)state.iterations() * prims, benchmark::Counter::kIsRate);
    // Seconds per frame times 60: the fraction of a 60 Hz frame one frame's drawing takes.
    state.counters["frame_share_60hz"] = benchmark::Counter(
        (double)state.iterations() / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// "plain": the plain per-pixel span code the span routines are checked against, for the ratio.
// "mod": the texels modulated by a non-neutral colour (the raw path otherwise).
void BM_FrameTextured(benchmark::State& state) {
    Scene scene((int)state.range(0));
    sw_set_semi_transparency(state.range(1) != 0, 1);
    if (state.range(3)) sw_set_color_modulation(200, 96, 150, 0);
    swr::g_span_reference = (int)state.range(2);
    for (auto _ : state) {
        draw_frame(false);
        benchmark::DoNotOptimize(scene.vram.data());
    }
    swr::g_span_reference = 0;
    report(state);
}
BENCHMARK(BM_FrameTextured)
    ->ArgNames({"scale", "semi", "plain", "mod"})
    ->Args({1, 0, 0, 0})
    ->Args({1, 0, 1, 0})
    ->Args({1, 0, 0, 1})
    ->Args({1, 0, 1, 1})
    ->Args({1, 1, 0, 0})
    ->Args({1, 1, 1, 0})
    ->Args({2, 0, 0, 0})
    ->Args({4, 0, 0, 0});

// Between two frames of the program the rest of the machine (the interpreter, guest RAM, the
// other screen buffer) pushes the previous frame's pixels out of the caches; a loop drawing the
// same frame again keeps them there. A case with "cold" set writes this much other memory between
// iterations, outside the timing.
void evict_caches(benchmark::State& state) {
    static std::vector<uint8_t> other(64u << 20);
    state.PauseTiming();
    for (size_t i = 0; i < other.size(); i += 64) other[i] = (uint8_t)(other[i] + 1);
    benchmark::DoNotOptimize(other.data());
    state.ResumeTiming();
}

// A 3D game's frame at the internal scale given: the 320 x 240 screen cleared (at 4x a fill of
// 1.2 million pixels, streamed), then draw_frame's textured triangles over it: all 2,000 (each
// pixel drawn over about twice) or 100 (about a seventh of the screen, as the 3D homebrew
// programs draw).
void BM_FrameCleared(benchmark::State& state) {
    Scene scene((int)state.range(0));
    const int triangles = state.range(1) ? (int)state.range(1) : kTriangles;
    for (auto _ : state) {
        if (state.range(2)) evict_caches(state);
        sw_fill_rect(0, 0, 320, 240, 0x3C07);
        draw_frame(false, triangles);
        benchmark::DoNotOptimize(scene.vram.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameCleared)
    ->ArgNames({"scale", "tris", "cold"})
    ->Args({1, 0, 0})
    ->Args({4, 0, 0})
    ->Args({4, 100, 0})
    ->Args({4, 0, 1})
    ->Args({4, 100, 1});

// Fills on their own, w x h 1x pixels at the internal scale given: a 4x clear of a 320 x 240
// and of a 640 x 480 screen, and the 16-pixel-wide fills of a fill-drawn font or meter.
void BM_Fill(benchmark::State& state) {
    Scene scene((int)state.range(0));
    const int w = (int)state.range(1), h = (int)state.range(2);
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) sw_fill_rect(i * 16 % 1024, i * 8 % 512, w, h, (uint16_t)(0x1084 + i));
        benchmark::DoNotOptimize(scene.vram.data());
    }
    const int64_t s = state.range(0);
    state.counters["pixels_per_s"] =
        benchmark::Counter((double)state.iterations() * 8 * w * h * s * s, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Fill)
    ->ArgNames({"scale", "w", "h"})
    ->Args({1, 320, 240})
    ->Args({4, 320, 240})
    ->Args({4, 640, 480})
    ->Args({4, 16, 16});

// A sprite game's frame: a 640 x 480 screen clear, 300 textured 32 x 32 sprites (4-bit, with
// transparent texels and texels that blend) and 40 flat 48 x 48 rectangles, at the internal scale
// given; "semi" turns blending on (mode 0) for the sprites and rectangles.
void BM_FrameSprites(benchmark::State& state) {
    Scene scene((int)state.range(0));
    sw_set_draw_area(0, 0, 639, 479);
    sw_set_semi_transparency(state.range(1) != 0, 0);
    for (auto _ : state) {
        sw_fill_rect(0, 0, 640, 480, 0x1084);
        for (int i = 0; i < 300; ++i)
            sw_draw_textured_rect((i * 37) % 608, (i * 53) % 448, 32, 32, (i * 16) & 255, (i * 48) & 255, 0, 480, 10);
        for (int i = 0; i < 40; ++i) sw_draw_flat_rect((i * 71) % 592, (i * 29) % 432, 48, 48, (uint16_t)(i * 0x0123 & 0x7FFF));
        benchmark::DoNotOptimize(scene.vram.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameSprites)->ArgNames({"scale", "semi"})->Args({1, 0})->Args({4, 0})->Args({4, 1});

// Small sprites on their own, as a sprite-heavy program draws them: 1,500 modulated 16 x 16
// sprites from the 4-bit page a frame, without the clear (which a 4x surface's fill dominates).
void BM_SmallSprites(benchmark::State& state) {
    Scene scene((int)state.range(0));
    sw_set_draw_area(0, 0, 319, 239);
    sw_set_color_modulation(200, 120, 90, 0);
    for (auto _ : state) {
        for (int i = 0; i < 1500; ++i)
            sw_draw_textured_rect((i * 37) % 304, (i * 53) % 224, 16, 16, (i * 16) & 255, (i * 48) & 255, 0, 480, 10);
        benchmark::DoNotOptimize(scene.vram.data());
    }
    state.counters["sprites_per_s"] =
        benchmark::Counter((double)state.iterations() * 1500, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SmallSprites)->ArgNames({"scale"})->Arg(1)->Arg(4);

// A sprite program's whole frame as the balls workload draws it: the 320 x 240 screen cleared
// (at 4x a fill large enough to be streamed past the caches), then 1,500 16 x 16 sprites of a
// round 4-bit ball (opaque inside its circle, transparent around it), each modulated by a colour
// of its own, at places spread over the screen. Unlike BM_SmallSprites the sprites land on lines
// the clear has just sent to memory, as they do in the program.
void BM_BallsFrame(benchmark::State& state) {
    Scene scene((int)state.range(0));
    sw_set_draw_area(0, 0, 319, 239);
    // The ball at u, v 0..15 of the page at column 640: CLUT index 1 + (x + y) % 15 inside.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int dx = 2 * x - 15, dy = 2 * y - 15;
            const int index = dx * dx + dy * dy <= 256 ? 1 + (x + y) % 15 : 0;
            uint16_t& word = scene.vram[(size_t)y * 1024 + 640 + x / 4];
            word = (uint16_t)((word & ~(15 << (x % 4 * 4))) | index << (x % 4 * 4));
        }
    for (auto _ : state) {
        sw_fill_rect(0, 0, 320, 240, 0x0000);
        uint32_t seed = 99;
        for (int i = 0; i < 1500; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int x = (int)(seed >> 8) % 305, y = (int)(seed >> 20) % 225;
            sw_set_color_modulation(64 + (i * 37 & 127), 64 + (i * 61 & 127), 64 + (i * 89 & 127), 0);
            sw_draw_textured_rect(x, y, 16, 16, 0, 0, 0, 480, 10);
        }
        benchmark::DoNotOptimize(scene.vram.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BallsFrame)->ArgNames({"scale"})->Arg(1)->Arg(4);

// A status panel as the cdstream workload draws it: the 320 x 240 screen cleared, then one
// semi-transparent (average) flat rectangle of 304 x 208 over it, at the internal scale given;
// at 4x each of its rows reads and writes back 2.4 KB the clear left in memory. "cold": the
// caches emptied before each frame, as the rest of the program's frame leaves them.
void BM_BlendedPanel(benchmark::State& state) {
    Scene scene((int)state.range(0));
    sw_set_draw_area(0, 0, 319, 239);
    for (auto _ : state) {
        if (state.range(1)) evict_caches(state);
        sw_fill_rect(0, 0, 320, 240, 0x1084);
        sw_set_semi_transparency(1, 0);
        sw_draw_flat_rect(8, 16, 304, 208, 0x0C63);
        sw_set_semi_transparency(0, 0);
        benchmark::DoNotOptimize(scene.vram.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlendedPanel)->ArgNames({"scale", "cold"})->Args({1, 0})->Args({4, 0})->Args({4, 1});

// Gouraud spans on their own: 64 untextured Gouraud triangles of 256 x 256 (about two million
// pixels a frame), so the span loop dominates; per-pixel figures come from callgrind over
// draw_gouraud (pixels = 64 x 256 x 256 / 2 per call).
void draw_gouraud() {
    for (int i = 0; i < 64; ++i) {
        const int x = (i * 97) % 700, y = (i * 41) % 250;
        sw_draw_gouraud_triangle(x, y, 0x001F, x + 256, y, 0x03E0, x, y + 256, 0x7C00);
    }
}

// Draws `draw`'s 64 half-filled 256 x 256 squares per iteration with the plain span code or not
// (range 0) and reports pixels per second.
void span_bench(benchmark::State& state, const Scene& scene, void (*draw)()) {
    swr::g_span_reference = (int)state.range(0);
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(scene.vram.data());
    }
    swr::g_span_reference = 0;
    state.counters["pixels_per_s"] =
        benchmark::Counter((double)state.iterations() * 64 * 256 * 256 / 2, benchmark::Counter::kIsRate);
}

void BM_GouraudSpans(benchmark::State& state) {
    Scene scene(1);
    sw_set_draw_area(0, 0, 1023, 511);
    span_bench(state, scene, draw_gouraud);
}
BENCHMARK(BM_GouraudSpans)->ArgNames({"plain"})->Arg(0)->Arg(1);

// A backdrop as games draw one: a screen-sized Gouraud quad (two triangles) from dark red at the
// top to violet at the bottom, whose rows each change colour a few steps at most; at 1x and 4x.
void BM_GouraudBackdrop(benchmark::State& state) {
    Scene scene((int)state.range(0));
    for (auto _ : state) {
        sw_draw_gouraud_triangle(0, 0, 0x0849, 320, 0, 0x0849, 0, 240, 0x3449);
        sw_draw_gouraud_triangle(320, 0, 0x0849, 0, 240, 0x3449, 320, 240, 0x3449);
        benchmark::DoNotOptimize(scene.vram.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GouraudBackdrop)->ArgNames({"scale"})->Arg(1)->Arg(4);

// A 64 x 64 texture stretched onto a 160 x 120 rectangle and a mirrored copy shrunk onto
// 48 x 48, 4-bit through a CLUT, raw and modulated ("mod"); at 1x and 4x.
void BM_StretchedRects(benchmark::State& state) {
    Scene scene((int)state.range(0));
    if (state.range(1)) sw_set_color_modulation(200, 96, 150, 0);
    for (auto _ : state) {
        sw_draw_textured_rect_scaled(20, 20, 160, 120, 0, 0, 64, 64, 0, 480, 10);
        sw_draw_textured_rect_scaled(200, 100, 48, 48, 63, 0, -1, 64, 0, 480, 10);
        benchmark::DoNotOptimize(scene.vram.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StretchedRects)->ArgNames({"scale", "mod"})->Args({1, 0})->Args({4, 0})->Args({4, 1});

// Textured spans on their own, as BM_GouraudSpans: 64 textured triangles of 256 x 256, clear of
// the page and CLUT they read, the texture turned against the rows (u and v change along every
// row), raw or modulated ("mod"); per-pixel figures from callgrind over draw_textured
// (pixels = 64 x 256 x 256 / 2 per call).
void draw_textured() {
    for (int i = 0; i < 64; ++i) {
        const int x = (i * 97) % 380, y = (i * 41) % 220;
        sw_draw_textured_triangle(x, y, 0, 0, x + 256, y, 255, 64, x, y + 256, 32, 255, 0, 480, 10);
    }
}

void BM_TexturedSpans(benchmark::State& state) {
    Scene scene(1);
    sw_set_draw_area(0, 0, 1023, 511);
    if (state.range(1)) sw_set_color_modulation(200, 96, 150, 0);
    span_bench(state, scene, draw_textured);
}
BENCHMARK(BM_TexturedSpans)->ArgNames({"plain", "mod"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

// A lit 3D frame as the gte workload draws it: the 320 x 240 screen cleared, then 120 quads
// (240 textured triangles) of about 28 x 28 pixels, each turned against the rows and modulated
// by a light colour of its own, from an 8-bit page (depth 1) or a 4-bit one (depth 0) whose
// CLUT has a transparent entry; at the internal scale given, with the caches emptied first
// ("cold") as the rest of the program's frame leaves them.
void BM_LitTexturedFrame(benchmark::State& state) {
    Scene scene((int)state.range(0));
    const int depth = (int)state.range(1);
    // The 8-bit page at column 640 is 128 columns wide: indices there, and a 256-entry CLUT at
    // (0, 481) with entry 0 transparent and a few dark entries.
    uint32_t seed = 777;
    for (int y = 0; y < 256; ++y)
        for (int x = 640; x < 768; ++x) {
            seed = seed * 1103515245u + 12345u;
            scene.vram[(size_t)y * 1024 + x] = (uint16_t)(seed >> 16);
        }
    for (int i = 0; i < 256; ++i) scene.vram[481 * 1024 + i] = (uint16_t)(i ? (i * 0x0123 + 0x0421) & 0xFFFF : 0);
    const uint16_t texpage = (uint16_t)(10 | depth << 7);
    const uint16_t clut_y = depth ? 481 : 480;
    for (auto _ : state) {
        if (state.range(2)) evict_caches(state);
        sw_fill_rect(0, 0, 320, 240, 0x0000);
        for (int i = 0; i < 120; ++i) {
            const int x = 10 + (i * 37) % 270, y = 10 + (i * 53) % 190;
            const int u = (i * 24) & 127, v = (i * 40) & 127;
            sw_set_color_modulation(40 + (i * 37 & 127), 40 + (i * 61 & 127), 40 + (i * 89 & 127), 0);
            // A quad turned by about 20 degrees: corners (x, y) + (26, 9), (-9, 26), (17, 35).
            sw_draw_textured_triangle(x, y, u, v, x + 26, y + 9, u + 31, v, x - 9, y + 26, u, v + 31, 0, clut_y,
                                      texpage);
            sw_draw_textured_triangle(x + 26, y + 9, u + 31, v, x - 9, y + 26, u, v + 31, x + 17, y + 35, u + 31,
                                      v + 31, 0, clut_y, texpage);
        }
        benchmark::DoNotOptimize(scene.vram.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LitTexturedFrame)
    ->ArgNames({"scale", "depth", "cold"})
    ->Args({1, 1, 0})
    ->Args({4, 1, 0})
    ->Args({4, 1, 1})
    ->Args({4, 0, 1});

// Flat-shaded polygons as the n00bdemo workload draws them: a 640 x 480 screen cleared, then 600
// flat triangles of about 60 x 40 pixels spread over it, opaque, with the mask test on ("check")
// or blended (additive, "semi"); at the internal scale given, the caches emptied first.
void BM_FlatPolygonFrame(benchmark::State& state) {
    Scene scene((int)state.range(0));
    sw_set_draw_area(0, 0, 639, 479);
    for (auto _ : state) {
        evict_caches(state);
        sw_fill_rect(0, 0, 640, 480, 0x1084);
        sw_set_mask_bits(0, state.range(1) != 0);
        sw_set_semi_transparency(state.range(2) != 0, 1);
        for (int i = 0; i < 600; ++i) {
            const int x = (i * 71) % 580, y = (i * 29) % 440;
            sw_draw_flat_triangle(x, y, x + 60, y + 8, x + 20, y + 40, (uint16_t)(i * 0x0123 & 0x7FFF));
        }
        sw_set_mask_bits(0, 0);
        sw_set_semi_transparency(0, 0);
        benchmark::DoNotOptimize(scene.vram.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlatPolygonFrame)
    ->ArgNames({"scale", "check", "semi"})
    ->Args({1, 0, 0})
    ->Args({4, 0, 0})
    ->Args({4, 1, 0})
    ->Args({4, 0, 1});

void BM_FrameShadedTextured(benchmark::State& state) {
    Scene scene(1);
    for (auto _ : state) {
        draw_frame(true);
        benchmark::DoNotOptimize(scene.vram.data());
    }
    report(state);
}
BENCHMARK(BM_FrameShadedTextured);

void BM_FrameTexturedFiltered(benchmark::State& state) {
    Scene scene(1);
    sw_set_texture_filter(1);
    for (auto _ : state) {
        draw_frame(false);
        benchmark::DoNotOptimize(scene.vram.data());
    }
    sw_set_texture_filter(0);
    report(state);
}
BENCHMARK(BM_FrameTexturedFiltered);

}  // namespace
