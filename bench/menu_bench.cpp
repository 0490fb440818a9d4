// Cost per frame of the in-game menu's software renderer and of the two frame filters, at the
// fallback menu's 640x480 canvas and at a full-HD output.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "osd/tessil_flash_guard.h"
#include "osd/tessil_frame_blend.h"
#include "osd/tessil_runtime_ui.h"

namespace {

// Answers for every item without any stored settings: 42 for a range, which lies inside the 0 to
// 100 the items declare, and 1 for a toggle. The return value of 1 is the same for both kinds.
int get_value(void*, const TessilRuntimeUiItem* item, int* out) {
    *out = item->kind == TESSIL_RUNTIME_UI_RANGE ? 42 : 1;
    return 1;
}

// Owns the menu handle and the storage its descriptor points into. The destructor body runs before
// the members are destroyed, so labels and items are still alive while the menu is being torn
// down.
struct Menu {
    std::vector<std::string> labels;
    std::vector<TessilRuntimeUiItem> items;
    TessilRuntimeUi* ui = nullptr;

    Menu() {
        // All labels are added before any item takes a c_str() pointer. Merging the two loops
        // would let push_back reallocate the vector, and the characters of short strings, which
        // live inside the string object, would move and leave earlier items dangling.
        for (int i = 0; i < 20; ++i) labels.push_back("Setting number " + std::to_string(i));
        for (int i = 0; i < 20; ++i) {
            TessilRuntimeUiItem it{};
            it.id = labels[i].c_str();
            it.page = "Graphics";
            it.label = labels[i].c_str();
            it.description = "Adjust this setting of the picture.";
            // Indexes 0, 3, 6 and so on up to 18 become toggles, which gives 7 toggles and 13
            // ranges, so both kinds of row are present.
            it.kind = i % 3 == 0 ? TESSIL_RUNTIME_UI_TOGGLE : TESSIL_RUNTIME_UI_RANGE;
            it.max = 100;
            items.push_back(it);
        }
        TessilRuntimeUiDesc d{};
        d.title = "Settings";
        d.subtitle = "Benchmark";
        d.items = items.data();
        d.item_count = items.size();
        d.get_value = get_value;
        d.theme_id = "psx";
        ui = tessil_runtime_ui_create(&d);
        tessil_runtime_ui_open_section(ui, "Graphics");
        // The moves come after the section is opened, so they act on the list of twenty settings,
        // and the status text is set last, once the input has been handled.
        for (int i = 0; i < 12; ++i) tessil_runtime_ui_handle_input(ui, TESSIL_RUNTIME_UI_INPUT_DOWN, 1, 0);
        tessil_runtime_ui_set_status(ui, "Saved");
    }
    ~Menu() { tessil_runtime_ui_destroy(ui); }
};

void BM_RenderOpenMenu(benchmark::State& state) {
    // The two values come from Args: width first, then height.
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Menu menu;
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xFF406080u);
    for (auto _ : state) {
        // The last argument is the row length in bytes at four bytes per pixel, so 640 pixels give
        // 2560. The buffer is not refilled between passes, so each frame is drawn over the
        // previous one.
        tessil_runtime_ui_render_argb8888(menu.ui, px.data(), w, h, w * 4);
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderOpenMenu)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

void BM_FrameBlend1080p(benchmark::State& state) {
    const int w = 1920, h = 1080;
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xFF406080u);
    // The C create and destroy functions are paired through the deleter, so the filter is released
    // on leaving the function.
    std::unique_ptr<TessilFrameBlend, void (*)(TessilFrameBlend*)> fb(tessil_frame_blend_create(),
                                                                       tessil_frame_blend_destroy);
    // One untimed call hands the new filter its first frame, so the loop measures only frames that
    // have a predecessor.
    tessil_frame_blend_apply(fb.get(), px.data(), w, h, w * 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tessil_frame_blend_apply(fb.get(), px.data(), w, h, w * 4));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameBlend1080p)->Unit(benchmark::kMicrosecond);

// A steady picture: every frame passes and is only copied into the history.
void BM_FlashGuardPassing1080p(benchmark::State& state) {
    const int w = 1920, h = 1080;
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xFF406080u);
    std::unique_ptr<TessilFlashGuard, void (*)(TessilFlashGuard*)> g(tessil_flash_guard_create(),
                                                                     tessil_flash_guard_destroy);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tessil_flash_guard_apply(g.get(), px.data(), w, h, w * 4));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FlashGuardPassing1080p)->Unit(benchmark::kMicrosecond);

// A flashing picture (black and white alternating): every frame is mixed pixel by pixel. The
// refill of the frame from its source is outside the timing.
void BM_FlashGuardLimiting1080p(benchmark::State& state) {
    const int w = 1920, h = 1080;
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<uint32_t> black(n, 0xFF000000u), white(n, 0xFFFFFFFFu), px(n);
    std::unique_ptr<TessilFlashGuard, void (*)(TessilFlashGuard*)> g(tessil_flash_guard_create(),
                                                                     tessil_flash_guard_destroy);
    bool odd = false;
    // Sums the guard's return values, so the share reported at the end shows whether the limiting
    // path was really the one measured.
    int64_t limited = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The guard works in place on px. Without this copy the next call would receive the
        // previous call's output instead of a pure black or white frame. The first pass is black,
        // the second white.
        std::memcpy(px.data(), (odd ? white : black).data(), n * 4);
        odd = !odd;
        state.ResumeTiming();
        limited += tessil_flash_guard_apply(g.get(), px.data(), w, h, w * 4);
        benchmark::ClobberMemory();
    }
    // With a return value of 1 for a limited frame, 99 limited frames out of 100 give 0.99.
    state.counters["limited_share"] = static_cast<double>(limited) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FlashGuardLimiting1080p)->Unit(benchmark::kMicrosecond);

}  // namespace
