// Compositions: base layer, part scales, texel classes, size limits and the cache.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "hd/hd_texture_composition.h"
#include "hd_fixture.h"

namespace {

namespace fs = std::filesystem;
using cvx::hd::Composition;
using cvx::hd::CompositionCache;

// One-colour RGBA image by Pillow.
void solid(const fs::path& p, int w, int h, int r, int g, int b, int a) {
    fs::create_directories(p.parent_path());
    std::ostringstream s;
    s << "from PIL import Image\nImage.new('RGBA', (" << w << "," << h << "), (" << r << "," << g << "," << b << ","
      << a << ")).save('" << p.string() << "')\n";
    hd_test::py(s.str());
}

struct Fixture {
    cvx_test::TempDir dir;
    std::vector<uint16_t> vram = std::vector<uint16_t>(524288, 0);
    DuckTexturePack* pack = nullptr;
    CompositionCache cache;
    GpuHdTexturesDiag counters{};
    ~Fixture() { duck_texture_pack_destroy(pack); }
    // Images, in file-name order = entry order: names must sort as listed.
    void open(const std::vector<std::tuple<std::string, int, int, int, int, int, int, int>>& images,
              const std::string& config = "") {
        for (const auto& [name, w, h, r, g, b, a, unused] : images)
            solid(dir / "replacements" / (name + ".png"), w, h, r, g, b, a);
        hd_test::write_text(dir / "config.yaml", config);
        ASSERT_EQ(duck_texture_pack_create(dir.path().c_str(), &pack, nullptr, 0), 1);
    }
    HdTextureDrawQuery query(uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1) const {
        return HdTextureDrawQuery{0, 0, 2, u0, u1, v0, v1, 0, 0, vram.data(), vram.size()};
    }
    // Composes until every part is decoded (decodes run on the pack's worker).
    std::shared_ptr<Composition> full(const HdTextureDrawQuery& q, const std::vector<DuckTextureMatch>& parts) {
        const uint64_t all = (1ull << parts.size()) - 1;
        std::shared_ptr<Composition> c;
        for (int i = 0; i < 400; ++i) {
            c = cvx::hd::compose(cache, pack, q, parts.data(), int(parts.size()), counters);
            if (c && c->part_mask == all) return c;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return c;
    }
};

DuckTextureMatch part(uint64_t id, int u, int v, int w, int h, bool semi = false) {
    DuckTextureMatch m{};
    m.entry_id = id;
    m.origin_u = u;
    m.origin_v = v;
    m.width = uint16_t(w);
    m.height = uint16_t(h);
    m.part_u = u;
    m.part_v = v;
    m.part_w = int16_t(w);
    m.part_h = int16_t(h);
    m.key.semi_transparent = semi;
    return m;
}

const uint8_t* px(const Composition& c, uint32_t x, uint32_t y) { return &c.pixels[(size_t(y) * c.width + x) * 4]; }

TEST(HdTextureComposition, ScalesBaseLayerAndCache) {
    Fixture f;
    f.vram[5 * 1024 + 70] = 0x7C00 | 0x8000;  // blue, semi-transparent bit: alpha 128 in the base layer
    f.open({{"texupload-C16-0000000000000001-64x64-0-0-8x8", 16, 16, 200, 0, 0, 255, 0},     // scale 2
            {"texupload-C16-0000000000000002-64x64-0-0-8x8", 32, 32, 0, 200, 0, 255, 0}});   // scale 4
    const HdTextureDrawQuery q = f.query(60, 79, 0, 7);  // 20 x 8 texels; parts cover 60..67 and 68..75
    // Until the worker has decoded both parts a composition holds only one and is kept as such;
    // how many of those there are depends on the worker's pace. Decoded first and the cache
    // emptied, the cache below holds only whole compositions, in a known order of use.
    ASSERT_TRUE(f.full(q, {part(1, 60, 0, 8, 8), part(2, 68, 0, 8, 8)}));
    f.cache.clear();
    f.counters.composition_builds = 0;
    const auto c = f.full(q, {part(1, 60, 0, 8, 8), part(2, 68, 0, 8, 8)});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->width, 80u);  // 20 texels at the larger scale 4
    EXPECT_EQ(c->height, 32u);
    EXPECT_EQ(px(*c, 0, 0)[0], 200);   // first part
    EXPECT_EQ(px(*c, 40, 0)[1], 200);  // second part
    const uint8_t* base = px(*c, 4 * 10 + 1, 4 * 5 + 1);  // texel (70, 5) is under the second part
    EXPECT_EQ(base[1], 200);
    const uint8_t* open = px(*c, 4 * 17, 4 * 5);  // texel (77, 5): no part, zero word: transparent base
    EXPECT_EQ(open[3], 0);
    EXPECT_EQ(c->key >> 63, 1u);
    EXPECT_EQ(f.counters.composition_builds, f.cache.entries.size());

