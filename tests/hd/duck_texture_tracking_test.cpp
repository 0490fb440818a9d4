// Tracking, invalidation, copies and matching of the second pack format, over a VRAM array the
// tests fill themselves. Hashes in names are computed with the hash already checked against python.
#include <gtest/gtest.h>

#include <random>

#include "hd/duck_texture_pack.h"
#include "hd/duck_texture_pack_internal.h"
#include "hd_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace cvx::hd::duck;
using hd_test::write_text;

struct Fixture {
    cvx_test::TempDir dir;
    std::vector<uint16_t> vram = std::vector<uint16_t>(524288);
    DuckTexturePack* pack = nullptr;

    Fixture() {
        std::mt19937 rng(11);
        for (auto& v : vram) v = uint16_t(rng());
    }
    ~Fixture() { duck_texture_pack_destroy(pack); }
    void open(const std::string& config, const std::vector<std::string>& names = {}) {
        duck_texture_pack_destroy(pack);
        pack = nullptr;
        write_text(dir / "config.yaml", config);
        for (const std::string& n : names) write_text(dir / "replacements" / (n + ".png"), "");
        ASSERT_EQ(duck_texture_pack_create(dir.path().c_str(), &pack, nullptr, 0), 1);
    }
    int track(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        return duck_texture_pack_track_upload(pack, x, y, w, h, vram.data(), vram.size());
    }
    uint64_t rect_hash(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
        return duck_texture_hash_rect(vram.data(), vram.size(), uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h));
    }
    HdTextureDrawQuery query(uint16_t px, uint16_t py, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1,
                             uint16_t cx = 0, uint16_t cy = 0) const {
        return HdTextureDrawQuery{px, py, mode, u0, u1, v0, v1, cx, cy, vram.data(), vram.size()};
    }
};

std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, int>> uploads_of(const DuckTexturePack* p) {
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, int>> out;
    for (const Upload& u : p->uploads) out.emplace_back(u.rect.x, u.rect.y, u.rect.w, u.rect.h, u.splits);
    return out;
}

std::string c16(const char* kind, uint64_t hash, uint32_t sw, uint32_t sh, uint32_t ox, uint32_t oy, uint32_t w,
                uint32_t h, bool semi = false) {
    char buf[192];
    std::snprintf(buf, sizeof buf, "%s-%sC16-%016llX-%ux%u-%u-%u-%ux%u", kind, semi ? "ST" : "",
                  static_cast<unsigned long long>(hash), sw, sh, ox, oy, w, h);
    return buf;
}

TEST(DuckTextureTracking, CoalescingAndUsedSources) {
    Fixture f;
    f.open("MaxVRAMWriteCoalesceHeight: 64\n");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.track(256, uint32_t(64 * i), 256, 64), 1);
    ASSERT_EQ(f.pack->uploads.size(), 1u);
    EXPECT_EQ(uploads_of(f.pack)[0], std::make_tuple(256u, 0u, 256u, 256u, 0));
    EXPECT_EQ(f.pack->uploads[0].source->hash, f.rect_hash(256, 0, 256, 256));
    EXPECT_EQ(f.pack->sources.size(), 1u);
    EXPECT_EQ(f.pack->snapshot_bytes, 2u * 256 * 256);

    // A draw over the first strip in between keeps the strips apart.
    f.open("MaxVRAMWriteCoalesceHeight: 64\n");
    EXPECT_EQ(f.track(256, 0, 256, 64), 1);
    const HdTextureDrawQuery q = f.query(256, 0, 2, 0, 15, 0, 15);
    int count = 0;
    EXPECT_EQ(duck_texture_pack_match_parts(f.pack, &q, 0, nullptr, 0, &count), 0);
    EXPECT_EQ(f.track(256, 64, 256, 64), 1);
    EXPECT_EQ(f.pack->uploads.size(), 2u);
    // Other heights, widths or a wrap are not joined or tracked.
    EXPECT_EQ(f.track(256, 128, 255, 64), 1);
    EXPECT_EQ(f.pack->uploads.size(), 3u);
    EXPECT_EQ(f.track(1000, 0, 25, 1), 0);
}

