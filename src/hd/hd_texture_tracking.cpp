// Upload tracking: which parts of each CPU-to-VRAM upload still hold what it wrote, and the
// 32 x 32-cell index that finds the uploads under a rectangle.
#include <algorithm>
#include <cstdio>

#include "hd/hd_texture_pack_internal.h"

namespace cvx::hd {

// Rectangles that only touch do not overlap: columns 0-31 against 32-63 fail on 32 < 32. Wrapping
// is not considered, so wrapped areas have to be split first.
bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

Rect unite(const Rect& acc, const Rect& add) {
    // An empty accumulator must not take part, or its origin (0, 0) would stretch the result to
    // the corner of VRAM.
    if (acc.w == 0 || acc.h == 0) return add;
    const uint32_t x0 = std::min(acc.x, add.x), y0 = std::min(acc.y, add.y);
    const uint32_t x1 = std::max(acc.x + acc.w, add.x + add.w), y1 = std::max(acc.y + acc.h, add.y + add.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect bounds_of(const std::vector<Fragment>& fragments) {
    Rect r;
    for (const Fragment& f : fragments) r = unite(r, rect_of(f));
    return r;
}

// Splits an area at the right and bottom edges of VRAM into one to four separate pieces. For x
// 1000, y 500, 64 x 20 they are 24 x 12 at (1000, 500), 40 x 12 at (0, 500), 24 x 8 at (1000, 0)
// and 40 x 8 at (0, 0), with the source offset advanced by 24 and 12 where they wrapped. A size
// out of range gives an empty list.
std::vector<Fragment> physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<Fragment> out;
    if (w < 1 || w > 1024 || h < 1 || h > 512) return out;
    const uint32_t x0 = x & 1023, y0 = y & 511;
    const uint32_t w1 = std::min(w, 1024 - x0), h1 = std::min(h, 512 - y0);
    out.push_back({x0, y0, w1, h1, 0, 0});
    if (w > w1) out.push_back({0, y0, w - w1, h1, w1, 0});
    if (h > h1) out.push_back({x0, 0, w1, h - h1, 0, h1});
    if (w > w1 && h > h1) out.push_back({0, 0, w - w1, h - h1, w1, h1});
    return out;
}

std::vector<Rect> physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<Rect> out;
    for (const Fragment& f : physical_fragments(x, y, w, h)) out.push_back(rect_of(f));
    return out;
}

// Returns what is left of f outside r: full-width bands above and below, then the sides between
// them, so the parts never overlap. Cutting 32 x 32 at (16, 16) out of 64 x 64 at (0, 0) leaves
// two 64 x 16 bands and two 16 x 32 sides. Nothing is left when r holds all of f.
std::vector<Fragment> subtract_fragment(const Fragment& f, const Rect& r) {
    if (!overlaps(rect_of(f), r)) return {f};
    const uint32_t top = std::max(f.y, r.y), bottom = std::min(f.y + f.h, r.y + r.h);
    const uint32_t left = std::max(f.x, r.x), right = std::min(f.x + f.w, r.x + r.w);
    std::vector<Fragment> out;
    if (top > f.y) out.push_back({f.x, f.y, f.w, top - f.y, f.src_x, f.src_y});
    if (f.y + f.h > bottom) out.push_back({f.x, bottom, f.w, f.y + f.h - bottom, f.src_x, f.src_y + bottom - f.y});
    if (left > f.x) out.push_back({f.x, top, left - f.x, bottom - top, f.src_x, f.src_y + top - f.y});
    if (f.x + f.w > right)
        out.push_back({right, top, f.x + f.w - right, bottom - top, f.src_x + right - f.x, f.src_y + top - f.y});
    return out;
}

namespace {

template <typename Fn>
void for_each_cell(const Rect& r, Fn fn) {
    // An empty rectangle has to stop here, since r.w - 1 would wrap around below.
    if (r.w == 0 || r.h == 0) return;
    const uint32_t cx0 = r.x / 32, cy0 = r.y / 32;
    // The last word inside the rectangle decides the last cell: x 40 with width 30 ends at 69 and
    // touches columns 1 and 2. The limits 31 and 15 keep the cell number below kCells.
    const uint32_t cx1 = std::min<uint32_t>((r.x + r.w - 1) / 32, 31), cy1 = std::min<uint32_t>((r.y + r.h - 1) / 32, 15);
    for (uint32_t cy = cy0; cy <= cy1; ++cy)
        for (uint32_t cx = cx0; cx <= cx1; ++cx) fn(uint16_t(cx + 32 * cy));
}

}  // namespace

// Expects upload.cells to be empty, as it is after a remove or clear; otherwise cells would be
// listed twice. Cells come from the bounds, so one may be listed though no fragment reaches into
// it.
void upload_index_add(HdTexturePack& pack, Upload& upload) {
    if (upload.fragments.empty() || upload.bounds.w == 0 || upload.bounds.h == 0) return;
    for_each_cell(upload.bounds, [&](uint16_t cell) {
        pack.cells[cell].push_back(upload.serial);
        upload.cells.push_back(cell);
    });
    pack.by_serial[upload.serial] = &upload;
}

// Goes by the recorded cells and not by the bounds, so it still finds each listing when the
// fragments have already changed.
void upload_index_remove(HdTexturePack& pack, Upload& upload) {
    for (uint16_t cell : upload.cells) {
        auto& list = pack.cells[cell];
        list.erase(std::remove(list.begin(), list.end(), upload.serial), list.end());
    }
    upload.cells.clear();
    pack.by_serial.erase(upload.serial);
}

void upload_index_clear(HdTexturePack& pack) {
    for (auto& list : pack.cells) list.clear();
    pack.by_serial.clear();
    for (Upload& u : pack.uploads) u.cells.clear();
}

// Needed whenever records in pack.uploads may have moved, because by_serial holds their addresses.
// It also shrinks tracked_bounds back to what the uploads now span.
void upload_index_rebuild(HdTexturePack& pack) {
    upload_index_clear(pack);
    pack.tracked_bounds = Rect{};
    for (Upload& u : pack.uploads) {
        u.cells.clear();
        upload_index_add(pack, u);
        pack.tracked_bounds = unite(pack.tracked_bounds, u.bounds);
    }
}

std::vector<uint64_t> upload_index_collect(const HdTexturePack& pack, const std::vector<Rect>& rects) {
    std::vector<uint64_t> out;
    for (const Rect& r : rects)
        for_each_cell(r, [&](uint16_t cell) { out.insert(out.end(), pack.cells[cell].begin(), pack.cells[cell].end()); });
    // An upload spanning several cells is collected once per cell; sorting lets unique drop the
    // repeats and leaves the serials in ascending order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace cvx::hd

using namespace cvx::hd;

extern "C" {

void hd_texture_pack_invalidate(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    width &= 0xFFFF;
    height &= 0xFFFF;
    x &= 0xFFFF;
    y &= 0xFFFF;
    if (!pack || width < 1 || width > 1024 || height < 1 || height > 512) return;
    if (pack->tracked_bounds.w == 0 || pack->tracked_bounds.h == 0) return;
    // The quick exit is only for areas that do not wrap: tracked_bounds is in physical
    // coordinates, and a wrapped area would be compared in the wrong place.
    if (x + width <= 1024 && y + height <= 512 && !overlaps({x, y, width, height}, pack->tracked_bounds)) return;
    const std::vector<Rect> pieces = physical_rects(x, y, width, height);
    // The serials are a copy, so the loop may change the cell lists as it goes.
    for (uint64_t serial : upload_index_collect(*pack, pieces)) {
        const auto it = pack->by_serial.find(serial);
        if (it == pack->by_serial.end()) continue;
        Upload& u = *it->second;
        for (const Rect& piece : pieces) {
            if (!overlaps(piece, u.bounds)) continue;
            std::vector<Fragment> next;
            for (const Fragment& f : u.fragments) {
                if (overlaps(rect_of(f), piece)) {
                    for (const Fragment& part : subtract_fragment(f, piece)) next.push_back(part);
                } else {
                    next.push_back(f);
                }
            }
            u.fragments = std::move(next);
            // The upload leaves the index before its bounds change and returns with the new ones.
            // An upload with no fragments left stays out.
            upload_index_remove(*pack, u);
            if (u.fragments.empty()) {
                u.bounds = Rect{};
                break;
            }
            u.bounds = bounds_of(u.fragments);
            upload_index_add(*pack, u);
        }
    }
    const size_t before = pack->uploads.size();
    // Emptied uploads are erased only after the loop, because erasing moves records and would
    // leave by_serial pointing at the wrong ones.
    pack->uploads.erase(std::remove_if(pack->uploads.begin(), pack->uploads.end(),
                                       [](const Upload& u) { return u.fragments.empty(); }),
                        pack->uploads.end());
    // If uploads were merely cut, the loop has already updated the index. tracked_bounds then
    // stays as it was, which only makes the quick exit above rarer.
    if (pack->uploads.size() != before) upload_index_rebuild(*pack);
}

int hd_texture_pack_track_upload(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                 const uint16_t* words, size_t word_count, uint32_t* out_crc) {
    if (out_crc) *out_crc = 0;
    x &= 0xFFFF;
    y &= 0xFFFF;
    width &= 0xFFFF;
    height &= 0xFFFF;
    if (!pack || !words || width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    // Refuses a buffer shorter than the area before any word is read; extra words are ignored.
    if (word_count < size_t(width) * height) return 0;
    const uint32_t crc = hd_texture_crc32_words_le(words, size_t(width) * height);
    // Has to come before the new record is added, or the new upload would be cut by its own area.
    // Older uploads lose the words this one overwrites.
    hd_texture_pack_invalidate(pack, x, y, width, height);
    Upload u;
    u.serial = pack->next_serial++;
    u.crc = crc;
    u.width = uint16_t(width);
    u.height = uint16_t(height);
    u.fragments = physical_fragments(x, y, width, height);
    u.bounds = bounds_of(u.fragments);
    pack->tracked_bounds = unite(pack->tracked_bounds, u.bounds);
    pack->uploads.push_back(std::move(u));
    upload_index_rebuild(*pack);  // the records may have moved
    if (out_crc) *out_crc = crc;
    return 1;
}

// Forgets the uploads only; the pack's entries and the serial counter stay.
void hd_texture_pack_reset_tracking(HdTexturePack* pack) {
    if (!pack) return;
    pack->uploads.clear();
    upload_index_clear(*pack);
    pack->tracked_bounds = Rect{};
}

size_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack) { return pack ? pack->uploads.size() : 0; }

int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* text, size_t size) {
    if (!text || size == 0) return 0;
    text[0] = '\0';
    if (!pack || pack->uploads.empty()) return 0;
    int count = 0;
    size_t used = 0;
    // New records are appended, so walking backwards gives the newest first.
    for (auto it = pack->uploads.rbegin(); it != pack->uploads.rend(); ++it) {
        for (const Fragment& f : it->fragments) {
            // x and y both 0xFFFFFFFF: every tracked upload, once each.
            const bool all = x == 0xFFFFFFFFu && y == 0xFFFFFFFFu;
            // The first fragment that holds the point is printed and the loop moves on to the next
            // upload, so an upload appears once at most.
            if (!all && (x < f.x || x >= f.x + f.w || y < f.y || y >= f.y + f.h)) continue;
            const int n = std::snprintf(
                text + used, size - used,
                "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],\"src\":[%u,%u],"
                "\"in_pack\":%d}",
                count ? "," : "", static_cast<unsigned long long>(it->serial), it->crc, unsigned(it->width),
                unsigned(it->height), f.x, f.y, f.w, f.h, f.src_x, f.src_y, hd_texture_pack_has_texture(pack, it->crc));
            // A result that fills the remaining space was cut short. The text is ended before that
            // object and its comma, and the count covers only the objects kept.
            if (n < 0 || size_t(n) >= size - used) {
                text[used] = '\0';  // only whole objects stay
                return count;
            }
            used += size_t(n);
            ++count;
            break;
        }
    }
    return count;
}

}  // extern "C"
