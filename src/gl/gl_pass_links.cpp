// Stand-ins the renderer links against when the layers that own these functions are not part of
// the program: the render-pass write policy and journal, the pair freshness test, and the OpenXR
// mirror query. They are weak, so the owners' definitions replace them wherever those are linked.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gl/gl_pass.h"

extern "C" {

namespace {
bool inside(int x, int y, int w, int h, int rx, int ry, int rw, int rh) {
    return x >= rx && y >= ry && x + w <= rx + rw && y + h <= ry + rh;
}
}  // namespace

__attribute__((weak)) int render_pass_vram_policy(const RenderPassJournal* journal, int pass_x, int pass_y,
                                                  int pass_w, int pass_h, int vram_w, int vram_h, int may_journal,
                                                  int* x, int* y, int* w, int* h) {
    if (*w <= 0 || *h <= 0) return 0;
    if (*x < 0) {
        *w += *x;
        *x = 0;
    }
    if (*y < 0) {
        *h += *y;
        *y = 0;
    }
    if (*w > vram_w - *x) *w = vram_w - *x;
    if (*h > vram_h - *y) *h = vram_h - *y;
    if (*w <= 0 || *h <= 0) return 0;
    if (inside(*x, *y, *w, *h, pass_x, pass_y, pass_w, pass_h)) return 0;
    if (!may_journal) return 2;
    for (int i = 0; i < journal->count; ++i)
        if (inside(*x, *y, *w, *h, journal->x[i], journal->y[i], journal->w[i], journal->h[i])) return 0;
    if (journal->count >= GL_PASS_JOURNAL_ENTRIES) return 2;
    if (journal->count == GL_PASS_JOURNAL_ENTRIES - 1) {
        // The last entry covers everything, so no later write is refused for want of entries.
        *x = 0;
        *y = 0;
        *w = vram_w;
        *h = vram_h;
    }
    return 1;
}

__attribute__((weak)) int render_pass_journal_add(RenderPassJournal* j, const uint16_t* vram, int stride, int x,
                                                  int y, int w, int h) {
    if (w <= 0 || h <= 0 || j->count > GL_PASS_JOURNAL_ENTRIES - 1) return -1;
    const int n = j->count;
    const uint64_t need = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (j->cap[n] < need) {
        void* grown = std::realloc(j->buf[n], need * sizeof(uint16_t));
        if (!grown) return -1;
        j->buf[n] = static_cast<uint16_t*>(grown);
        j->cap[n] = need;
    }
    for (int r = 0; r < h; ++r)
        std::memcpy(j->buf[n] + static_cast<size_t>(r) * w, vram + static_cast<size_t>(y + r) * stride + x,
                    static_cast<size_t>(w) * 2);
    j->x[n] = x;
    j->y[n] = y;
    j->w[n] = w;
    j->h[n] = h;
    j->count = n + 1;
    return n;
}

__attribute__((weak)) void render_pass_journal_rollback(RenderPassJournal* j, uint16_t* vram, int stride) {
    for (int i = j->count - 1; i >= 0; --i)
        for (int r = 0; r < j->h[i]; ++r)
            std::memcpy(vram + static_cast<size_t>(j->y[i] + r) * stride + j->x[i],
                        j->buf[i] + static_cast<size_t>(r) * j->w[i], static_cast<size_t>(j->w[i]) * 2);
    j->count = 0;
}

__attribute__((weak)) void render_pass_journal_free(RenderPassJournal* j) {
    for (int i = 0; i < GL_PASS_JOURNAL_ENTRIES; ++i) {
        std::free(j->buf[i]);
        j->buf[i] = nullptr;
        j->cap[i] = 0;
    }
    j->count = 0;
}

__attribute__((weak)) int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle,
                                                        uint64_t frame_cycles) {
    return now_cycle >= pair_cycle && now_cycle - pair_cycle <= 24 * frame_cycles;
}

// Without the OpenXR front end no desktop mirror is ever active.
__attribute__((weak)) int xr_mirror_active(void) { return 0; }

}  // extern "C"
