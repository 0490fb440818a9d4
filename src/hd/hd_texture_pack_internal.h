// The pack record and its tracking internals, shared by the pack's source files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hd/hd_texture_decode_cache.h"
#include "hd/hd_texture_pack.h"

namespace cvx::hd {

// Measured in VRAM words and half open: x + w and y + h are the first column and row outside.
struct Rect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

// A piece of VRAM that still holds uploaded words. The word at (x, y) was at (src_x, src_y) in the
// upload, and cutting the piece has to move both together.
struct Fragment {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    uint32_t src_x = 0, src_y = 0;
};

struct Upload {
    uint64_t serial = 0;
    uint32_t crc = 0;
    // The size as uploaded; it stays when fragments are cut away.
    uint16_t width = 0;
    uint16_t height = 0;
    Rect bounds;
    std::vector<Fragment> fragments;
    // The index cells that list this upload, kept so it can be taken out after its bounds have
    // changed.
    std::vector<uint16_t> cells;
};

struct EntryRecord {
    uint32_t crc = 0;
    uint32_t clut_key = 0;
    std::string path;
    std::string ini_value;
    bool ambiguous = false;
};

// 32 columns by 16 rows of 32 x 32-word cells, which cover 1024 x 512.
constexpr int kCells = 512;

bool overlaps(const Rect& a, const Rect& b);
Rect unite(const Rect& acc, const Rect& add);
std::vector<Fragment> physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
std::vector<Rect> physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
std::vector<Fragment> subtract_fragment(const Fragment& f, const Rect& r);
inline Rect rect_of(const Fragment& f) { return {f.x, f.y, f.w, f.h}; }
Rect bounds_of(const std::vector<Fragment>& fragments);

// The 64-bit key of an entry: CRC high, CLUT key low.
inline uint64_t entry_key(uint32_t crc, uint32_t clut_key) { return (uint64_t(crc) << 32) | clut_key; }

// Key text: "<1-8 hex>-<1-8 hex | index>".
bool parse_key_text(const std::string& text, uint32_t* crc, uint32_t* clut_key);
// Hashes.ini lines into key -> value.
std::unordered_map<uint64_t, std::string> parse_hashes_ini(const std::string& text);

}  // namespace cvx::hd

struct HdTexturePack {
    std::string root;
    std::string replacement_dir;
    std::unordered_map<uint64_t, cvx::hd::EntryRecord> entries;
    std::unordered_set<uint32_t> entry_crcs;
    uint32_t identity = 1;
    uint64_t png_count = 0;
    uint64_t ambiguous_count = 0;
    uint64_t ini_key_count = 0;
    // A tracking reset leaves this running, so later uploads do not reuse earlier serials.
    uint64_t next_serial = 1;
    std::vector<cvx::hd::Upload> uploads;
    std::array<std::vector<uint64_t>, cvx::hd::kCells> cells;
    // Points into `uploads`, so adding or erasing a record there calls for upload_index_rebuild
    // before the next lookup.
    std::unordered_map<uint64_t, cvx::hd::Upload*> by_serial;
    // Encloses all tracked uploads but may be larger than needed after a partial invalidation.
    cvx::hd::Rect tracked_bounds;
    cvx::hd::DecodeCache decode;
};

namespace cvx::hd {
void upload_index_add(HdTexturePack& pack, Upload& upload);
void upload_index_remove(HdTexturePack& pack, Upload& upload);
void upload_index_clear(HdTexturePack& pack);
void upload_index_rebuild(HdTexturePack& pack);
std::vector<uint64_t> upload_index_collect(const HdTexturePack& pack, const std::vector<Rect>& rects);
}  // namespace cvx::hd
