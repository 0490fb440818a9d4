// The high-resolution window: tiles of displayed VRAM columns at the internal scale while VRAM
// itself stays at 1x, and the queue that replays every batch into them.
#include "gl/gl_hiw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_wide.h"

namespace glr {

// Live tiles fill the front of the array, [0, s_hiw_n). x0 and x1 are 1x VRAM columns, x1
// exclusive, and a tile spans all 512 rows. Tiles may overlap, since one can be added without
// replacing its neighbours. Allocation compacts the array, so a tile pointer does not outlast the
// next one.
HiwTile s_hiw_t[kHiwMaxTiles];
int s_hiw_n = 0, s_hiw_grows = 0, s_hiw_last_x0 = 0, s_hiw_last_x1 = 0;
uint64_t s_hq_cmds = 0, s_hq_flushes = 0;
// Stamped into every entry as it is queued. The value 2 turns the entry into a depth clear without
// vertices.
int s_hq_depth_cur = 0;

namespace {

// Entries and their vertex words live in two growing arrays. An entry keeps an offset into the
// words, not a pointer, because growing may move them.
HiwEntry* s_hq = nullptr;
int s_hq_cap = 0, s_hq_n = 0;
uint32_t* s_hq_v = nullptr;
uint64_t s_hq_vcap = 0, s_hq_vn = 0;
int s_hiw_refused_logged = 0;
int s_wide_queue = -1;  // PSX_GL_WIDE_QUEUE, read once per context

// Ranges are half-open, so [0,64) and [64,128) do not overlap.
bool overlaps(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }

// Turns the scissor test on but sets no rectangle; the caller must set one before drawing.
void bind_tile(const HiwTile& t) {
    const int s = s_out_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, (t.x1 - t.x0) * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
}

// Copes with a partly built tile, since names of 0 are skipped. Without a context the names are
// dropped and nothing is deleted.
void delete_tile(HiwTile* t) {
    if (s_ctx) {
        if (t->fbo) p_glDeleteFramebuffers(1, &t->fbo);
        if (t->rb) p_glDeleteRenderbuffers(1, &t->rb);
        if (t->tex) glDeleteTextures(1, &t->tex);
    }
    *t = HiwTile{};
}

void note_refused(int x0, int x1) {
    // Said once, until hiw_reset clears the flag.
    if (s_hiw_refused_logged) return;
    s_hiw_refused_logged = 1;
    std::printf("corvantix: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, "
                "%llu MiB budget); that display presents at 1x\n",
                x0, x1, s_out_scale, s_hiw_n, s_hiw_n == 1 ? "" : "s", s_gl_max_dim,
                static_cast<unsigned long long>(s_vram_budget >> 20));
    std::fflush(stdout);
}

}  // namespace

/* ---- rules ---- */

uint64_t hiw_tile_bytes(int x0, int x1, int s) {
    // 4096 is 512 rows times 8 bytes: 4 for RGBA8 colour and 4 for depth with stencil. [0,320) at
    // 4x takes 320 * 16 * 4096 = 20971520 bytes, or 20 MiB. The casts keep the product out of int.
    return static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(s) * static_cast<uint64_t>(s) * 4096ull;
}

// kept and kept_bytes describe the tiles that would remain beside the new one, not those it
// replaces. A max_dim or budget of 0 means no limit.
bool hiw_tile_allowed(int x0, int x1, int s, int kept, uint64_t kept_bytes, int max_dim, uint64_t budget) {
    if (kept > kHiwMaxTiles - 1) return false;
    // The height counts too: at 4x a tile is 2048 pixels high however narrow it is.
    if (max_dim > 0 && ((x1 - x0) * s > max_dim || 512 * s > max_dim)) return false;
    if (budget != 0 && hiw_tile_bytes(x0, x1, s) + kept_bytes > budget) return false;
    return true;
}

// Returns the index of a tile that already covers [x0,x1), or -1 with up to three attempts in
// order of preference: one tile spanning everything, one merging just the overlapped tiles, or a
// separate tile. With tiles [0,320) and [640,960), a request for [300,400) gives [0,960) replacing
// both, [0,448) replacing the first, then [256,448) replacing none.
int hiw_plan(const int* tx0, const int* tx1, int n, int x0, int x1, HiwAttempt out[3], int* n_out) {
    *n_out = 0;
    for (int i = 0; i < n; ++i)
        if (tx0[i] <= x0 && x1 <= tx1[i]) return i;
    // Widens the request to multiples of 64 columns: 300 goes down to 256 and 400 goes up to 448.
    const int ax0 = x0 & ~63, ax1 = (x1 + 63) & ~63;
    if (n == 0) {
        out[(*n_out)++] = HiwAttempt{ax0, ax1, 0};
        return -1;
    }
    int u0 = ax0, u1 = ax1, o0 = ax0, o1 = ax1;
    unsigned all = 0, over = 0;
    for (int i = 0; i < n; ++i) {
        all |= 1u << i;
        u0 = tx0[i] < u0 ? tx0[i] : u0;
        u1 = tx1[i] > u1 ? tx1[i] : u1;
        if (overlaps(ax0, ax1, tx0[i], tx1[i])) {
            over |= 1u << i;
            o0 = tx0[i] < o0 ? tx0[i] : o0;
            o1 = tx1[i] > o1 ? tx1[i] : o1;
        }
    }
    out[(*n_out)++] = HiwAttempt{u0, u1, all};
    // With no overlap this would repeat the last attempt, and with every tile overlapped it would
    // repeat the first.
    if (over != 0 && over != all) out[(*n_out)++] = HiwAttempt{o0, o1, over};
    out[(*n_out)++] = HiwAttempt{ax0, ax1, 0};
    return -1;
}

/* ---- queue ---- */

HiwEntry* hiw_enqueue(int kind, const void* vertices, int count, int fpv) {
    // A batch without vertices is accepted just for a depth clear. Null also stands for out of
    // memory, and the queued entries are then unchanged.
    if (count < 0 || (count == 0 && s_hq_depth_cur != 2)) return nullptr;
    if (s_hq_n == s_hq_cap) {
        const int cap = s_hq_cap ? s_hq_cap * 2 : 256;
        void* p = std::realloc(s_hq, sizeof(HiwEntry) * static_cast<size_t>(cap));
        if (!p) return nullptr;
        s_hq = static_cast<HiwEntry*>(p);
        s_hq_cap = cap;
    }
    // Counted in 32-bit words, as s_hq_vcap is; byte sizes multiply by 4.
    const uint64_t need = s_hq_vn + static_cast<uint64_t>(count) * static_cast<uint64_t>(fpv);
    if (need > s_hq_vcap) {
        // Doubling keeps growth rare: a first need of 200000 words starts at 131072 and ends at
        // 262144.
        uint64_t cap = s_hq_vcap ? s_hq_vcap * 2 : (need > 65536 ? 131072 : 65536);
        while (cap < need) cap *= 2;
        void* p = std::realloc(s_hq_v, cap * 4);
        if (!p) return nullptr;
        s_hq_v = static_cast<uint32_t*>(p);
        s_hq_vcap = cap;
    }
    if (count > 0) std::memcpy(s_hq_v + s_hq_vn, vertices, static_cast<size_t>(count) * static_cast<size_t>(fpv) * 4);
    // The entry is taken after both arrays have room, so a failed growth cannot leave a
    // half-filled one. The pointer returned is good until the next enqueue, which may move the
    // array.
    HiwEntry& e = s_hq[s_hq_n++];
    e = HiwEntry{};
    e.kind = static_cast<uint8_t>(kind);
    e.mask_check = static_cast<uint8_t>(s_mask_check);
    // The drawing area and mask check are copied now because the globals may have changed by the
    // time the entry is replayed.
    e.area[0] = s_area_x1;
    e.area[1] = s_area_y1;
    e.area[2] = s_area_x2;
    e.area[3] = s_area_y2;
    e.voff = s_hq_vn;
    e.count = count;
    e.depth_mode = static_cast<uint8_t>(s_hq_depth_cur);
    s_hq_vn = need;
    ++s_hq_cmds;
    return &e;
}

// Valid until the next enqueue, which may move the vertex store.
void* hiw_entry_vertices(const HiwEntry* e) { return s_hq_v + e->voff; }

bool hiw_area_hits_tiles() {
    // The drawing area includes its last column and row, so x2 below x1 means empty. A tile
    // excludes x1, hence the mixed <= and < in the test below.
    if (s_hiw_n == 0 || s_area_x2 < s_area_x1 || s_area_y2 < s_area_y1) return false;
    for (int i = 0; i < s_hiw_n; ++i)
        if (s_hiw_t[i].x0 <= s_area_x2 && s_area_x1 < s_hiw_t[i].x1) return true;
    return false;
}

int wide_queue_on() {
    if (s_wide_queue < 0) {
        const char* e = std::getenv("PSX_GL_WIDE_QUEUE");
        // Only a value starting with '0' turns the queue off; unset or anything else leaves it on.
        s_wide_queue = (e && e[0] == '0') ? 0 : 1;
    }
    return s_wide_queue;
}

// Records the wide target, shift and stretch in force now, so that the replay does not depend on
// what is current later. The scissor is worked out in 1x units from the entry's own area, which
// must already be set.
void hiw_wide_set(HiwEntry* e, int gate) {
    e->wide_fbo = g_wide_cur;
    e->wide_shift = g_view_shift + g_wide_off - g_wide_cur_base;
    float sc = 1.0f, ce = 0.0f;
    wide_bd_scale(gate, &sc, &ce);
    e->bd_scale = sc;
    e->bd_centre = ce;
    int x, w, y0, y1;
    // With no tiles the padding columns at both sides are cut off; with tiles the full width is
    // drawn.
    if (s_hiw_n == 0) {
        x = g_view_pad_left;
        w = g_wide_w - g_view_pad_left - g_view_pad_right;
    } else {
        x = 0;
        w = g_wide_w;
    }
    y0 = e->area[1];
    y1 = e->area[3];
    if (s_hiw_n == 0 && s_pass_active) {
        // A render pass draws its own rows only: the restore puts back no others.
        y0 = y0 > s_pass_y ? y0 : s_pass_y;
        y1 = y1 < s_pass_y + s_pass_h - 1 ? y1 : s_pass_y + s_pass_h - 1;
    }
    // Both rows are inclusive, hence the + 1. Rows -10 to 20 give 31, and cutting the 10 above the
    // top leaves y 0 and height 21.
    int h = y1 - y0 + 1;
    if (y0 < 0) {
        h += y0;
        y0 = 0;
    }
    // Rows 500 to 600 are cut to a height of 12. An area wholly outside ends up negative and
    // becomes 0, as glScissor rejects negative sizes.
    if (y0 + h > 512) h = 512 - y0;
    if (h < 0) h = 0;
    e->scissor[0] = x;
    e->scissor[1] = y0;
    e->scissor[2] = w < 0 ? 0 : w;
    e->scissor[3] = h;
}

// Returns 1 when the wide redraw has been queued, so the caller need not draw it. 0 says nothing
// about the tiles: the batch may still have been queued for them.
int hiw_enqueue_geo(const void* vertices, int count, int fpv, int semi, int mask_set, int wide, int gate) {
    const bool as_wide = wide && g_wide_cur && s_ws_ablate == 0;
    if (!as_wide && !hiw_area_hits_tiles()) return 0;
    HiwEntry* e = hiw_enqueue(2, vertices, count, fpv);
    if (!e) {
        // Out of memory: this batch is already drawn at 1x. A wide redraw is asked for while the
        // batch's GL state is bound: the caller draws it at once. For the tiles, draw what is
        // queued and queue the batch again.
        if (as_wide) return 0;
        hiw_flush_queue();
        e = hiw_enqueue(2, vertices, count, fpv);
        if (!e) return 0;
    }
    e->semi = static_cast<int8_t>(semi);
    e->mask_set = static_cast<uint8_t>(mask_set);
    // Works on the queue's copy, so the caller's vertices stay as they were.
    geo_strip_exact(hiw_entry_vertices(e), count);
    if (!as_wide) return 0;
    hiw_wide_set(e, gate);
    return 1;
}

namespace {

/* One queued entry drawn into the bound target with the scissor already set: a depth clear, or
 * the batch through its program (begun by the caller with the placement). */
void replay_entry(const HiwEntry& e, int* bound, float shift, float xoff, float xhalf, float xscale, float xcenter) {
    // This test comes before the kind, because a depth clear is queued with kind 2 as well.
    // glClear obeys the depth mask, so writing is turned on first, and the scissor set by the
    // caller limits the clear.
    if (e.depth_mode == 2) {
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
        return;
    }
    if (e.kind == 2) {
        // The other program is closed before this one begins. *bound carries the open program from
        // entry to entry, and replay_close ends the last one.
        if (*bound == 2) tex_replay_end();
        geo_replay_begin(shift, xoff, xhalf, xscale, xcenter);
        *bound = 1;
        geo_replay_draw(s_hq_v + e.voff, e.count, e.semi, e.mask_set, e.mask_check, e.depth_mode);
    } else {
        if (*bound == 1) geo_replay_end();
        tex_replay_begin(e.vram_tex, e.palette_tex, e.hd_tex, e.mask_set, shift, xoff, xhalf, xscale, xcenter);
        *bound = 2;
        tex_replay_draw(s_hq_v + e.voff, e.count, e.semi, e.mask_set, e.mask_check, e.depth_mode);
    }
}

void replay_close(int* bound) {
    if (*bound == 1) geo_replay_end();
    if (*bound == 2) tex_replay_end();
    *bound = 0;
}

}  // namespace

// Replays the entries that have a wide target, in queue order, then empties the queue. It has to
// follow the tile replay, which reads the same entries.
void hiw_flush_tail() {
    const int s = s_out_scale;
    GLuint bound_fbo = 0;
    int bound = 0;
    bool drew = false;
    for (int i = 0; i < s_hq_n; ++i) {
        const HiwEntry& e = s_hq[i];
        if (!e.wide_fbo) continue;
        // Entries for the same target share one bind, since replaying an entry does not change the
        // framebuffer.
        if (e.wide_fbo != bound_fbo) {
            p_glBindFramebuffer(GL_FRAMEBUFFER, e.wide_fbo);
            glViewport(0, 0, g_wide_w * s, 512 * s);
            glEnable(GL_SCISSOR_TEST);
            bound_fbo = e.wide_fbo;
        }
        glScissor(e.scissor[0] * s, e.scissor[1] * s, e.scissor[2] * s, e.scissor[3] * s);
        // Drawn as the flush's own wide pass draws, depth included: a queued depth clear clears
        // the wide surface's depth in its rows, in order with the batches. (Only batches flushed
        // without an ablation are ever deferred, so none applies here.)
        if (!drew) gl_perf_mirror_begin();
        replay_entry(e, &bound, s_shift_hi, static_cast<float>(e.wide_shift), static_cast<float>(g_wide_w) * 0.5f,
                     e.bd_scale, e.bd_centre);
        drew = true;
    }
    replay_close(&bound);  // both programs back to the canonical placement and no stretch
    if (drew) gl_perf_mirror_end();
    // The arrays keep their memory for the next batches; just the counts go back to 0.
    s_hq_n = 0;
    s_hq_vn = 0;
    hr_end();
}

void hiw_flush_queue() {
    if (s_hq_n == 0) return;
    ++s_hq_flushes;
    const int s = s_out_scale;
    // Each tile replays the whole queue in order, so the tile is bound once and later batches
    // still land over earlier ones. The entries must survive until the last tile and the wide
    // targets are done.
    for (int t = 0; t < s_hiw_n; ++t) {
        const HiwTile& tile = s_hiw_t[t];
        int bound = 0;  // 1 untextured, 2 textured program in use
        bool opened = false;
        // Moves the tile's left edge to 0 and gives half its width in 1x columns: [256,448) has
        // xoff -256 and xhalf 96.
        const float xoff = static_cast<float>(-tile.x0), xhalf = static_cast<float>(tile.x1 - tile.x0) * 0.5f;
        for (int i = 0; i < s_hq_n; ++i) {
            const HiwEntry& e = s_hq[i];
            // Cuts the entry's area to the tile, with + 1 turning the inclusive right edge into an
            // exclusive one. Columns 300 to 639 in tile [256,448) give [300,448), so at 4x the
            // scissor starts at 176 and is 592 wide.
            const int cx0 = e.area[0] > tile.x0 ? e.area[0] : tile.x0;
            const int cx1 = e.area[2] + 1 < tile.x1 ? e.area[2] + 1 : tile.x1;
            const int cy0 = e.area[1] > 0 ? e.area[1] : 0;
            const int cy1 = e.area[3] < 511 ? e.area[3] : 511;
            if (cx1 <= cx0 || cy1 < cy0) continue;
            // Bound on the first entry that reaches the tile, so a tile that no entry touches
            // costs no state change.
            if (!opened) {
                bind_tile(tile);
                opened = true;
            }
            // The replay helpers change programs and textures, never the framebuffer: the tile
            // stays bound; only the scissor moves per entry.
            glScissor((cx0 - tile.x0) * s, cy0 * s, (cx1 - cx0) * s, (cy1 - cy0 + 1) * s);
            // Tiles take a stretch of 1 about 0, even for an entry whose wide redraw has its own
            // scale.
            replay_entry(e, &bound, s_shift_hi, xoff, xhalf, 1.0f, 0.0f);
        }
        replay_close(&bound);
    }
    hiw_flush_tail();
}

/* ---- tiles ---- */

HiwTile* hiw_alloc_tile(int x0, int x1, unsigned replace_mask) {
    const int s = s_out_scale;
    int kept = 0;
    uint64_t kept_bytes = 0;
    for (int i = 0; i < s_hiw_n; ++i) {
        // Tiles about to be replaced do not count against the number or the budget.
        if (replace_mask & (1u << i)) continue;
        ++kept;
        kept_bytes += hiw_tile_bytes(s_hiw_t[i].x0, s_hiw_t[i].x1, s);
    }
    if (!hiw_tile_allowed(x0, x1, s, kept, kept_bytes, s_gl_max_dim, s_vram_budget)) return nullptr;
    const int w = (x1 - x0) * s, h = 512 * s;
    // Errors left from earlier calls would otherwise be taken for a failed allocation.
    gl_drain_errors();
    HiwTile t{x0, x1, 0, 0, 0};
    t.tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, &t.rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, t.rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The framebuffer is built only when texture and renderbuffer storage raised no error.
    const bool ok = glGetError() == GL_NO_ERROR && make_fbo(&t.fbo, t.tex, t.rb) && glGetError() == GL_NO_ERROR;
    if (!ok) {
        delete_tile(&t);
        gl_drain_errors();
        static int logged = 0;
        if (!logged) {
            logged = 1;
            std::printf("corvantix: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n",
                        w, h);
        }
        return nullptr;
    }
    // Fill: the 1x columns, then the overlapping tiles' finer content over them.
    glDisable(GL_SCISSOR_TEST);
    // Scissoring would clip the blits, so it is off here. The 1x columns are enlarged with nearest
    // sampling: with s_hr_scale 1 and an output scale of 4, [0,320) becomes 1280 pixels wide.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    const int hs = s_hr_scale;
    p_glBlitFramebuffer(x0 * hs, 0, x1 * hs, 512 * hs, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Covers the tiles to be replaced as well, which is why they are deleted further down and not
    // before. Both sides have the same scale, so pixels are copied one to one.
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& o = s_hiw_t[i];
        const int a = o.x0 > x0 ? o.x0 : x0, b = o.x1 < x1 ? o.x1 : x1;
        if (b <= a) continue;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
        p_glBlitFramebuffer((a - o.x0) * s, 0, (b - o.x0) * s, h, (a - x0) * s, 0, (b - x0) * s, h,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    int n = 0;
    // Packs the kept tiles to the front in their old order. n cannot pass i, so no tile is
    // overwritten before it is read, and the new one goes behind them.
    for (int i = 0; i < s_hiw_n; ++i) {
        if (replace_mask & (1u << i)) delete_tile(&s_hiw_t[i]);
        else s_hiw_t[n++] = s_hiw_t[i];
    }
    s_hiw_t[n] = t;
    s_hiw_n = n + 1;
    ++s_hiw_grows;
    // The blits carried colour alone, so the new tile's stencil has still to be set up.
    rebuild_target_stencil_tiled(t.fbo, w, h, 0, 0, w, h);
    const uint64_t mib = hiw_tile_bytes(x0, x1, s) >> 20;
    std::printf("corvantix: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, s, w,
                h, static_cast<unsigned long long>(mib), s_hiw_n, s_hiw_n == 1 ? "" : "s");
    std::fflush(stdout);
    return &s_hiw_t[s_hiw_n - 1];
}

// Returns a tile covering the clamped columns, making one if needed, or null when the display has
// to stay at 1x. The pointer must not be kept across another allocation.
HiwTile* hiw_ensure(int x0, int x1) {
    if (!s_hiw || !s_raster_ok || !s_ctx) return nullptr;
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 > 1024 ? 1024 : x1;
    if (x1 <= x0) return nullptr;
    // Must come before any new tile is filled. A queued batch is already in the 1x image that
    // fills the tile, so replaying it there afterwards would draw it twice, which shows with
    // semi-transparency.
    hiw_flush_queue();
    int tx0[kHiwMaxTiles], tx1[kHiwMaxTiles];
    for (int i = 0; i < s_hiw_n; ++i) {
        tx0[i] = s_hiw_t[i].x0;
        tx1[i] = s_hiw_t[i].x1;
    }
    HiwAttempt tries[3];
    int n = 0;
    const int hit = hiw_plan(tx0, tx1, s_hiw_n, x0, x1, tries, &n);
    if (hit >= 0) return &s_hiw_t[hit];
    // Tries the attempts in order of preference and stops at the first that fits. A tile marked
    // for replacement lies inside the new range, so its columns stay covered.
    for (int i = 0; i < n; ++i)
        if (HiwTile* t = hiw_alloc_tile(tries[i].x0, tries[i].x1, tries[i].replace)) return t;
    note_refused(x0 & ~63, (x1 + 63) & ~63);
    return nullptr;
}

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b) {
    if (s_hiw_n == 0 || w <= 0 || h <= 0) return;
    // Older queued batches go first, or they would later be drawn over the fill.
    hiw_flush_queue();
    const int s = s_out_scale;
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& t = s_hiw_t[i];
        const int a = x > t.x0 ? x : t.x0, c = x + w < t.x1 ? x + w : t.x1;
        if (c <= a) continue;
        bind_tile(t);
        // The quad below reaches one column or row past the rectangle on every side, and this
        // scissor cuts it to the exact edges.
        glScissor((a - t.x0) * s, y * s, (c - a) * s, h * s);
        // Drawn, not cleared: Mesa's llvmpipe orders a scissored clear of a tile out of line
        // with the drawing still pending into it (the tile's fill at creation), which then lands
        // over the cleared pixels; a fill that read back as the old colour at 4x under load.
        geo_fill_quad(static_cast<float>(a - 1), static_cast<float>(y - 1), static_cast<float>(c + 1),
                      static_cast<float>(y + h + 1), r, g, b, s_shift_hi, static_cast<float>(-t.x0),
                      static_cast<float>(t.x1 - t.x0) * 0.5f);
    }
    hr_end();
}

// Redraws a rectangle of the tiles from src, for changes that reached 1x VRAM without passing
// through the queue. The queue is drained first so that older batches do not cover the new pixels.
void hiw_refresh_rect(GLuint src, int x, int y, int w, int h) {
    if (s_hiw_n == 0 || w <= 0 || h <= 0) return;
    hiw_flush_queue();
    const int s = s_out_scale;
    static GLint loc_xoff = -1, loc_xhalf = -1, loc_src = -1, loc_stp = -1, loc_mask = -1, loc_div = -1,
                 loc_off = -1, loc_shift = -1;
    static GLuint looked = 0;
    // Uniform locations belong to a program, so they are looked up again when the program name
    // changes.
    if (looked != s_blit_hi_prog) {
        const GLuint p = s_blit_hi_prog;
        loc_xoff = p_glGetUniformLocation(p, "u_xoff");
        loc_xhalf = p_glGetUniformLocation(p, "u_xhalf");
        loc_src = p_glGetUniformLocation(p, "u_src");
        loc_stp = p_glGetUniformLocation(p, "u_stp_pass");
        loc_mask = p_glGetUniformLocation(p, "u_maskset");
        loc_div = p_glGetUniformLocation(p, "u_src_div");
        loc_off = p_glGetUniformLocation(p, "u_src_off");
        loc_shift = p_glGetUniformLocation(p, "u_shift");
        looked = p;
    }
    for (int i = 0; i < s_hiw_n; ++i) {
        const HiwTile& t = s_hiw_t[i];
        const int a = x > t.x0 ? x : t.x0, c = x + w < t.x1 ? x + w : t.x1;
        if (c <= a) continue;
        bind_tile(t);
        glcap_blend(0);
        p_glUseProgram(s_blit_hi_prog);
        p_glUniform1i(loc_src, 0);
        p_glUniform1i(loc_mask, 0);
        // Divisor s and an offset of the tile's left column address a 1x source: at 4x, pixel 40
        // of a tile starting at 256 reads column 40 / 4 + 256 = 266.
        p_glUniform1i(loc_div, s);
        p_glUniform2i(loc_off, t.x0, 0);
        p_glUniform1f(loc_shift, s_shift_hi);
        p_glUniform1f(loc_xoff, static_cast<float>(-t.x0));
        p_glUniform1f(loc_xhalf, static_cast<float>(t.x1 - t.x0) * 0.5f);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, src);
        p_glBindVertexArray(s_blit_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
        glScissor((a - t.x0) * s, y * s, (c - a) * s, h * s);
        // One draw can write a single stencil reference, so the quad is drawn twice: pass 1 writes
        // 0 and pass 2 writes 1. The stencil test always passes, so the old mask does not hold
        // back pixels.
        glcap_stencil(1);
        glStencilMask(1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glStencilFunc(GL_ALWAYS, 0, 1);
        p_glUniform1i(loc_stp, 1);
        blit_quad(static_cast<float>(a), static_cast<float>(y), static_cast<float>(c), static_cast<float>(y + h));
        glStencilFunc(GL_ALWAYS, 1, 1);
        p_glUniform1i(loc_stp, 2);
        blit_quad(static_cast<float>(a), static_cast<float>(y), static_cast<float>(c), static_cast<float>(y + h));
        // Put back to 0 because the program is shared and keeps its uniforms.
        p_glUniform1i(loc_stp, 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    hr_end();
}

// The corners are inclusive, like the drawing area they stand in for. hiw_enqueue reads area and
// depth mode from globals, so these are swapped in for the call and restored at the end.
void hiw_enqueue_depth_clear(int x0, int y0, int x1, int y1) {
    // The current native-wide target's depth is cleared with the scaled surface's: through the
    // queue when its redraws go there (so the clear lands between the batches it separates), or
    // at once.
    const bool wide = g_wide_cur && s_ws_ablate == 0;
    // Tiles force the wide clear into the queue even when PSX_GL_WIDE_QUEUE is off.
    const bool wide_queued = wide && (s_hiw_n > 0 || wide_queue_on());
    if (wide && !wide_queued) wide_clear_depth_now();
    if (s_hiw_n == 0 && !wide_queued) return;
    const int a1 = s_area_x1, b1 = s_area_y1, a2 = s_area_x2, b2 = s_area_y2;
    s_area_x1 = x0;
    s_area_y1 = y0;
    s_area_x2 = x1;
    s_area_y2 = y1;
    const int d = s_hq_depth_cur;
    s_hq_depth_cur = 2;
    if (wide_queued || hiw_area_hits_tiles()) {
        // A null vertex pointer is fine here, as a count of 0 copies nothing.
        HiwEntry* e = hiw_enqueue(2, nullptr, 0, 1);
        if (!e) {
            hiw_flush_queue();
            e = hiw_enqueue(2, nullptr, 0, 1);
        }
        // The wide scissor takes its rows from the entry's area, which is the rectangle swapped in
        // above.
        if (e && wide_queued) hiw_wide_set(e, 0);
        else if (wide_queued) wide_clear_depth_now();  // the queue is drawn out: nothing is behind it
    }
    s_hq_depth_cur = d;
    s_area_x1 = a1;
    s_area_y1 = b1;
    s_area_x2 = a2;
    s_area_y2 = b2;
}

// Splits a copy into bands that fit the GPU limit once scaled, and returns how many were written.
// For w 1000, limit 2048 and scale 4 a band is 512 columns: copying to the left gives (0,512) then
// (512,488), and copying to the right gives them in reverse.
int hiw_copy_bands(int sx, int dx, int w, int max_dim, int scale, int* start, int* width, int out_cap) {
    if (w <= 0 || out_cap <= 0) return 0;
    int band = (max_dim > 0 && scale > 0) ? max_dim / scale : w;
    if (band < 1) band = 1;
    const int n_all = (w + band - 1) / band;
    const int n = n_all < out_cap ? n_all : out_cap;
    // When the copy moves right, the rightmost band goes first, so no band overwrites columns that
    // a later band has still to read.
    const bool right_to_left = sx < dx;
    for (int i = 0; i < n; ++i) {
        const int k = right_to_left ? n_all - 1 - i : i;
        start[i] = k * band;
        width[i] = (k + 1) * band < w ? band : w - k * band;
    }
    return n;
}

// Sets up the tile, program, source and vertex buffer. The scissor and u_stp_pass are left to the
// caller, as copy_run does.
void hiw_blit_begin(const HiwTile& t, GLuint src, int div, int off_x, int off_y, int mask_set) {
    bind_tile(t);
    glcap_blend(0);
    const GLuint p = s_blit_hi_prog;
    p_glUseProgram(p);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src);
    p_glUniform1i(p_glGetUniformLocation(p, "u_src"), 0);
    p_glUniform1i(p_glGetUniformLocation(p, "u_maskset"), mask_set);
    p_glUniform1i(p_glGetUniformLocation(p, "u_src_div"), div);
    p_glUniform2i(p_glGetUniformLocation(p, "u_src_off"), off_x, off_y);
    p_glUniform1f(p_glGetUniformLocation(p, "u_shift"), s_shift_hi);
    p_glUniform1f(p_glGetUniformLocation(p, "u_xoff"), static_cast<float>(-t.x0));
    p_glUniform1f(p_glGetUniformLocation(p, "u_xhalf"), static_cast<float>(t.x1 - t.x0) * 0.5f);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
}

namespace {

GLuint s_hiw_scratch_tex = 0, s_hiw_scratch_fbo = 0;
int s_hiw_scratch_w = 0, s_hiw_scratch_h = 0, s_hiw_scratch_refused = 0;

// Makes the scratch at least the size asked for and keeps it for later copies. False means it
// could not grow, and the caller then draws without it.
bool hiw_scratch_grow(int need_w, int need_h) {
    if (!s_hiw_scratch_tex) {
        glGenTextures(1, &s_hiw_scratch_tex);
        glBindTexture(GL_TEXTURE_2D, s_hiw_scratch_tex);
        tex_params(GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (!stage_tex_grow(s_hiw_scratch_tex, &s_hiw_scratch_w, &s_hiw_scratch_h, need_w, need_h,
                        "high-resolution copy scratch", &s_hiw_scratch_refused))
        return false;
    // Attached once: growing keeps the same texture name, so the framebuffer need not be rebuilt.
    if (!s_hiw_scratch_fbo) {
        p_glGenFramebuffers(1, &s_hiw_scratch_fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hiw_scratch_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hiw_scratch_tex, 0);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    return true;
}

/* One run of destination columns [c0, c1) x rows [dy, dy + h) drawn into the tile with the two
 * mask passes of a copy. */
void copy_run(const HiwTile& t, int c0, int c1, int dy, int h) {
    const int s = s_out_scale;
    const GLint stp = p_glGetUniformLocation(s_blit_hi_prog, "u_stp_pass");
    glScissor((c0 - t.x0) * s, dy * s, (c1 - c0) * s, h * s);
    const float a = static_cast<float>(c0), b = static_cast<float>(dy), c = static_cast<float>(c1),
                d = static_cast<float>(dy + h);
    mask_stencil_ex(s_mask_set, s_mask_check);
    p_glUniform1i(stp, 1);
    blit_quad(a, b, c, d);
    mask_stencil_second_pass(s_mask_set, s_mask_check);
    p_glUniform1i(stp, 2);
    blit_quad(a, b, c, d);
    // Leaves the shared program without a pass selected for its next user.
    p_glUniform1i(stp, 0);
}

}  // namespace

// Copies a VRAM rectangle within the tiles. Source columns that a tile holds come at full
// resolution by way of the scratch texture, and the rest come from the caller's scratch, whose
// copy of the source starts at (sox, soy).
void hiw_copy_rect(int sx, int sy, int dx, int dy, int w, int h, GLuint scratch, int sox, int soy) {
    if (s_hiw_n == 0 || w <= 0 || h <= 0) return;
    bool touches = false;
    for (int i = 0; i < s_hiw_n; ++i)
        if (overlaps(dx, dx + w, s_hiw_t[i].x0, s_hiw_t[i].x1)) touches = true;
    if (!touches) return;  // no tile shows the destination
    // Both source and destination tiles must hold everything drawn before the copy.
    hiw_flush_queue();
    const int s = s_out_scale, hs = s_hr_scale > 0 ? s_hr_scale : 1;
    // The 1x source is read at the internal scale of the copy scratch.
    const int div = (s % hs == 0) ? s / hs : 1;
    int bstart[1024], bwidth[1024];
    const int nb = hiw_copy_bands(sx, dx, w, s_gl_max_dim, s, bstart, bwidth, 1024);
    // A band is gathered and drawn before the next is gathered, so the order from hiw_copy_bands
    // matters when source and destination overlap.
    for (int k = 0; k < nb; ++k) {
        const int b0 = bstart[k], bw = bwidth[k];
        // Gather: the band's source columns that a tile holds, at the output scale.
        static uint8_t hi_src[1024];
        // One flag per band column, 1 when the scratch holds it. If the scratch cannot grow the
        // flags stay 0 and the whole band is drawn from the 1x source.
        std::memset(hi_src, 0, static_cast<size_t>(bw));
        if (hiw_scratch_grow(bw * s, h * s)) {
            glDisable(GL_SCISSOR_TEST);
            for (int i = 0; i < s_hiw_n; ++i) {
                const HiwTile& t = s_hiw_t[i];
                // Source [300,500) against tile [256,448) gives [300,448): flags 0 to 147 are set,
                // and the other 52 columns come from another tile or from 1x.
                const int a = sx + b0 > t.x0 ? sx + b0 : t.x0;
                const int c = sx + b0 + bw < t.x1 ? sx + b0 + bw : t.x1;
                if (c <= a) continue;
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
                p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hiw_scratch_fbo);
                p_glBlitFramebuffer((a - t.x0) * s, sy * s, (c - t.x0) * s, (sy + h) * s, (a - sx - b0) * s, 0,
                                    (c - sx - b0) * s, h * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                std::memset(hi_src + (a - sx - b0), 1, static_cast<size_t>(c - a));
            }
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        // Draw: each tile the band's destination reaches, run by run of equally sourced columns.
        const int d0 = dx + b0, d1 = dx + b0 + bw;
        for (int i = 0; i < s_hiw_n; ++i) {
            const HiwTile& t = s_hiw_t[i];
            const int a = d0 > t.x0 ? d0 : t.x0, c = d1 < t.x1 ? d1 : t.x1;
            if (c <= a) continue;
            int run = a;
            while (run < c) {
                // Source and destination columns have the same offset inside the band, so the
                // flags index both. A run ends where the flag changes, because its source texture
                // and divisor change with it.
                const uint8_t m = hi_src[run - d0];
                int end = run + 1;
                while (end < c && hi_src[end - d0] == m) ++end;
                // The scratch begins at the band's first column and at row 0, so the offset takes
                // d0 and dy away: at 4x, tile 256 with d0 266 gives -40, and tile pixel 40 reads
                // scratch column 0.
                if (m) hiw_blit_begin(t, s_hiw_scratch_tex, 1, (t.x0 - d0) * s, -dy * s, s_mask_set);
                else
                    hiw_blit_begin(t, scratch, div, (t.x0 - dx + sox) * hs, (soy - dy) * hs, s_mask_set);
                copy_run(t, run, end, dy, h);
                run = end;
            }
            glBindTexture(GL_TEXTURE_2D, 0);
            hr_end();
        }
    }
}

// Sizes go back to 0 with the names, so that the next copy allocates storage again. With delete_gl
// 0 the names are dropped without a GL call.
void hiw_release_scratch(int delete_gl) {
    if (delete_gl && s_ctx) {
        if (s_hiw_scratch_fbo) p_glDeleteFramebuffers(1, &s_hiw_scratch_fbo);
        if (s_hiw_scratch_tex) glDeleteTextures(1, &s_hiw_scratch_tex);
    }
    s_hiw_scratch_tex = s_hiw_scratch_fbo = 0;
    s_hiw_scratch_w = s_hiw_scratch_h = 0;
}

// Returns the window to its starting state. Queued entries are discarded, not drawn, and their
// arrays stay allocated. PSX_GL_WIDE_QUEUE is read again on next use.
void hiw_reset(int delete_gl) {
    hiw_release_scratch(delete_gl);
    s_wide_queue = -1;
    for (int i = 0; i < s_hiw_n; ++i) {
        if (delete_gl) delete_tile(&s_hiw_t[i]);
        else s_hiw_t[i] = HiwTile{};
    }
    s_hiw_n = 0;
    s_hiw_grows = 0;
    s_hiw_last_x0 = s_hiw_last_x1 = 0;
    s_hiw_refused_logged = 0;
    s_hq_n = 0;
    s_hq_vn = 0;
    s_hq_depth_cur = 0;
}

}  // namespace glr
