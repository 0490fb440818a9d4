// Draw matching of the second pack format: which replacement parts cover the texels a draw samples,
// through tracked uploads (texupload names) and hashed page regions (texpage names). Bounded per
// draw; repeated draws are answered from a small cache.
#include <algorithm>
#include <new>

#include "hd/duck_texture_pack_internal.h"

namespace cvx::hd::duck {

namespace {

// One 16-bit word for each cell of the 1024 x 512 VRAM: 1024 * 512 = 524,288.
constexpr size_t kVramWords = 524288;
// Counts upload and page candidates together, including upload candidates turned down on geometry
// alone, so the work for one draw has a ceiling even when nothing matches.
constexpr uint64_t kExaminations = 4096;
constexpr uint64_t kGroups = 4096;
// 4,194,304 bytes, which is four times the 1 MiB of VRAM. Only regions missing from the hash cache
// are charged against it.
constexpr uint64_t kHashedBytes = 0x400000;
constexpr size_t kCollected = 256;
// The largest part list search hands out. duck_texture_pack_match_draw sizes its stack array with
// it, so the two must stay equal.
constexpr size_t kAnswered = 64;
constexpr size_t kMatchCache = 256;

}  // namespace

// Turns the sampled texel range, both ends inclusive, into the VRAM words it touches. On true, r
// lies wholly inside VRAM and vram holds all of it, which the hashing and palette reads after it
// rely on.
bool query_rect(const HdTextureDrawQuery* q, Rect& r) {
    if (!q || !q->vram || q->vram_words < kVramWords || q->mode > 2 || q->u_max < q->u_min || q->v_max < q->v_min)
        return false;
    // The mask leaves only bits 6 to 9, so page_x must be a multiple of 64 no greater than 960.
    if ((q->page_x & 0xFC3F) != 0 || (q->page_y != 0 && q->page_y != 256)) return false;
    // Texels per VRAM word: 4, 2 or 1 for modes 0, 1 and 2. A 256-texel page is therefore 64, 128
    // or 256 words wide. Mode 0 needs no edge test, since 960 + 64 is exactly 1024.
    const uint32_t u = 4u >> q->mode;
    const uint32_t page_w = 256 / u;
    if (q->mode >= 1 && q->page_x + page_w > 1024) return false;
    r.x = q->page_x + q->u_min / u;
    r.y = q->page_y + q->v_min;
    // Last word minus first word plus one, each rounded down separately. In mode 0, u 3 to 4
    // touches words 0 and 1: 4 / 4 + 1 - 3 / 4 = 2, although only two texels are sampled.
    r.w = (q->u_max / u + 1) - q->u_min / u;
    r.h = uint32_t(q->v_max) - q->v_min + 1;
    return r.x + r.w <= 1024 && r.y + r.h <= 512;
}

namespace {

// Hashes the CLUT as it stands in VRAM now and compares it with the key. Direct-colour keys have
// no palette, so they pass only with a zero hash.
bool palette_ok(const DuckTextureKey& k, const HdTextureDrawQuery& q) {
    if (k.format == 2) return k.palette_hash == 0;
    if (q.clut_x % 16 != 0 || q.clut_x >= 1024 || q.clut_y >= 512) return false;
    const uint32_t n = palette_hash_words(k.format, k.palette_min, k.palette_max, q.clut_x);
    // A zero count means the CLUT row cannot hold the words, so the candidate is refused before
    // anything is read.
    if (n == 0) return false;
    return duck_texture_hash_words_le(q.vram + size_t(q.clut_y) * 1024 + q.clut_x, n) == k.palette_hash;
}

struct Span {
    // Texels relative to the texture page's corner. Signed, because an upload may begin left of or
    // above the page.
    int32_t u0, v0, u1, v1;  // half-open
};

// The result may be empty or even inverted when the inputs do not meet, so callers must test u1 >
// u0 and v1 > v0.
Span intersect(Span a, const Span& b) {
    a.u0 = std::max(a.u0, b.u0);
    a.v0 = std::max(a.v0, b.v0);
    a.u1 = std::min(a.u1, b.u1);
    a.v1 = std::min(a.v1, b.v1);
    return a;
}

// Leaves out the entry id, path, semi_transparent flag and source geometry: candidates that differ
// only in those would replace the same texels with the same texture, and search keeps one of them.
bool same_part(const DuckTextureMatch& a, const DuckTextureMatch& b) {
    return a.key.kind == b.key.kind && a.key.format == b.key.format && a.key.texture_hash == b.key.texture_hash &&
           a.key.palette_hash == b.key.palette_hash && a.key.palette_min == b.key.palette_min &&
           a.key.palette_max == b.key.palette_max && a.origin_u == b.origin_u && a.origin_v == b.origin_v &&
           a.width == b.width && a.height == b.height && a.part_u == b.part_u && a.part_v == b.part_v &&
           a.part_w == b.part_w && a.part_h == b.part_h;
}

// Strict order for the final list: texpage before texupload, then larger texture area, then
// earlier entry. The part position comes last, because one entry can match through several
// uploads.
bool part_before(const DuckTextureMatch& a, const DuckTextureMatch& b) {
    if (a.key.kind != b.key.kind) return a.key.kind > b.key.kind;  // texpage (1) first
    const uint32_t sa = uint32_t(a.width) * a.height, sb = uint32_t(b.width) * b.height;
    if (sa != sb) return sa > sb;
    if (a.entry_id != b.entry_id) return a.entry_id < b.entry_id;
    if (a.part_v != b.part_v) return a.part_v < b.part_v;
    return a.part_u < b.part_u;
}

// State of one search, shared by the upload pass and the page pass so that both draw on one
// examination budget and fill one list.
struct Search {
    DuckTexturePack& pack;
    const HdTextureDrawQuery& q;
    Span uv;
    uint64_t examined = 0;
    bool over = false;
    std::vector<DuckTextureMatch> parts;

