// Matching a textured draw to a replacement: the VRAM words it samples, the one tracked upload
// whose intact fragments hold them all, and the key of that upload under the draw's CLUT.
#include "hd/hd_texture_pack_internal.h"

using namespace cvx::hd;

namespace {

// Starts with r as one piece and cuts each fragment of the upload out of what is left, so r counts
// as held even when several fragments share it. For r 64 words wide and fragments over columns
// 0-31 and 32-63, the first pass leaves a 32-wide piece, the second leaves nothing, and the result
// is true.
bool covered(const Rect& r, const Upload& u) {
    std::vector<Fragment> remaining = {{r.x, r.y, r.w, r.h, 0, 0}};
    for (const Fragment& f : u.fragments) {
        std::vector<Fragment> next;
        for (const Fragment& piece : remaining)
            for (const Fragment& rest : subtract_fragment(piece, rect_of(f))) next.push_back(rest);
        remaining = std::move(next);
        if (remaining.empty()) return true;
    }
    return false;
}

// The same upload has to hold every rectangle; two uploads that hold half each do not add up to a
// match.
bool covers_all(const std::vector<Rect>& rects, const Upload& u) {
    if (u.fragments.empty()) return false;
    for (const Rect& r : rects)
        if (!covered(r, u)) return false;
    return true;
}

// 0x80000 words is 1024 x 512, the whole of VRAM, so a coordinate masked to 10 bits of column and
// 9 of row stays inside the buffer.
bool query_usable(const HdTexturePack* pack, const HdTextureDrawQuery* q) {
    return pack && q && q->mode <= 2 && q->vram && q->vram_words >= 0x80000;
}

// The VRAM rectangles a draw samples: one per u and v range (a range past 255 wraps to 0), each
// split where it wraps around VRAM.
std::vector<Rect> sampled_rects(const HdTextureDrawQuery& q) {
    // Texels per 16-bit VRAM word: four at 4-bit, two at 8-bit, one at 15-bit.
    const uint32_t d = q.mode == 0 ? 4 : (q.mode == 1 ? 2 : 1);
    struct Range {
        uint32_t lo, hi;
    };
    std::vector<Range> us, vs;
    // A maximum below the minimum means the range ran past 255: u from 250 to 5 becomes 250-255
    // and 0-5.
    if (q.u_max < q.u_min) us = {{q.u_min, 255}, {0, q.u_max}};
    else us = {{q.u_min, q.u_max}};
    if (q.v_max < q.v_min) vs = {{q.v_min, 255}, {0, q.v_max}};
    else vs = {{q.v_min, q.v_max}};
    std::vector<Rect> rects;
    // Both ends are rounded down to a word before the width is taken, so partly sampled words
    // count in full. At 4-bit, u 10 to 21 gives words 2 to 5, a width of 4.
    for (const Range& v : vs)
        for (const Range& u : us)
            for (const Rect& r : physical_rects(q.page_x + u.lo / d, q.page_y + v.lo, u.hi / d - u.lo / d + 1,
                                                v.hi - v.lo + 1))
                rects.push_back(r);
    return rects;
}

uint32_t draw_clut_key(const HdTextureDrawQuery& q) {
    return q.mode == 2 ? 0 : hd_texture_hash_clut(q.vram, q.vram_words, q.clut_x, q.clut_y, q.mode);
}

}  // namespace

