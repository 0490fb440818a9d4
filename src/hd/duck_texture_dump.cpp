// Texture dumping of the second pack format: each draw records which region of which tracked
// source it used with which palette (cheap, in memory); finalising a source converts its regions
// to RGBA images named as their replacements must be named and hands them to the worker.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

#include "hd/duck_texture_pack_internal.h"

namespace cvx::hd::duck {

namespace {

// Remembers which parts of uploads or texture pages the draws sampled, and turns them into named
// RGBA images for the worker. A draw goes through record_usage, which merges it into a record of
// the source or adds one; finalize_record later names and converts each record and queues the
// result. Finalising happens at checkpoints, which keep the records, and when the record budget is
// full or the dumps are flushed, which drop them. Failures are held in the pack's and the worker's
// error texts until duck_texture_pack_reset_dump clears them.
constexpr uint64_t kRecordLimit = 8191;

uint64_t snapshot_hash(const Source& s, const Rect& g) {
    std::vector<uint16_t> words;
    // The rows are packed without gaps, so the hash depends on the region's words alone and not on
    // the width of the source around it.
    words.reserve(size_t(g.w) * g.h);
    for (uint32_t row = 0; row < g.h; ++row) {
        const uint16_t* src = s.words.data() + size_t(g.y + row) * s.rect.w + g.x;
        words.insert(words.end(), src, src + g.w);
    }
    return duck_texture_hash_words_le(words.data(), words.size());
}

// Scales 5 bits to 8 with rounding: 0 gives 0, 16 gives 132 and 31 gives 255.
uint8_t widen(uint32_t c) { return uint8_t((c * 255 + 15) / 31); }

void put(char* buf, size_t size, const std::string& text) {
    if (buf && size) std::snprintf(buf, size, "%s", text.c_str());
}

// One record to one queued dump. false when the record could not be handed over.
bool finalize_record(DuckTexturePack& pack, const Source& s, const PaletteRecord& r) {
    const DuckTexturePackConfig& cfg = pack.config;
    // Texels per 16-bit word: 4, 2 and 1 for modes 0, 1 and 2. Rectangles are in words across
    // while key offsets and widths are in texels, so 64 words in mode 0 become 256 texels.
    const uint32_t d = 4u >> r.mode;
    const Rect g = s.kind == 1 && cfg.dump_full_texture_pages ? Rect{0, 0, s.rect.w, s.rect.h} : r.rect;
    // A record left out by the settings counts as handled; returning false would keep its source
    // pending and report a failure.
    if (r.mode == 2 && !cfg.dump_c16_textures) return true;
    if (d * g.w < cfg.dump_texture_width_threshold || g.h < cfg.dump_texture_height_threshold) return true;
    DuckTextureKey key{};
    // An upload is named by the hash of all its words, with the offset telling the region, whereas
    // a page is named by the hash of the region alone. Changes elsewhere in a page therefore leave
    // the name's hash as it is.
    key.texture_hash = s.kind == 0 ? s.hash : snapshot_hash(s, g);
    key.palette_hash = r.palette_hash;
    key.source_width = uint16_t(s.rect.w);
    key.source_height = uint16_t(s.rect.h);
    key.offset_x = uint16_t(d * g.x);
    key.offset_y = uint16_t(g.y);
    key.width = uint16_t(d * g.w);
    key.height = uint16_t(g.h);
    key.kind = s.kind;
    key.format = r.mode;
    key.semi_transparent = r.semi && !cfg.dump_texture_force_alpha_channel;
    // The full index range is the default. Direct colour must carry 0 here, or valid_key refuses
    // the key.
    key.palette_max = r.mode == 0 ? 15 : r.mode == 1 ? 255 : 0;
    const auto texel_index = [&](uint32_t i, uint32_t j) -> uint32_t {
        const uint16_t word = s.words[size_t(g.y + i) * s.rect.w + g.x + j / d];
        // The lowest bits are the leftmost texel: in mode 0 the word 0x4321 yields the indices 1,
        // 2, 3, 4.
        return r.mode == 0 ? (word >> (4 * (j % 4))) & 15u : (word >> (8 * (j % 2))) & 255u;
    };
    if (cfg.reduce_palette_range && r.mode <= 1) {
        uint32_t lo = 255, hi = 0;
        for (uint32_t i = 0; i < g.h; ++i)
            for (uint32_t j = 0; j < d * g.w; ++j) {
                const uint32_t v = texel_index(i, j);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        // A CLUT cut off at the right edge of VRAM has fewer entries than the mode allows, so the
        // range is held to those captured: 64 entries give a top of 63.
        const uint32_t top = r.palette_count ? r.palette_count - 1u : 0u;
        key.palette_min = uint8_t(std::min(lo, top));
        key.palette_max = uint8_t(std::min(hi, top));
        // Kept as packs of this format expect: the hash starts at the CLUT's first entry.
        key.palette_hash = duck_texture_hash_words_le(r.palette, size_t(key.palette_max - key.palette_min + 1));
    }
    char name[192];
    if (!duck_texture_format_name(&key, name, sizeof name)) return true;
    // Checked before the conversion, so a name already in the history costs no image.
    if (pack.dump_history->stems.count(name)) return true;
    auto image = std::make_shared<Image>();
    image->width = d * g.w;
    image->height = g.h;
    image->pixels.resize(size_t(image->width) * image->height * 4);
    for (uint32_t i = 0; i < g.h; ++i)
        for (uint32_t j = 0; j < image->width; ++j) {
            const uint16_t texel =
                r.mode == 2 ? s.words[size_t(g.y + i) * s.rect.w + g.x + j] : r.palette[texel_index(i, j)];
            uint8_t* o = &image->pixels[(size_t(i) * image->width + j) * 4];
            o[0] = widen(texel & 31);
            o[1] = widen((texel >> 5) & 31);
            o[2] = widen((texel >> 10) & 31);
            // Unless alpha is forced, the word 0 is fully transparent, and a texel with bit 15 set
            // gets 143 when the record was drawn semi-transparent. Black with bit 15 set is
            // 0x8000, not 0, so it stays visible.
            o[3] = cfg.dump_texture_force_alpha_channel ? 255
                   : texel == 0                         ? 0
                   : (texel & 0x8000) && r.semi         ? 143
                                                        : 255;
        }
    return queue_dump(pack, Dump{pack.dumps_dir / (std::string(name) + ".png"), std::move(image)});
}

bool record_usage(DuckTexturePack& pack, Source& s, const Rect& used, const HdTextureDrawQuery& q, bool semi) {
    s.used = true;
    PaletteRecord rec;
    // Stored relative to the source's origin, as finalising indexes the source's own words. The
    // used rectangle must start inside the source, or the unsigned differences wrap.
    rec.rect = Rect{used.x - s.rect.x, used.y - s.rect.y, used.w, used.h};
    rec.clut_x = q.clut_x;
    rec.clut_y = q.clut_y;
    rec.page_x = q.page_x;
    rec.page_y = q.page_y;
    rec.mode = q.mode;
    rec.semi = semi;
    if (q.mode <= 1) {
        // The mask accepts a CLUT column only if it is a multiple of 16 below 1024.
        if ((q.clut_x & 0xFC0F) != 0 || q.clut_y >= 512) return false;
        // The CLUT does not wrap round to the next row: 256 colours at column 960 leave 64
        // entries.
        rec.palette_count = uint16_t(std::min<uint32_t>(q.mode == 0 ? 16 : 256, 1024u - q.clut_x));
        // The entries are copied because VRAM may hold something else by the time the record is
        // finalised.
        std::copy_n(q.vram + size_t(q.clut_y) * 1024 + q.clut_x, rec.palette_count, rec.palette);
        rec.palette_hash = duck_texture_hash_words_le(rec.palette, rec.palette_count);
    }
    for (PaletteRecord& r : s.records) {
        // The hash settles most mismatches cheaply; the full comparison keeps two palettes with
        // equal hashes apart.
        if (r.mode != rec.mode || r.palette_hash != rec.palette_hash ||
            !std::equal(std::begin(r.palette), std::end(r.palette), std::begin(rec.palette)))
            continue;
        if (rec.mode <= 1 && (r.clut_x != rec.clut_x || r.clut_y != rec.clut_y)) continue;
        // The record grows to the box around both regions, gaps included: 8 words at x 0 and 8 at
        // x 16 become one region 24 wide.
        const uint32_t x0 = std::min(r.rect.x, rec.rect.x), y0 = std::min(r.rect.y, rec.rect.y);
        const uint32_t x1 = std::max(r.rect.x + r.rect.w, rec.rect.x + rec.rect.w);
        const uint32_t y1 = std::max(r.rect.y + r.rect.h, rec.rect.y + rec.rect.h);
        const Rect grown{x0, y0, x1 - x0, y1 - y0};
        const bool changed = grown.x != r.rect.x || grown.y != r.rect.y || grown.w != r.rect.w ||
                             grown.h != r.rect.h || (semi && !r.semi);
        r.rect = grown;
        r.semi = r.semi || semi;
        // A record that grew has to be dumped again, under the name of its new region. A repeated
        // draw that adds nothing returns false and leaves the source as it is.
        if (changed) s.pending = true;
        return changed;
    }
    // Reached only when no record could be merged. At 8192 records, sources are finalised in list
    // order and their records dropped until there is room for one more.
    if (pack.palette_records > kRecordLimit) {
        for (const auto& src : pack.sources) {
            if (pack.palette_records <= kRecordLimit) break;
            // Sources of another owner are passed over, as finalize_source would report success
            // for them without freeing a record.
            if (src->owner != &pack || src->records.empty()) continue;
            if (!finalize_source(pack, *src, false)) return false;
        }
        if (pack.palette_records > kRecordLimit) {
            pack.runtime_error = "palette record budget exhausted";
            return false;
        }
    }
    s.records.push_back(rec);
    ++pack.palette_records;
    s.pending = true;
    return true;
}

// Keeps the records, so later draws can still merge into them. The remaining sources are tried
// even after one has failed.
int checkpoint(DuckTexturePack& pack, char* buf, size_t size) {
    bool ok = true;
    for (const auto& s : pack.sources)
        if (s->pending && !finalize_source(pack, *s, true)) ok = false;
    if (ok) return 1;
    put(buf, size, pack.runtime_error);
    return -1;
}

}  // namespace

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool finalize_source(DuckTexturePack& pack, Source& s, bool keep) {
    if (s.owner != &pack) return true;
    bool ok = true;
    for (const PaletteRecord& r : s.records)
        if (!finalize_record(pack, s, r)) ok = false;
    // On failure the source stays pending with its records, so a later call can try again.
    if (!ok) return false;
    s.pending = false;
    if (!keep) {
        // Gives the dropped records back to the budget; the minimum keeps the unsigned count from
        // wrapping below 0.
        pack.palette_records -= std::min<uint64_t>(pack.palette_records, s.records.size());
        s.records.clear();
    }
    return true;
}

}  // namespace cvx::hd::duck

using namespace cvx::hd::duck;

extern "C" {

// Returns 1 when the draw recorded something new, 0 when it added nothing and -1 on failure, with
// the reason in buf.
int duck_texture_pack_dump_draw(DuckTexturePack* pack, const HdTextureDrawQuery* q, int semi, char* buf, size_t size) {
    if (!pack || !q) return -1;
    try {
        Rect qr;
        if (!query_rect(q, qr)) return 0;
        {
            // Writing happens on the worker, so its failure shows up at a later draw. The block
            // ends the lock before recording begins.
            std::lock_guard<std::mutex> lock(pack->worker.mutex);
            if (!pack->worker.dump_error.empty()) {
                put(buf, size, pack->worker.dump_error);
                return -1;
            }
        }
        // Done before the mode test, so uploads count as used even when their draws are not
        // dumped.
        for (Upload& u : pack->uploads)
            if (overlaps(u.rect, qr)) u.source->used = true;
        if (q->mode == 2 && !pack->config.dump_c16_textures) return 0;
        bool any = false;
        if (!pack->config.dump_texture_pages) {
            for (size_t i = 0; i < pack->uploads.size(); ++i) {
                Upload& u = pack->uploads[i];
                if (!overlaps(u.rect, qr)) continue;
                // Each upload records just its own share of the draw: an upload at x 0 to 64 and a
                // draw at x 32 to 96 give 32 to 64.
                const uint32_t x0 = std::max(u.rect.x, qr.x), y0 = std::max(u.rect.y, qr.y);
                const uint32_t x1 = std::min(u.rect.x + u.rect.w, qr.x + qr.w);
                const uint32_t y1 = std::min(u.rect.y + u.rect.h, qr.y + qr.h);
                const std::shared_ptr<Source> src = u.source;  // recording may evict and shift the list
                if (record_usage(*pack, *src, Rect{x0, y0, x1 - x0, y1 - y0}, *q, semi != 0)) any = true;
            }
        } else {
            std::shared_ptr<Source> page;
            // One page gets a separate snapshot for each mode and CLUT position; in mode 2 the
            // CLUT plays no part.
            for (const PageSource& p : pack->page_sources)
                if (p.mode == q->mode && p.source->rect.x == q->page_x && p.source->rect.y == q->page_y &&
                    (q->mode == 2 || (p.clut_x == q->clut_x && p.clut_y == q->clut_y))) {
                    page = p.source;
                    break;
                }
            bool ok = true;
            if (!page) {
                // 64, 128 or 256 words across make 256 texels in each mode.
                const Rect whole{q->page_x, q->page_y, q->mode == 0 ? 64u : q->mode == 1 ? 128u : 256u, 256u};
                page = capture_source(*pack, whole, q->vram, 1);
                if (page)
                    pack->page_sources.push_back(PageSource{page, q->mode, q->clut_x, q->clut_y});
                else
                    ok = false;
            }
            if (ok) any = record_usage(*pack, *page, qr, *q, semi != 0);
        }
        if (!pack->runtime_error.empty()) {
            put(buf, size, pack->runtime_error);
            return -1;
        }
        // The clock is read only on every 256th draw that gets this far, and checkpoints are at
        // least a second apart.
        if (++pack->dump_draws % 256 == 0 && steady_ns() >= pack->next_checkpoint) {
            if (checkpoint(*pack, buf, size) < 0) return -1;
            pack->next_checkpoint = steady_ns() + 1000000000;
        }
        return any ? 1 : 0;
    } catch (const std::exception& e) {
        put(buf, size, e.what());
    } catch (...) {
        put(buf, size, "texture dump allocation failed");
    }
    return -1;
}

int duck_texture_pack_checkpoint_dumps(DuckTexturePack* pack, char* buf, size_t size) {
    if (!pack) return -1;
    try {
        return checkpoint(*pack, buf, size);
    } catch (const std::exception& e) {
        put(buf, size, e.what());
    } catch (...) {
        put(buf, size, "texture dump checkpoint allocation failed");
    }
    return -1;
}

int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    if (!pack) return -1;
    try {
        bool ok = true;
        for (const auto& s : pack->sources)
            if (!finalize_source(*pack, *s, false)) ok = false;
        // Waits even if a source failed, so that images already queued are finished before the
        // return.
        const std::string worker_error = wait_dumps(*pack);
        if (!worker_error.empty()) {
            put(buf, size, worker_error);
            return -1;
        }
        if (!ok) {
            put(buf, size, pack->runtime_error);
            return -1;
        }
        return 1;
    } catch (const std::exception& e) {
        put(buf, size, e.what());
    } catch (...) {
        put(buf, size, "texture dump finalization allocation failed");
    }
    return -1;
}

void duck_texture_pack_reset_dump(DuckTexturePack* pack) {
    if (!pack) return;
    // Must come first: pending records are named and queued against the old history. Its result is
    // ignored, since both error texts are cleared below.
    duck_texture_pack_flush_dumps(pack, nullptr, 0);
    // A fresh object rather than a cleared one, so any other holder of the old shared pointer
    // keeps its names.
    pack->dump_history = std::make_shared<DumpHistory>();
    pack->runtime_error.clear();
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.dump_error.clear();
}

}  // extern "C"