    // Answers false when the budget ends the search.
    bool consider(uint32_t index, int32_t origin_u, int32_t origin_v, const Span& area) {
        // True means "go on with the next candidate", not "matched"; a rejected candidate also
        // answers true. Once over is set, search throws away what it collected, because a partial
        // list could pass for a full one.
        if (++examined > kExaminations) return over = true, false;
        if (parts.size() >= kCollected) return over = true, false;
        const Entry& e = pack.entries[index];
        if (!palette_ok(e.key, q)) return true;
        const Span cand{origin_u, origin_v, origin_u + int32_t(e.key.width), origin_v + int32_t(e.key.height)};
        // The sampled texels, the replacement's full extent and the area whose content was
        // verified must all agree. Only their common part is reported.
        const Span cover = intersect(intersect(uv, cand), area);
        if (cover.u1 <= cover.u0 || cover.v1 <= cover.v0) return true;
        DuckTextureMatch m{};
        m.key = e.key;
        // Index plus one, so the id 0 of a zeroed match names no entry. Code going back to the
        // entry has to subtract one.
        m.entry_id = uint64_t(index) + 1;
        // Borrowed from the entry's string, so the pointer lives no longer than that entry.
        m.path = e.path.c_str();
        m.origin_u = origin_u;
        m.origin_v = origin_v;
        m.width = e.key.width;
        m.height = e.key.height;
        m.part_u = cover.u0;
        m.part_v = cover.v0;
        m.part_w = int16_t(cover.u1 - cover.u0);
        m.part_h = int16_t(cover.v1 - cover.v0);
        parts.push_back(m);
        return true;
    }
};

// Gives 1 with sorted parts, 0 for no match, 2 when a kept part's entry is ambiguous, and -1 when
// a limit is exceeded; out is filled only for 1. It takes no lock while changing used marks, the
// hash cache and notes, so calls on one pack must not overlap.
int search(DuckTexturePack& pack, const HdTextureDrawQuery& q, const Rect& qr, int semi,
           std::vector<DuckTextureMatch>& out) {
    const int32_t u = int32_t(4u >> q.mode);
    Search s{pack, q, Span{q.u_min, q.v_min, int32_t(q.u_max) + 1, int32_t(q.v_max) + 1}, 0, false, {}};
    const int32_t px = q.page_x, py = q.page_y;
    for (Upload& up : pack.uploads) {
        if (s.over) break;
        if (!overlaps(up.rect, qr)) continue;
        // Set by overlap alone, before the index lookup, so a source counts as used even when the
        // pack has nothing for it.
        up.source->used = true;
        const auto found = pack.upload_index[q.mode].find(up.source->hash);
        if (found == pack.upload_index[q.mode].end()) continue;
        const Rect& src = up.source->rect;
        for (uint32_t index : found->second) {
            const DuckTextureKey& k = pack.entries[index].key;
            // The two geometry rejections below count examinations without going through consider,
            // so the limit has to be tested here as well.
            if (s.examined + 1 > kExaminations) {
                s.over = true;
                break;
            }
            if (k.source_width != src.w || k.source_height != src.h) {
                ++s.examined;
                continue;
            }
            // Where the replaced texture sits in VRAM, in words. In mode 0 an offset_x of 8 texels
            // starts 2 words into the source rectangle.
            const Rect placed{src.x + k.offset_x / uint32_t(u), src.y + k.offset_y, k.width / uint32_t(u), k.height};
            if (!overlaps(placed, qr)) {
                ++s.examined;
                continue;
            }
            // The upload's own rectangle bounds the part, while the origin below comes from the
            // source rectangle. With mode 0, page_x 64, src.x 80 and offset_x 8, the origin is 8 +
            // 4 * 16 = 72; with src.x 48 it would be 8 - 64 = -56.
            const Span area{u * (int32_t(up.rect.x) - px), int32_t(up.rect.y) - py,
                            u * (int32_t(up.rect.x + up.rect.w) - px), int32_t(up.rect.y + up.rect.h) - py};
            if (!s.consider(index, int32_t(k.offset_x) + u * (int32_t(src.x) - px), int32_t(k.offset_y) + int32_t(src.y) - py,
                            area))
                break;
        }
    }
    uint64_t groups = 0, hashed = 0;
    if (!s.over && !pack.page_index[q.mode].empty()) {
        // Entries of equal geometry share a group, so one hash of the region settles all of them
        // through by_hash.
        for (auto& [geometry, g] : pack.page_index[q.mode]) {
            const Rect gr{q.page_x + g.offset_x / uint32_t(u), q.page_y + g.offset_y, g.width / uint32_t(u), g.height};
            if (!overlaps(gr, qr)) continue;
            ++groups;
            const HashCacheEntry* hit = nullptr;
            // Keyed by VRAM address and rectangle, not by content, so a stored hash holds only
            // while those words stay unchanged.
            for (const HashCacheEntry& h : pack.hash_cache)
                if (h.vram == q.vram && h.rect.x == gr.x && h.rect.y == gr.y && h.rect.w == gr.w && h.rect.h == gr.h) {
                    hit = &h;
                    break;
                }
            if (!hit) hashed += 2ull * gr.w * gr.h;
            // Tested before hashing, so the region that would pass the byte limit is never read.
            if (groups > kGroups || hashed > kHashedBytes) {
                s.over = true;
                break;
            }
            uint64_t hash;
            if (hit) {
                hash = hit->hash;
            } else {
                hash = duck_texture_hash_rect(q.vram, q.vram_words, uint16_t(gr.x), uint16_t(gr.y), uint16_t(gr.w),
                                              uint16_t(gr.h));
                if (pack.hash_cache_capacity != 0) {
                    // The oldest entry goes first. A capacity of zero turns storing off.
                    if (pack.hash_cache.size() >= pack.hash_cache_capacity) pack.hash_cache.erase(pack.hash_cache.begin());
                    pack.hash_cache.push_back(HashCacheEntry{gr, hash, q.vram});
                }
            }
            const auto found = g.by_hash.find(hash);
            if (found == g.by_hash.end()) continue;
            const Span area{u * (int32_t(gr.x) - px), int32_t(g.offset_y), u * (int32_t(gr.x + gr.w) - px),
                            int32_t(g.offset_y + g.height)};
            for (uint32_t index : found->second)
                if (!s.consider(index, int32_t(g.offset_x), int32_t(g.offset_y), area)) break;
            if (s.over) break;
        }
    }
    if (s.over) {
        if (!pack.page_budget_noted) {
            note(pack, "page candidate geometry/hash budget exceeded");
            pack.page_budget_noted = true;
        }
        return -1;
    }
    std::vector<DuckTextureMatch> kept;
    // Folds equal parts into one. The first stays unless the newcomer's semi_transparent flag
    // agrees with the draw and the kept one's does not: for a semi-transparent draw, a flag of 1
    // displaces an earlier 0, and never the reverse.
    for (const DuckTextureMatch& m : s.parts) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const DuckTextureMatch& k) { return same_part(k, m); });
        if (same == kept.end())
            kept.push_back(m);
        else if ((m.key.semi_transparent != 0) == (semi != 0) && (same->key.semi_transparent != 0) != (semi != 0))
            *same = m;
    }
    if (kept.empty()) return 0;
    if (kept.size() > kAnswered) return -1;
    // Checked after folding, so an ambiguous entry that lost to a better variant does not spoil
    // the answer.
    for (const DuckTextureMatch& m : kept)
        if (pack.entries[m.entry_id - 1].ambiguous) return 2;
    std::sort(kept.begin(), kept.end(), part_before);
    out = std::move(kept);
    return 1;
}

}  // namespace

}  // namespace cvx::hd::duck