extern "C" {

// The tests run from cheap to costly: the cell index, the upload CRC, the full key, then coverage.
// The path and ini_value handed out point into the pack's own entries and last no longer than the
// pack.
uint32_t hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* q, HdTextureMatch* match) {
    if (match) *match = HdTextureMatch{};
    if (!query_usable(pack, q)) return 0xFFFFFFFFu;
    const uint32_t d = q->mode == 0 ? 4 : (q->mode == 1 ? 2 : 1);
    const std::vector<Rect> rects = sampled_rects(*q);
    // The index works on bounding boxes in whole cells, so a candidate may only be near the draw;
    // covers_all decides.
    const std::vector<uint64_t> candidates = upload_index_collect(*pack, rects);
    if (candidates.empty()) return 0;
    bool any = false;
    for (uint64_t s : candidates) {
        const auto it = pack->by_serial.find(s);
        if (it != pack->by_serial.end() && pack->entry_crcs.count(it->second->crc)) any = true;
    }
    if (!any) return 0;  // spares the CLUT hash for textures without replacements
    const uint32_t clut = draw_clut_key(*q);

    const EntryRecord* chosen = nullptr;
    const Upload* chosen_upload = nullptr;
    for (uint64_t s : candidates) {
        const auto it = pack->by_serial.find(s);
        if (it == pack->by_serial.end()) continue;
        const Upload& u = *it->second;
        // An image for exactly this palette wins over the upload's "index" image. A 15-bit draw
        // has no palette and skips the second lookup.
        auto e = pack->entries.find(entry_key(u.crc, clut));
        if (e == pack->entries.end() && q->mode != 2) e = pack->entries.find(entry_key(u.crc, HD_TEXTURE_CLUT_INDEX));
        if (e == pack->entries.end()) continue;
        // Coverage is tested after the lookup, so the rectangle cutting runs only for uploads that
        // have an entry.
        if (!covers_all(rects, u)) continue;
        // A duplicated entry or a second covering upload ends the search, with *match still zeroed
        // from the top.
        if (e->second.ambiguous || chosen) return 2;
        chosen = &e->second;
        chosen_upload = &u;
    }
    if (!chosen) return 0;
    if (match) {
        match->crc = chosen->crc;
        match->clut_key = chosen->clut_key;
        match->path = chosen->path.c_str();
        match->ini_value = chosen->ini_value.c_str();
        match->serial = chosen_upload->serial;
        match->upload_width = chosen_upload->width;
        match->upload_height = chosen_upload->height;
        // The word of the draw's first texel, wrapped as VRAM wraps. At 8-bit with page_x 320 and
        // u_min 8, col is 324; in a fragment at x 320 with src_x 0 that gives origin_x 4, counted
        // in words, not texels.
        const uint32_t col = (q->page_x + q->u_min / d) & 1023, row = (q->page_y + q->v_min) & 511;
        for (const Fragment& f : chosen_upload->fragments) {
            if (col >= f.x && col < f.x + f.w && row >= f.y && row < f.y + f.h) {
                match->origin_x = uint16_t(col - f.x + f.src_x);
                match->origin_y = uint16_t(row - f.y + f.src_y);
                break;
            }
        }
    }
    return 1;
}

uint32_t hd_texture_pack_draw_key(const HdTexturePack* pack, const HdTextureDrawQuery* q, HdTextureDrawKey* key) {
    if (key) *key = HdTextureDrawKey{};
    if (!query_usable(pack, q)) return 0xFFFFFFFFu;
    // The same sampled words and the same coverage rule as matching, but every tracked upload
    // counts, replaced or not: what a pack maker needs is the name an image would take.
    const std::vector<Rect> rects = sampled_rects(*q);
    const Upload* found = nullptr;
    for (uint64_t s : upload_index_collect(*pack, rects)) {
        const auto it = pack->by_serial.find(s);
        if (it == pack->by_serial.end() || !covers_all(rects, *it->second)) continue;
        // Two uploads that both hold the draw leave no single CRC to name, so neither is reported.
        if (found) return 2;
        found = it->second;
    }
    if (!found) return 0;
    if (key) {
        key->crc = found->crc;
        key->clut_key = draw_clut_key(*q);
        key->serial = found->serial;
        key->upload_width = found->width;
        key->upload_height = found->height;
        key->mode = q->mode;
        // Counts entries marked ambiguous too, so 1 here does not promise that a match would
        // succeed.
        key->exact_entry = pack->entries.count(entry_key(key->crc, key->clut_key)) ? 1 : 0;
        key->index_entry = q->mode != 2 && pack->entries.count(entry_key(key->crc, HD_TEXTURE_CLUT_INDEX)) ? 1 : 0;
    }
    return 1;
}

uint32_t hd_texture_pack_match_draw(const HdTexturePack* pack, uint32_t texpage, uint16_t clut_x, uint16_t clut_y,
                                    uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max,
                                    const uint16_t* vram, size_t vram_words, HdTextureMatch* match) {
    if (match) *match = HdTextureMatch{};
    HdTextureDrawQuery q{};
    // Bits 0-3 pick the page column in steps of 64 words, bit 4 the lower half of VRAM, bits 7-8
    // the depth. A texpage of 0x95 gives page_x 320, page_y 256 and mode 1.
    q.page_x = uint16_t((texpage & 15) * 64);
    q.page_y = (texpage & 16) ? 256 : 0;
    q.mode = uint8_t((texpage >> 7) & 3);
    if (q.mode == 3) return 0xFFFFFFFFu;
    q.u_min = u_min;
    q.u_max = u_max;
    q.v_min = v_min;
    q.v_max = v_max;
    q.clut_x = clut_x;
    q.clut_y = clut_y;
    q.vram = vram;
    q.vram_words = vram_words;
    return hd_texture_pack_match(pack, &q, match);
}

}  // extern "C"