TEST(DuckTextureTracking, BudgetEvictsOldestWithItsPieces) {
    Fixture f;
    f.open("MaxHashCacheVRAMUsageMB: 1\nMaxVRAMWriteSplits: 1\n");
    EXPECT_EQ(f.track(0, 0, 1024, 256), 1);
    EXPECT_EQ(f.track(500, 100, 1, 1), 1);
    EXPECT_EQ(f.pack->uploads.size(), 5u);  // four pieces of the first and the small one
    EXPECT_EQ(f.track(0, 256, 1024, 256), 1);
    EXPECT_EQ(uploads_of(f.pack), (std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, int>>{
                                      {500, 100, 1, 1, 0}, {0, 256, 1024, 256, 0}}));
    EXPECT_EQ(f.pack->snapshot_bytes, 2u + 524288u);

    f.open("MaxHashCacheVRAMUsageMB: 0\n");
    EXPECT_EQ(f.track(0, 0, 1, 1), 0);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(f.pack, &info);
    EXPECT_STREQ(info.message, "upload snapshot exceeds bounded authoring budget");
}

TEST(DuckTextureTracking, InvalidationPiecesSplitsAndRevision) {
    Fixture f;
    f.open("");
    // The wrapped write (1000, 500, 48, 20) reaches all four corners of VRAM.
    for (auto [x, y] : {std::pair{1010u, 505u}, {10u, 505u}, {1010u, 5u}, {10u, 5u}, {30u, 30u}}) f.track(x, y, 1, 1);
    const uint64_t before = duck_texture_pack_revision(f.pack);
    duck_texture_pack_invalidate(f.pack, 100, 100, 10, 10);  // nothing tracked there
    EXPECT_EQ(duck_texture_pack_revision(f.pack), before);
    duck_texture_pack_invalidate(f.pack, 1000, 500, 48, 20);
    EXPECT_EQ(uploads_of(f.pack), (std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, int>>{
                                      {30, 30, 1, 1, 0}}));
    EXPECT_GT(duck_texture_pack_revision(f.pack), before);
    EXPECT_EQ(f.pack->sources.size(), 1u);  // the dropped uploads' sources are retired

    f.open("MaxVRAMWriteSplits: 1\n");
    f.track(64, 64, 64, 64);
    duck_texture_pack_invalidate(f.pack, 95, 95, 1, 1);
    EXPECT_EQ(uploads_of(f.pack), (std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, int>>{
                                      {64, 64, 64, 31, 1}, {64, 96, 64, 32, 1}, {64, 95, 31, 1, 1}, {96, 95, 32, 1, 1}}));
    duck_texture_pack_invalidate(f.pack, 70, 70, 1, 1);  // a second cut is over the limit: the piece goes
    EXPECT_EQ(f.pack->uploads.size(), 3u);
    EXPECT_EQ(f.pack->sources.size(), 1u);  // the pieces still hold the source

    f.open("");  // default: an overwritten upload is dropped whole
    f.track(64, 64, 64, 64);
    duck_texture_pack_invalidate(f.pack, 95, 95, 1, 1);
    EXPECT_TRUE(f.pack->uploads.empty());
    EXPECT_TRUE(f.pack->sources.empty());
}