using namespace cvx::hd::duck;

extern "C" {

int duck_texture_pack_match_parts(DuckTexturePack* pack, const HdTextureDrawQuery* q, int semi, DuckTextureMatch* out,
                                  int capacity, int* count) {
    // Cleared before any check, so every failing return leaves a count of 0.
    if (count) *count = 0;
    if (!count || !pack || !q || (!out && capacity != 0) || capacity < 0) return -1;
    Rect qr;
    // A query that cannot be mapped to VRAM is an ordinary "no match", not an error.
    if (!query_rect(q, qr)) return 0;
    // Reduces semi to 0 or 1, so that all non-zero values share cached answers.
    const int32_t want = semi != 0;
    try {
        const MatchCache* hit = nullptr;
        for (const MatchCache& m : pack->match_cache)
            if (m.semi == want && m.vram == q->vram && m.page_x == q->page_x && m.page_y == q->page_y &&
                m.mode == q->mode && m.clut_x == q->clut_x && m.clut_y == q->clut_y && m.u_min == q->u_min &&
                m.u_max == q->u_max && m.v_min == q->v_min && m.v_max == q->v_max) {
                hit = &m;
                break;
            }
        MatchCache fresh;
        if (!hit) {
            fresh.page_x = q->page_x;
            fresh.page_y = q->page_y;
            fresh.mode = q->mode;
            fresh.u_min = q->u_min;
            fresh.u_max = q->u_max;
            fresh.v_min = q->v_min;
            fresh.v_max = q->v_max;
            fresh.clut_x = q->clut_x;
            fresh.clut_y = q->clut_y;
            fresh.vram = q->vram;
            fresh.vram_words = q->vram_words;
            fresh.semi = want;
            // Answers of 0, 2 and -1 are cached too, so a draw that exceeds the budget is not
            // searched again while its entry remains. If the search runs out of memory, nothing is
            // stored.
            fresh.result = search(*pack, *q, qr, semi, fresh.parts);
            // Keeps at most 256 answers, dropping the oldest. hit is null on this path, so no
            // pointer in use refers to the dropped one.
            if (pack->match_cache.size() > kMatchCache - 1) pack->match_cache.pop_front();
            pack->match_cache.push_back(std::move(fresh));
            hit = &pack->match_cache.back();
        }
        // Too small a buffer copies nothing and leaves the count at 0; the answer stays cached for
        // a call with more room.
        if (size_t(capacity) < hit->parts.size()) return -1;
        std::copy(hit->parts.begin(), hit->parts.end(), out);
        *count = int(hit->parts.size());
        return hit->result;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Narrows the part list to a single replacement covering the whole draw. Parts that cover it only
// together give 0, and two or more full covers give 2; in both cases out is zeroed.
int duck_texture_pack_match_draw(DuckTexturePack* pack, const HdTextureDrawQuery* q, int semi, DuckTextureMatch* out) {
    if (!out) return -1;
    *out = DuckTextureMatch{};
    if (!pack || !q) return -1;
    DuckTextureMatch parts[kAnswered];
    int count = 0;
    const int r = duck_texture_pack_match_parts(pack, q, semi, parts, int(kAnswered), &count);
    if (r != 1) return r;
    int whole = 0;
    for (int i = 0; i < count; ++i) {
        const DuckTextureMatch& p = parts[i];
        // u_max is inclusive and the part's end exclusive, hence the strict comparison: a part at
        // 16 of width 16 covers u 16 to 31, as 31 < 32.
        if (q->u_min >= p.part_u && q->v_min >= p.part_v && q->u_max < p.part_u + p.part_w &&
            q->v_max < p.part_v + p.part_h) {
            if (++whole == 1) *out = p;
        }
    }
    if (whole == 0) {
        *out = DuckTextureMatch{};
        return 0;
    }
    if (whole > 1) {
        *out = DuckTextureMatch{};
        return 2;
    }
    return 1;
}

}  // extern "C"
