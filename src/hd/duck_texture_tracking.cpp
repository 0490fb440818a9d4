// VRAM source tracking of the second pack format: snapshots of uploads under a byte budget
// (oldest evicted first), coalescing of strip uploads, invalidation that cuts uploads around
// overwritten areas, and VRAM copies that re-capture the uploads they write into.
#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "hd/duck_texture_pack_internal.h"

namespace cvx::hd::duck {

namespace {

// This is 1024 words a row times 512 rows. Tracking and copying refuse a shorter buffer up front,
// because capture_source indexes rows without checking again.
constexpr size_t kVramWords = 524288;
// It is tested with <= before one more element is added, so a list that passes at 8191 ends at
// 8192.
constexpr size_t kCountLimit = 8191;

// Two bytes for each 16-bit word. It has to give the same figure that capture_source added, or
// snapshot_bytes drifts as sources come and go.
uint64_t snapshot_size(const Source& s) { return 2ull * s.rect.w * s.rect.h; }

bool inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// The width is in VRAM words, not texels: 256 texels across take 64 words at 4 bits, 128 at 8 bits
// and 256 at 16 bits.
Rect page_area(const MatchCache& m) {
    return Rect{m.page_x, m.page_y, m.mode == 0 ? 64u : m.mode == 1 ? 128u : 256u, 256u};
}

// The row is clipped at the right edge of VRAM: 256 entries from clut_x 1008 leave 16 words. From
// 1024 on the width is 0, which overlaps treats as touching nothing.
Rect clut_row(const MatchCache& m) {
    const uint32_t n = m.mode == 0 ? 16u : 256u;
    return Rect{m.clut_x, m.clut_y, std::min(n, 1024u - std::min<uint32_t>(m.clut_x, 1024u)), 1u};
}

// A page source also goes stale when a palette that its records were drawn with is overwritten,
// even if its texels stand. Only modes 0 and 1 read a palette.
bool page_touches(const PageSource& ps, const Rect& p) {
    if (overlaps(ps.source->rect, p)) return true;
    for (const PaletteRecord& r : ps.source->records)
        if (r.mode <= 1 && overlaps(Rect{r.clut_x, r.clut_y, r.palette_count, 1}, p)) return true;
    return false;
}

bool match_touches(const MatchCache& m, const Rect& p) {
    return overlaps(page_area(m), p) || (m.mode <= 1 && overlaps(clut_row(m), p));
}

// A read-only pass first looks for anything under the pieces, so a write to untracked VRAM changes
// neither the lists nor the revision. The second pass then cuts or drops what each piece touches.
// Pieces must already lie inside VRAM, since wrapping is resolved by the caller.
void invalidate_pieces(DuckTexturePack& pack, const Rect* pieces, int count) {
    bool any = false;
    for (int i = 0; i < count && !any; ++i) {
        const Rect& p = pieces[i];
        for (const Upload& u : pack.uploads) any = any || overlaps(u.rect, p);
        for (const PageSource& ps : pack.page_sources) any = any || page_touches(ps, p);
        for (const HashCacheEntry& h : pack.hash_cache) any = any || overlaps(h.rect, p);
        for (const MatchCache& m : pack.match_cache) any = any || match_touches(m, p);
    }
    if (!any) return;  // the common case: nothing tracked under the written area
    ++pack.revision;
    bool changing = false;
    try {
        for (int i = 0; i < count; ++i) {
            const Rect& p = pieces[i];
            if (std::any_of(pack.uploads.begin(), pack.uploads.end(), [&](const Upload& u) { return overlaps(u.rect, p); })) {
                std::vector<Upload> next;
                next.reserve(pack.uploads.size() + 4);
                for (const Upload& u : pack.uploads) {
                    if (!overlaps(u.rect, p)) {
                        // Cutting can lengthen the list, so uploads that no longer fit are
                        // dropped, and changing is set so that their sources get retired.
                        if (next.size() > kCountLimit)
                            changing = true;
                        else
                            next.push_back(u);
                        continue;
                    }
                    changing = true;
                    // An upload that is fully covered, or that has been cut max_vram_write_splits
                    // times already, is dropped whole. The 8188 leaves room for four more pieces,
                    // which keeps the list within 8192.
                    if (u.splits < int32_t(pack.config.max_vram_write_splits) && !inside(u.rect, p) &&
                        next.size() <= 8188) {
                        const uint32_t ix0 = std::max(u.rect.x, p.x), iy0 = std::max(u.rect.y, p.y);
                        const uint32_t ix1 = std::min(u.rect.x + u.rect.w, p.x + p.w);
                        const uint32_t iy1 = std::min(u.rect.y + u.rect.h, p.y + p.h);
                        // Top and bottom strips take the full width, left and right only the
                        // overlapped rows, so the pieces never overlap each other. A 16x16 write
                        // at (16,16) in a 64x64 upload at (0,0) leaves 64x16 at (0,0), 64x32 at
                        // (0,32), 16x16 at (0,16) and 32x16 at (32,16).
                        const Rect cuts[4] = {
                            {u.rect.x, u.rect.y, u.rect.w, iy0 - u.rect.y},
                            {u.rect.x, iy1, u.rect.w, u.rect.y + u.rect.h - iy1},
                            {u.rect.x, iy0, ix0 - u.rect.x, iy1 - iy0},
                            {ix1, iy0, u.rect.x + u.rect.w - ix1, iy1 - iy0},
                        };
                        // Empty strips are skipped. The others share the old source and remember
                        // their own rectangle, so the snapshot is still the whole original upload.
                        for (const Rect& c : cuts)
                            if (c.w && c.h) next.push_back(Upload{u.source, c, u.splits + 1});
                    }
                }
                pack.uploads = std::move(next);
            }
            if (std::erase_if(pack.page_sources, [&](const PageSource& ps) { return page_touches(ps, p); })) changing = true;
            std::erase_if(pack.hash_cache, [&](const HashCacheEntry& h) { return overlaps(h.rect, p); });
            std::erase_if(pack.match_cache, [&](const MatchCache& m) { return match_touches(m, p); });
        }
    } catch (const std::bad_alloc&) {
        // With memory short the lists may be half updated, so all of them are emptied: losing
        // matches is preferred to matching overwritten texels. The sources keep their byte count
        // until a later retire or eviction takes them.
        pack.uploads.clear();
        pack.page_sources.clear();
        pack.hash_cache.clear();
        pack.match_cache.clear();
        return;
    }
    // Only uploads and page sources hold references to sources, so changes to the two caches alone
    // need no sweep.
    if (changing) retire_unused(pack);
}

}  // namespace

// The result is in pack.sources but no upload refers to it yet. The caller must add one before the
// next retire_unused, which would otherwise drop it. The rectangle must lie inside VRAM. Null
// means that the snapshot is over budget or that room could not be made.
std::shared_ptr<Source> capture_source(DuckTexturePack& pack, const Rect& r, const uint16_t* vram, uint8_t kind) {
    const uint64_t need = 2ull * r.w * r.h;
    if (need > pack.snapshot_budget) {
        pack.runtime_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    while (!(pack.snapshot_bytes + need <= pack.snapshot_budget && pack.uploads.size() <= kCountLimit &&
             pack.sources.size() <= kCountLimit)) {
        if (pack.sources.empty()) return nullptr;
        // This copy keeps the source alive after pop_front has released the pack's own reference.
        const std::shared_ptr<Source> oldest = pack.sources.front();
        // Finalizing comes before the records are thrown away. If it fails, the source stays
        // tracked and the capture is given up.
        if (!finalize_source(pack, *oldest, false)) return nullptr;
        std::erase_if(pack.uploads, [&](const Upload& u) { return u.source == oldest; });
        std::erase_if(pack.page_sources, [&](const PageSource& p) { return p.source == oldest; });
        pack.snapshot_bytes -= snapshot_size(*oldest);
        pack.sources.pop_front();
        // Cached results may have been found through the uploads just removed.
        pack.match_cache.clear();
    }
    auto s = std::make_shared<Source>();
    s->rect = r;
    s->kind = kind;
    s->owner = &pack;
    s->words.resize(size_t(r.w) * r.h);
    for (uint32_t row = 0; row < r.h; ++row)
        std::copy_n(vram + size_t(r.y + row) * 1024 + r.x, r.w, s->words.begin() + long(size_t(row) * r.w));
    // The hash covers the packed rows without the VRAM stride, so the same words give the same
    // hash wherever they were uploaded.
    s->hash = duck_texture_hash_words_le(s->words.data(), s->words.size());
    pack.snapshot_bytes += need;
    pack.sources.push_back(s);
    return s;
}

// Collects every source that an upload or page source still refers to, then finalizes and removes
// the rest.
void retire_unused(DuckTexturePack& pack) {
    std::unordered_set<const Source*> referenced;
    for (const Upload& u : pack.uploads) referenced.insert(u.source.get());
    for (const PageSource& p : pack.page_sources) referenced.insert(p.source.get());
    for (auto it = pack.sources.begin(); it != pack.sources.end();) {
        if (referenced.count(it->get())) {
            ++it;
            continue;
        }
        // A source that cannot be finalized stays, with its bytes still counted, so its records
        // are not lost. An error text already present is kept.
        if (!finalize_source(pack, **it, false)) {
            if (pack.runtime_error.empty()) pack.runtime_error = "texture dump could not be finalized";
            ++it;
            continue;
        }
        pack.snapshot_bytes -= snapshot_size(**it);
        // The clamp stops the unsigned counter from wrapping below zero.
        pack.palette_records -= std::min<uint64_t>(pack.palette_records, (*it)->records.size());
        it = pack.sources.erase(it);
    }
}

}  // namespace cvx::hd::duck

using namespace cvx::hd::duck;

extern "C" {

int duck_texture_pack_track_upload(DuckTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                   const uint16_t* vram, size_t vram_words) {
    if (!pack) return 0;
    // This runs before the checks because the write has happened even when the upload cannot be
    // tracked.
    duck_texture_pack_invalidate(pack, x, y, w, h);
    if (!vram || vram_words < kVramWords || w == 0 || h == 0 || x + w > 1024 || y + h > 512) return 0;
    const Rect u{x, y, w, h};
    if (!pack->uploads.empty()) {
        const Upload& last = pack->uploads.back();
        // Taken by value, because pop_back below destroys the upload it is reached through.
        const Rect s = last.source->rect;
        // The new strip must continue the last source exactly: after a 64x16 upload at (0,0), one
        // of 64x16 at (0,16) gives a single 64x32 source.
        const bool vertical = x == s.x && w == s.w && y == s.y + s.h && h <= pack->config.max_vram_write_coalesce_height;
        const bool horizontal = y == s.y && h == s.h && x == s.x + s.w && w <= pack->config.max_vram_write_coalesce_width;
        // Once a source has been cut or drawn from, it must keep its own size and hash, so it is
        // no longer extended.
        if ((vertical || horizontal) && last.splits == 0 && !last.source->used) {
            const Rect m{s.x, s.y, vertical ? s.w : s.w + w, vertical ? s.h + h : s.h};
            pack->uploads.pop_back();
            // The old strip's bytes are released before the larger area is captured, so both do
            // not count against the budget. The merged snapshot is read afresh from vram, which
            // must already hold the new strip.
            retire_unused(*pack);
            auto src = capture_source(*pack, m, vram, 0);
            if (!src) return 0;
            pack->uploads.push_back(Upload{src, m, 0});
            pack->match_cache.clear();
            return 1;
        }
    }
    auto src = capture_source(*pack, u, vram, 0);
    if (!src) return 0;
    pack->uploads.push_back(Upload{src, u, 0});
    pack->match_cache.clear();
    return 1;
}

void duck_texture_pack_reset_tracking(DuckTexturePack* pack) {
    if (!pack) return;
    const bool flushed = duck_texture_pack_flush_dumps(pack, nullptr, 0) != -1;
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->pending_copies.clear();
    pack->copy_active = false;
    // When flushing failed, the sources and their counters stay, since their records have not all
    // reached the dump queue.
    if (flushed) {
        pack->sources.clear();
        pack->snapshot_bytes = 0;
        pack->palette_records = 0;
    }
    pack->hash_cache.clear();
    pack->match_cache.clear();
    ++pack->revision;
}

// Everything is built in local containers and moved in at the end, so a refusal leaves the
// target's tracking lists as they were, apart from what flushing does.
int duck_texture_pack_copy_tracking(DuckTexturePack* to, const DuckTexturePack* from) {
    if (!to || !from) return 0;
    if (to == from) return 1;
    try {
        std::unordered_map<const Source*, std::shared_ptr<Source>> clones;
        std::deque<std::shared_ptr<Source>> queue;
        std::vector<Upload> uploads;
        std::vector<PageSource> pages;
        uint64_t bytes = 0, records = 0;
        const bool same_root = to->root == from->root;
        // Clones are keyed by the original's address. Several pieces of one upload therefore share
        // one clone, and its bytes are counted once.
        const auto clone = [&](const std::shared_ptr<Source>& src) {
            auto& c = clones[src.get()];
            if (!c) {
                c = std::make_shared<Source>(*src);
                c->owner = to;
                // Records made for another folder have to be dumped again into this one.
                if (!same_root && !c->records.empty()) c->pending = true;
                queue.push_back(c);
                bytes += snapshot_size(*c);
                records += c->records.size();
            }
            return c;
        };
        for (const Upload& u : from->uploads) uploads.push_back(Upload{clone(u.source), u.rect, u.splits});
        for (const PageSource& p : from->page_sources) pages.push_back(PageSource{clone(p.source), p.mode, p.clut_x, p.clut_y});
        if (to->snapshot_budget < bytes) return 0;
        if (duck_texture_pack_flush_dumps(to, nullptr, 0) == -1) return 0;
        to->uploads = std::move(uploads);
        to->page_sources = std::move(pages);
        to->sources = std::move(queue);
        to->snapshot_bytes = bytes;
        to->palette_records = records;
        // Both packs then share one history object, not a copy of it.
        if (same_root) to->dump_history = from->dump_history;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    to->pending_copies.clear();
    to->copy_active = false;
    to->hash_cache.clear();
    to->match_cache.clear();
    ++to->revision;
    return 1;
}

void duck_texture_pack_invalidate(DuckTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (!pack || w == 0 || h == 0) return;
    // A size beyond VRAM itself cannot be split into four wrapped pieces, so all tracking is
    // reset.
    if (w > 1024 || h > 512) {
        duck_texture_pack_reset_tracking(pack);
        return;
    }
    const uint32_t px = x % 1024, py = y % 512;
    // A write past the right or bottom edge wraps to the other side: x 1000 with w 100 gives 24
    // words at 1000 and 76 at 0.
    const uint32_t w0 = std::min(w, 1024 - px), w1 = w - w0, h0 = std::min(h, 512 - py), h1 = h - h0;
    Rect pieces[4];
    int n = 0;
    for (const Rect& r : {Rect{px, py, w0, h0}, Rect{0, py, w1, h0}, Rect{px, 0, w0, h1}, Rect{0, 0, w1, h1}})
        if (r.w && r.h) pieces[n++] = r;
    invalidate_pieces(*pack, pieces, n);
}

// Call it before the copy changes VRAM, and end_copy afterwards. Uploads that wholly contain the
// destination are set aside here and captured again there.
int duck_texture_pack_begin_copy(DuckTexturePack* pack, uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy,
                                 uint32_t w, uint32_t h, const uint16_t* vram, size_t vram_words) {
    if (!pack || !vram || vram_words < kVramWords) return 0;
    pack->pending_copies.clear();
    pack->copy_active = false;
    // A copy that crosses an edge is not followed; its destination is only invalidated.
    if (w == 0 || h == 0 || sx + w > 1024 || sy + h > 512 || dx + w > 1024 || dy + h > 512) {
        duck_texture_pack_invalidate(pack, dx, dy, w, h);
        return 0;
    }
    const Rect d{dx, dy, w, h};
    try {
        if (pack->config.convert_copies_to_writes) {
            for (const Upload& u : pack->uploads) {
                if (!overlaps(u.rect, d)) continue;
                if (!finalize_source(*pack, *u.source, false)) {
                    pack->pending_copies.clear();
                    return 0;
                }
                if (inside(d, u.rect)) pack->pending_copies.push_back(PendingCopy{u.source->rect, u.rect, u.splits});
            }
            // These are removed before the invalidation below, which would otherwise cut them
            // around the destination.
            std::erase_if(pack->uploads, [&](const Upload& u) { return inside(d, u.rect); });
        }
    } catch (const std::bad_alloc&) {
        pack->pending_copies.clear();
        return 0;
    }
    duck_texture_pack_invalidate(pack, dx, dy, w, h);
    pack->copy_rect = d;
    pack->copy_active = true;
    return 1;
}

int duck_texture_pack_end_copy(DuckTexturePack* pack, const uint16_t* vram, size_t vram_words) {
    if (!pack || !pack->copy_active || !vram || vram_words < kVramWords) return 0;
    // Cleared first, so a second call without a new begin_copy does nothing.
    pack->copy_active = false;
    try {
        for (const PendingCopy& c : pack->pending_copies) {
            // The whole source area is read again, so the new hash describes the upload with the
            // copied texels in it. The earlier visible rectangle and split count are put back
            // unchanged.
            auto src = capture_source(*pack, c.source_rect, vram, 0);
            if (!src) {
                pack->pending_copies.clear();
                return 0;
            }
            pack->uploads.push_back(Upload{src, c.upload_rect, c.splits});
        }
    } catch (const std::bad_alloc&) {
        pack->pending_copies.clear();
        return 0;
    }
    pack->pending_copies.clear();
    pack->match_cache.clear();
    ++pack->revision;
    return 1;
}

}  // extern "C"