TEST(DuckTextureTracking, CopiesIntoUploads) {
    for (const bool convert : {true, false}) {
        Fixture f;
        f.open(convert ? "ConvertCopiesToWrites: on\nMaxVRAMWriteSplits: 1\n" : "MaxVRAMWriteSplits: 1\n");
        f.track(64, 64, 64, 64);
        ASSERT_EQ(duck_texture_pack_begin_copy(f.pack, 512, 0, 80, 80, 8, 8, f.vram.data(), f.vram.size()), 1);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) f.vram[(80 + y) * 1024 + 80 + x] = f.vram[y * 1024 + 512 + x];
        EXPECT_EQ(duck_texture_pack_end_copy(f.pack, f.vram.data(), f.vram.size()), 1);
        if (convert) {
            EXPECT_EQ(uploads_of(f.pack), (std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, int>>{
                                              {64, 64, 64, 64, 0}}));
            EXPECT_EQ(f.pack->uploads[0].source->hash, f.rect_hash(64, 64, 64, 64));
        } else {
            EXPECT_EQ(f.pack->uploads.size(), 4u);
        }
        EXPECT_EQ(duck_texture_pack_end_copy(f.pack, f.vram.data(), f.vram.size()), 0);  // no begin
        EXPECT_EQ(duck_texture_pack_begin_copy(f.pack, 1020, 0, 0, 0, 8, 8, f.vram.data(), f.vram.size()), 0);
    }
}

TEST(DuckTextureMatching, PartsOrderSemiAndCache) {
    Fixture f;
    f.open("");
    // Upper and lower halves of a 15-bit page at (256, 0) are two uploads: the lower one has the
    // larger replacement (named at half scale over more texels is not possible, so a wider texture:
    // the lower upload is 256 x 128 while the upper is 128 x 128).
    f.track(256, 0, 128, 128);
    f.track(256, 128, 256, 128);
    const uint64_t top = f.pack->uploads[0].source->hash, bottom = f.pack->uploads[1].source->hash;
    f.open("", {c16("texupload", top, 128, 128, 0, 0, 128, 128), c16("texupload", bottom, 256, 128, 0, 0, 256, 128),
                c16("texupload", bottom, 256, 128, 0, 0, 256, 128, true),
                c16("texpage", f.rect_hash(256, 0, 256, 256), 256, 256, 0, 0, 256, 256)});
    f.track(256, 0, 128, 128);
    f.track(256, 128, 256, 128);
    DuckTextureMatch parts[8];
    int count = 0;
    const HdTextureDrawQuery q = f.query(256, 0, 2, 0, 255, 0, 255);
    ASSERT_EQ(duck_texture_pack_match_parts(f.pack, &q, 0, parts, 8, &count), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(parts[0].key.kind, 1);  // the page part first
    EXPECT_EQ(parts[1].width, 256);   // then the larger replacement
    EXPECT_EQ(parts[1].key.semi_transparent, 0);
    EXPECT_EQ(parts[1].part_v, 128);
    EXPECT_EQ(parts[2].width, 128);
    EXPECT_EQ(parts[2].part_h, 128);
    ASSERT_EQ(duck_texture_pack_match_parts(f.pack, &q, 1, parts, 8, &count), 1);
    EXPECT_EQ(parts[1].key.semi_transparent, 1);  // the flagged twin for a blending draw
    EXPECT_EQ(duck_texture_pack_match_parts(f.pack, &q, 0, parts, 2, &count), -1);  // capacity

    // The second identical draw is answered from the cache even though VRAM changed under it
    // without an event; an upload empties the cache.
    f.vram[0] ^= 1;
    const HdTextureDrawQuery top_q = f.query(256, 0, 2, 0, 127, 0, 127);
    DuckTextureMatch one{};
    EXPECT_EQ(duck_texture_pack_match_draw(f.pack, &top_q, 0, &one), 2);  // page part and top part both cover it
    const size_t cached = f.pack->match_cache.size();
    EXPECT_EQ(duck_texture_pack_match_draw(f.pack, &top_q, 0, &one), 2);
    EXPECT_EQ(f.pack->match_cache.size(), cached);
    f.track(0, 300, 4, 4);
    EXPECT_TRUE(f.pack->match_cache.empty());
}

TEST(DuckTextureMatching, PageGroupBudgetNotedOnce) {
    Fixture f;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 5000; ++i)  // 5000 distinct geometries over the draw's first texel
        names.push_back(c16("texpage", 1, 256, 256, 0, 0, 1 + i % 250, 1 + i / 250));
    f.open("", names);
    const HdTextureDrawQuery q = f.query(0, 0, 2, 0, 7, 0, 7);
    int count = 0;
    DuckTextureMatch parts[4];
    EXPECT_EQ(duck_texture_pack_match_parts(f.pack, &q, 0, parts, 4, &count), -1);
    const HdTextureDrawQuery q2 = f.query(0, 0, 2, 0, 9, 0, 9);
    EXPECT_EQ(duck_texture_pack_match_parts(f.pack, &q2, 0, parts, 4, &count), -1);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(f.pack, &info);
    EXPECT_STREQ(info.message, "page candidate geometry/hash budget exceeded");
    EXPECT_EQ(info.notes, 1u);
}