    // The same draw again is a cache hit without a build; a second composition takes the next key.
    const uint64_t builds = f.counters.composition_builds;
    const DuckTextureMatch two[2] = {part(1, 60, 0, 8, 8), part(2, 68, 0, 8, 8)};
    EXPECT_EQ(cvx::hd::compose(f.cache, f.pack, q, two, 2, f.counters), c);
    EXPECT_EQ(f.counters.composition_builds, builds);
    const auto d = f.full(f.query(60, 80, 0, 7), {part(1, 60, 0, 8, 8), part(2, 68, 0, 8, 8)});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->key, c->key + 1);
    f.vram[5 * 1024 + 77] = 0x7C00 | 0x8000;
    const auto e = f.full(q, {part(1, 60, 0, 8, 8), part(2, 68, 0, 8, 8)});  // VRAM changed: a new key list
    ASSERT_TRUE(e);
    EXPECT_NE(e, c);
    EXPECT_EQ(px(*e, 4 * 17, 4 * 5)[2], 255);
    EXPECT_EQ(px(*e, 4 * 17, 4 * 5)[3], 128);

    // The 257th composition evicts the least recently used one.
    const uint64_t before = f.cache.entries.size();
    for (uint8_t u1 = 68; u1 < 100 && f.cache.entries.size() < 256; ++u1)
        for (uint8_t v0 = 0; v0 < 8 && f.cache.entries.size() < 256; ++v0)
            ASSERT_TRUE(f.full(f.query(60, u1, v0, 7), {part(1, 60, 0, 8, 8)}));
    EXPECT_GE(before, 3u);
    EXPECT_EQ(cvx::hd::compose(f.cache, f.pack, q, two, 2, f.counters), e);  // a hit: e is recent again
    ASSERT_TRUE(f.full(f.query(61, 67, 0, 7), {part(1, 60, 0, 8, 8)}));
    EXPECT_EQ(f.cache.entries.size(), 256u);
    const auto cached = [&](const std::shared_ptr<Composition>& x) {
        return std::find(f.cache.entries.begin(), f.cache.entries.end(), x) != f.cache.entries.end();
    };
    EXPECT_FALSE(cached(c));  // the least recently used
    EXPECT_TRUE(cached(d));
    EXPECT_TRUE(cached(e));
}

TEST(HdTextureComposition, TexelClassesAndLimits) {
    Fixture f;
    f.open({{"texupload-C16-0000000000000001-64x64-0-0-8x8", 8, 8, 0, 0, 0, 255, 0},      // opaque black
            {"texupload-C16-0000000000000002-64x64-0-0-8x8", 8, 8, 90, 90, 90, 100, 0},   // alpha 100
            {"texupload-C16-0000000000000003-64x64-0-0-8x8", 264, 264, 9, 9, 9, 255, 0}});
    for (size_t i = 0; i < 64; ++i) f.vram[i] = 0x001F;  // opaque red base under everything
    struct Case {
        uint64_t id;
        bool semi;
        int alpha;
    } cases[] = {{1, true, 0}, {1, false, 255}, {2, true, 128}, {2, false, 0}};
    for (const Case& k : cases) {
        const auto c = f.full(f.query(0, 15, 0, 7), {part(k.id, 0, 0, 8, 8, k.semi)});
        ASSERT_TRUE(c);
        EXPECT_EQ(px(*c, 1, 1)[3], k.alpha) << k.id << " " << k.semi;
        EXPECT_EQ(px(*c, 12, 0)[0], 255) << "base layer beside the part";
    }
    // Scale 33 over a 256 x 256 span is 8448 pixels a side: refused.
    HdTextureDrawQuery big = f.query(0, 255, 0, 255);
    big.page_x = 0;
    const DuckTextureMatch p3 = part(3, 0, 0, 8, 8);
    std::shared_ptr<Composition> c;
    for (int i = 0; i < 400 && duck_texture_pack_request_decode(f.pack, 3) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(cvx::hd::compose(f.cache, f.pack, big, &p3, 1, f.counters));
}

}  // namespace