TEST(DuckTextureMatching, ReducedPaletteHashStartsAtTheCluts) {
    Fixture f;
    // An 8-bit upload of 64 x 64 words at a page origin; palette entries 16..31 named by the hash of
    // the CLUT's first 16 words.
    f.open("");
    f.track(512, 0, 64, 64);
    const uint64_t tex = f.pack->uploads[0].source->hash;
    const uint64_t pal = duck_texture_hash_words_le(&f.vram[480 * 1024 + 32], 16);
    char name[192];
    std::snprintf(name, sizeof name, "texupload-P8-%016llX-%016llX-64x64-0-0-128x64-P16-31",
                  static_cast<unsigned long long>(tex), static_cast<unsigned long long>(pal));
    f.open("", {name});
    f.track(512, 0, 64, 64);
    DuckTextureMatch m{};
    const HdTextureDrawQuery q = f.query(512, 0, 1, 0, 127, 0, 63, 32, 480);
    EXPECT_EQ(duck_texture_pack_match_draw(f.pack, &q, 0, &m), 1);
    EXPECT_EQ(m.entry_id, 1u);
    const HdTextureDrawQuery other = f.query(512, 0, 1, 0, 127, 0, 63, 48, 480);
    EXPECT_EQ(duck_texture_pack_match_draw(f.pack, &other, 0, &m), 0);
}

}  // namespace

namespace {

std::vector<std::string> dump_names(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(DuckTextureDumping, RecordsThresholdsAlphaAndPages) {
    Fixture f;
    f.open("");
    for (size_t i = 0; i < 16; ++i) f.vram[480 * 1024 + i] = uint16_t(0x0421 * i);
    f.vram[480 * 1024 + 0] = 0x0000;
    f.vram[480 * 1024 + 1] = 0x8000;
    // 4-bit upload of 16 x 40 words at (0, 0): texels use entries 0 and 1 only.
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 16; ++x) f.vram[y * 1024 + x] = 0x1010;
    f.track(0, 0, 16, 40);
    char text[128];
    const HdTextureDrawQuery narrow = f.query(0, 0, 0, 0, 11, 0, 39, 0, 480);  // 12 x 40 texels
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &narrow, 0, text, sizeof text), 1);
    const HdTextureDrawQuery bad_clut = f.query(0, 0, 0, 0, 63, 0, 39, 8, 480);
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &bad_clut, 0, text, sizeof text), 0);
    const HdTextureDrawQuery c16q = f.query(0, 0, 2, 0, 15, 0, 39);
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &c16q, 0, text, sizeof text), 0);
    ASSERT_EQ(duck_texture_pack_checkpoint_dumps(f.pack, text, sizeof text), 1);
    ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, text, sizeof text), 1) << text;
    EXPECT_TRUE(dump_names(f.dir / "dumps").empty());  // under the 16-texel threshold

    // The left half, a checkpoint, then the whole (semi-transparent): two images.
    f.track(0, 0, 16, 40);
    const HdTextureDrawQuery left = f.query(0, 0, 0, 0, 31, 0, 39, 0, 480);
    const HdTextureDrawQuery whole = f.query(0, 0, 0, 0, 63, 0, 39, 0, 480);
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &left, 0, text, sizeof text), 1);
    ASSERT_EQ(duck_texture_pack_checkpoint_dumps(f.pack, text, sizeof text), 1);
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &whole, 1, text, sizeof text), 1);
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &whole, 1, text, sizeof text), 0);  // nothing new
    ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, text, sizeof text), 1) << text;
    const std::vector<std::string> names = dump_names(f.dir / "dumps");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0].find("texupload-P4-"), std::string::npos);
    EXPECT_NE(names[0].find("-16x40-0-0-32x40-P0-1.png"), std::string::npos) << names[0];
    EXPECT_NE(names[1].find("texupload-STP4-"), std::string::npos) << names[1];
    const std::vector<uint8_t> rgba = hd_test::pillow_rgba(f.dir / "dumps" / names[1]);
    ASSERT_EQ(rgba.size(), 64u * 40 * 4);
    EXPECT_EQ(rgba[3], 0);    // index 0: 0x0000
    EXPECT_EQ(rgba[7], 143);  // index 1: 0x8000 in a semi-transparent record

    // Page dumps: two CLUTs make two page sources; a write onto one CLUT row drops only that one.
    f.open("DumpTexturePages: on\n");
    const HdTextureDrawQuery p1 = f.query(64, 0, 0, 0, 63, 0, 63, 0, 480);
    const HdTextureDrawQuery p2 = f.query(64, 0, 0, 0, 63, 0, 63, 16, 480);
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &p1, 0, text, sizeof text), 1);
    EXPECT_EQ(duck_texture_pack_dump_draw(f.pack, &p2, 0, text, sizeof text), 1);
    EXPECT_EQ(f.pack->page_sources.size(), 2u);
    duck_texture_pack_invalidate(f.pack, 20, 480, 1, 1);
    ASSERT_EQ(f.pack->page_sources.size(), 1u);
    EXPECT_EQ(f.pack->page_sources[0].clut_x, 0);
    ASSERT_EQ(duck_texture_pack_flush_dumps(f.pack, text, sizeof text), 1) << text;
    size_t pages = 0;
    for (const std::string& n : dump_names(f.dir / "dumps")) pages += n.rfind("texpage-P4-", 0) == 0;
    EXPECT_EQ(pages, 2u);
}

}  // namespace

namespace {

TEST(DuckTextureTracking, TransferToAReloadedPack) {
    Fixture f;
    f.open("");
    f.track(0, 0, 512, 512);  // 512 KiB of snapshot
    f.track(600, 0, 8, 8);
    DuckTexturePack* small = nullptr;
    cvx_test::TempDir other;
    write_text(other / "config.yaml", "MaxHashCacheVRAMUsageMB: 0\n");
    ASSERT_EQ(duck_texture_pack_create(other.path().c_str(), &small, nullptr, 0), 1);
    EXPECT_EQ(duck_texture_pack_copy_tracking(small, f.pack), 0);  // does not fit its budget
    EXPECT_TRUE(small->uploads.empty());
    duck_texture_pack_destroy(small);

    DuckTexturePack* fresh = nullptr;
    ASSERT_EQ(duck_texture_pack_create(f.dir.path().c_str(), &fresh, nullptr, 0), 1);
    EXPECT_EQ(duck_texture_pack_copy_tracking(fresh, f.pack), 1);
    EXPECT_EQ(uploads_of(fresh), uploads_of(f.pack));
    EXPECT_EQ(fresh->snapshot_bytes, f.pack->snapshot_bytes);
    EXPECT_EQ(fresh->dump_history, f.pack->dump_history);  // same folder: names dumped before stay known
    EXPECT_EQ(fresh->uploads[0].source->owner, fresh);
    EXPECT_EQ(duck_texture_pack_revision(fresh), 2u);
    duck_texture_pack_destroy(fresh);
}

}  // namespace
