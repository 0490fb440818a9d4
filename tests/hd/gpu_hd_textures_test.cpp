// The HD texture session end to end: configure and reload, VRAM events and the restage list,
// draw acquisition with real decoded replacements, the residency blob, and the decode cache.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "gpu/ext/gl_renderer_hooks.h"
#include "hd/gpu_hd_textures.h"
#include "hd/hd_texture_decode_cache.h"
#include "hd/hd_texture_pack.h"
#include "hd_fixture.h"

namespace {

using namespace hd_test;

std::vector<std::string>& gl_calls() {
    static std::vector<std::string> c;
    return c;
}
void recorder(const char* call, long long arg) { gl_calls().push_back(std::string(call) + ":" + std::to_string(arg)); }

std::string key_name(uint32_t crc, uint32_t clut) {
    char b[40];
    std::snprintf(b, sizeof b, "%08X-%08X.png", crc, clut);
    return b;
}

class HdSession : public ::testing::Test {
protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    cvx_test::TempDir tmp;
    void SetUp() override {
        for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 40503u);
        gpu_hd_textures_bind_vram(vram.data());
        gl_renderer_hd_testing_set_recorder(recorder);
        gl_calls().clear();
    }
    void TearDown() override {
        gpu_hd_textures_shutdown();
        gpu_hd_textures_bind_vram(nullptr);
        gl_renderer_hd_testing_set_recorder(nullptr);
    }
    uint32_t crc_of(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        std::vector<uint16_t> words;
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) words.push_back(vram[((y + j) & 511) * 1024 + ((x + i) & 1023)]);
        return hd_texture_crc32_words_le(words.data(), words.size());
    }
    // A Hashes.ini pack whose one replacement is a 32 x 16 PNG for the 8 x 16 upload at (640, 256)
    // read as 4-bit texels, under the index key.
    fs::path index_pack() {
        const fs::path root = tmp / "pack-texture-replacements";
        make_image(root / key_name(crc_of(640, 256, 8, 16), HD_TEXTURE_CLUT_INDEX), 32, 16, "PNG");
        return root;
    }
    // Acquire until the worker has decoded the image (it never blocks the draw).
    int acquire_ready(uint16_t texpage, const int32_t* uv, GpuHdTextureImage* out) {
        for (int i = 0; i < 400; ++i) {
            if (gpu_hd_textures_acquire_draw(texpage, 0, 480, uv, 0, 0, out)) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
};

// A replacement that does not decode is named, with the reason, in the session's diagnostic, in
// both pack formats; a control byte in the pack's path reaches it escaped.
TEST_F(HdSession, ACorruptReplacementIsNamedInTheDiagnostic) {
    const std::string esc = "\x1b[2J";
    const struct {
        const char* what;
        fs::path root;
        fs::path image;
    } cases[] = {
        {"Hashes.ini", tmp / ("a" + esc + "-texture-replacements"),
         tmp / ("a" + esc + "-texture-replacements") / key_name(crc_of(640, 256, 8, 16), HD_TEXTURE_CLUT_INDEX)},
        {"replacements folder", tmp / ("b" + esc),
         tmp / ("b" + esc) / "replacements" / "texupload-C16-CB02BBE7FC620D05-64x64-0-0-63x63.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(c.image, std::string("\x89PNG\r\n\x1a\nnot an image", 20));
        char err[256];
        ASSERT_EQ(gpu_hd_textures_configure(c.root.c_str(), 1, 0, err, sizeof err), 1) << err;
        GpuHdTexturesDiag d;
        gpu_hd_textures_get_diag(&d);
        const std::string diag = d.diagnostic;
        std::string shown = c.image.string();
        shown.replace(shown.find(esc), 1, "\\x1B");
        EXPECT_NE(diag.find("cannot decode replacement " + shown + ": "), std::string::npos) << diag;
        EXPECT_EQ(diag.find('\x1b'), std::string::npos) << "no raw control byte";
        gpu_hd_textures_shutdown();
    }
}

TEST_F(HdSession, ConfigureSwitchesAndGeneration) {
    char err[128];
    EXPECT_EQ(gpu_hd_textures_configure("", 1, 0, err, sizeof err), 0);
    EXPECT_STREQ(err, "Select an external texture-pack directory.");
    const uint64_t g0 = gpu_hd_textures_generation();
    ASSERT_EQ(gpu_hd_textures_configure(index_pack().c_str(), 1, 0, err, sizeof err), 1) << err;
    EXPECT_NE(gpu_hd_textures_generation(), g0);
    EXPECT_EQ(gpu_hd_textures_active(), 1);
    GpuHdTexturesDiag d;
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.format, 1u);  // the folder name alone makes it a Hashes.ini pack
    EXPECT_EQ(d.replacement_count, 1u);
    const char* first = d.diagnostic;
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.diagnostic, first);
    const uint64_t g1 = gpu_hd_textures_generation();
    EXPECT_EQ(gpu_hd_textures_configure("", 0, 0, err, sizeof err), 1);
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    EXPECT_NE(gpu_hd_textures_generation(), g1);
    EXPECT_EQ(gpu_hd_textures_reload(err, sizeof err), 0);
    EXPECT_STREQ(err, "No texture-pack session is active.");

    // The second format's "replacements" folder: "dumps" appears beside it.
    fs::create_directories(tmp / "duck" / "replacements");
    ASSERT_EQ(gpu_hd_textures_configure((tmp / "duck" / "replacements").c_str(), 0, 1, err, sizeof err), 1) << err;
    EXPECT_TRUE(fs::is_directory(tmp / "duck" / "dumps"));
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.format, 2u);
    EXPECT_FALSE(gl_calls().empty());
}

TEST_F(HdSession, UploadDrawAcquireAndReloadKeepsTracking) {
    char err[128];
    ASSERT_EQ(gpu_hd_textures_configure(index_pack().c_str(), 1, 0, err, sizeof err), 1) << err;
    gpu_hd_textures_track_upload(640, 256, 8, 16);
    const uint16_t texpage = 10 | 16;  // page (640, 256), 4-bit
    const int32_t uv[4] = {13, 2, 31, 15};
    GpuHdTextureImage img;
    ASSERT_EQ(acquire_ready(texpage, uv, &img), 1);
    EXPECT_EQ(img.kind, 5);  // the index key
    EXPECT_EQ(img.width, 32u);
    EXPECT_EQ(img.stride, 128u);
    EXPECT_EQ(img.u_origin, 0);  // 13 - (3 * 4 + 1)
    EXPECT_EQ(img.v_origin, 0);
    EXPECT_EQ(img.source_width, 32);
    EXPECT_EQ(img.pixels[0], 0);  // Pillow's first pixel (0, 0, 0, 255)
    EXPECT_EQ(img.pixels[4], 7);  // second pixel's red: x * 7
    gpu_hd_textures_release_image(&img);
    gpu_hd_textures_release_image(&img);  // harmless twice

    ASSERT_EQ(gpu_hd_textures_reload(err, sizeof err), 1) << err;
    EXPECT_EQ(acquire_ready(texpage, uv, &img), 1) << "tracking lost over the reload";
    gpu_hd_textures_release_image(&img);

    // Mode 3 is counted but never matched; an overwrite of the upload ends the replacement.
    GpuHdTexturesDiag before, after;
    gpu_hd_textures_get_diag(&before);
    EXPECT_EQ(gpu_hd_textures_acquire_draw(3u << 7, 0, 0, uv, 0, 0, &img), 0);
    gpu_hd_textures_get_diag(&after);
    EXPECT_EQ(after.draw_queries, before.draw_queries + 1);
    gpu_hd_textures_invalidate(644, 260, 1, 1);  // a word the draw samples
    EXPECT_EQ(gpu_hd_textures_acquire_draw(texpage, 0, 480, uv, 0, 0, &img), 0);
}

TEST_F(HdSession, ResidencyBlobTravelsWithVram) {
    char err[128];
    ASSERT_EQ(gpu_hd_textures_configure(index_pack().c_str(), 1, 0, err, sizeof err), 1) << err;
    gpu_hd_textures_track_upload(640, 256, 8, 16);
    uint8_t* blob = nullptr;
    uint64_t length = 0;
    ASSERT_EQ(gpu_hd_textures_residency_save(&blob, &length), 1);
    EXPECT_EQ(std::memcmp(blob, "PHDR", 4), 0);
    const std::vector<uint8_t> good(blob, blob + length);
    std::free(blob);

    gpu_hd_textures_reset_tracking();
    ASSERT_EQ(gpu_hd_textures_residency_load(good.data(), good.size()), 1);
    const int32_t uv[4] = {0, 0, 31, 15};
    GpuHdTextureImage img;
    EXPECT_EQ(acquire_ready(10 | 16, uv, &img), 1);
    gpu_hd_textures_release_image(&img);

    std::vector<uint8_t> v1 = good, other = good;
    v1[4] = 1;
    other[12] ^= 1;  // another pack's identity
    EXPECT_EQ(gpu_hd_textures_residency_load(good.data(), 15), 0);
    EXPECT_EQ(gpu_hd_textures_residency_load(v1.data(), v1.size()), 0);
    EXPECT_EQ(gpu_hd_textures_residency_load(other.data(), other.size()), 0);
    vram[5] ^= 1;  // VRAM no longer the picture the blob was saved with
    EXPECT_EQ(gpu_hd_textures_residency_load(good.data(), good.size()), 0);
}

TEST_F(HdSession, RestageListAndWrappedUploads) {
    // A pack keyed by the wrapped upload at (1020, 0) of 8 x 2: columns 1020..1023 then 0..3.
    const fs::path root = tmp / "wrap-texture-replacements";
    make_image(root / key_name(crc_of(1020, 0, 8, 2), 0), 8, 2, "PNG");
    char err[128];
    ASSERT_EQ(gpu_hd_textures_configure(root.c_str(), 1, 0, err, sizeof err), 1) << err;
    gpu_hd_textures_track_upload(1020, 0, 8, 2);
    gpu_hd_textures_track_upload(1020, 0, 8, 2);  // listed once
    gpu_hd_textures_track_upload(0, 0, 1024, 512);  // whole VRAM: reset, nothing listed
    gpu_hd_textures_restage();
    char text[512];
    EXPECT_EQ(gpu_hd_textures_debug_uploads_at(1021, 1, text, sizeof text), 1) << text;
    EXPECT_NE(std::strstr(text, "\"in_pack\":1"), nullptr);
    // The words changed: restaging does not track it again.
    vram[1021] ^= 0x8000;
    gpu_hd_textures_restage();
    EXPECT_EQ(gpu_hd_textures_debug_uploads_at(1021, 1, text, sizeof text), 0);
}

TEST(HdDecodeCache, QueueBudgetAndPreload) {
    cvx_test::TempDir tmp;
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    for (uint32_t i = 1; i <= 34; ++i) {
        keys.push_back({i, 0});
        make_image(tmp / "p" / key_name(i, 0), 4, 4, "PNG");
    }
    HdTexturePack* pack = nullptr;
    ASSERT_EQ(hd_texture_pack_create((tmp / "p").c_str(), &pack, nullptr, 0), 1);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 99, 0), -1);  // no such entry
    // Preload pins everything and reports it; a second preload finds nothing new.
    HdTexturePreloadStats st;
    EXPECT_EQ(hd_texture_pack_preload(pack, 1 << 20, 4, &st), 1);
    EXPECT_EQ(st.images, 34);
    EXPECT_EQ(st.preloaded, 34);
    EXPECT_EQ(st.bytes, 34u * 64);
    EXPECT_EQ(hd_texture_pack_preload(pack, 1 << 20, 4, &st), 1);
    EXPECT_EQ(st.preloaded, 34);
    EXPECT_EQ(hd_texture_pack_preload(pack, 100, 4, &st), -1);  // the cap is below what is pinned
    HdTexturePixels px;
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack, 3, 0, &px), 1);
    hd_texture_pack_set_decode_budget(pack, 0);  // pinned images are never evicted
    HdTexturePixels px2;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack, 3, 0, &px2), 1);
    hd_texture_pixels_release(&px2);
    hd_texture_pack_destroy(pack);
    EXPECT_EQ(px.width, 4u);  // pixels outlive the pack while acquired
    hd_texture_pixels_release(&px);

    // On demand: a key twice is queued once; budget 0 refuses new keys.
    ASSERT_EQ(hd_texture_pack_create((tmp / "p").c_str(), &pack, nullptr, 0), 1);
    hd_texture_pack_set_decode_budget(pack, 0);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), -1);
    hd_texture_pack_set_decode_budget(pack, 1 << 20);
    EXPECT_EQ(hd_texture_pack_request_decode(pack, 1, 0), 0);
    int r = 0;
    for (int i = 0; i < 400 && (r = hd_texture_pack_request_decode(pack, 1, 0)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(r, 1);
    hd_texture_pack_destroy(pack);
}

}  // namespace

namespace {

// Dumping through the session: a 4-bit upload drawn, dumped under the name python computes from
// VRAM, then used as the replacement for the same draw once moved into replacements/.
TEST_F(HdSession, DumpedTextureReplacesTheSameDraw) {
    // CLUT at (0, 480): entries 2..9 used; entry 2 is 0x0000 (transparent), 3 is 0x8000 (black).
    for (int i = 0; i < 16; ++i) vram[480 * 1024 + size_t(i)] = uint16_t(0x1000 + i * 0x0421);
    vram[480 * 1024 + 2] = 0x0000;
    vram[480 * 1024 + 3] = 0x8000;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            uint16_t w = 0;
            for (int n = 0; n < 4; ++n) w = uint16_t(w | ((2 + (x * 4 + uint32_t(n) + y) % 8) << (4 * n)));
            vram[y * 1024 + 512 + x] = w;
        }
    const fs::path root = tmp / "pack";
    char err[256] = {};
    ASSERT_EQ(gpu_hd_textures_configure(root.c_str(), 1, 1, err, sizeof err), 1) << err;
    gpu_hd_textures_track_upload(512, 0, 64, 64);
    const int32_t uv[4] = {0, 0, 255, 63};
    const uint16_t texpage = 8;  // page x 512, 4-bit
    GpuHdTextureImage img{};
    EXPECT_EQ(gpu_hd_textures_acquire_draw(texpage, 0, 480, uv, 0, 0, &img), 0);  // nothing to replace yet
    gpu_hd_textures_set_dump_enabled(0);  // finalises and writes the dumps

    std::ofstream(tmp / "vram.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(vram.data()), std::streamsize(vram.size() * 2));
    const std::string name = py(
        "import xxhash, struct\n"
        "v = struct.unpack('<524288H', open('" + (tmp / "vram.bin").string() + "','rb').read())\n"
        "up = [v[y*1024+512+x] for y in range(64) for x in range(64)]\n"
        "idx = [(w >> (4*n)) & 15 for w in up for n in range(4)]\n"
        "lo, hi = min(idx), max(idx)\n"
        "h1 = xxhash.xxh3_64_intdigest(struct.pack('<4096H', *up))\n"
        "pal = [v[480*1024+i] for i in range(hi-lo+1)]\n"
        "h2 = xxhash.xxh3_64_intdigest(struct.pack('<%dH' % len(pal), *pal))\n"
        "print('texupload-P4-%016X-%016X-64x64-0-0-256x64-P%d-%d.png' % (h1, h2, lo, hi), end='')\n");
    const fs::path dumped = root / "dumps" / name;
    ASSERT_TRUE(fs::is_regular_file(dumped)) << name;
    EXPECT_EQ(cvx_test::run_command("pngcheck '" + dumped.string() + "' >/dev/null"), 0);
    const std::vector<uint8_t> rgba = pillow_rgba(dumped);
    ASSERT_EQ(rgba.size(), 256u * 64 * 4);
    // Texel (0, 0) is index 2 (0x0000): alpha 0; texel (1, 0) is index 3 (0x8000): black, alpha 255.
    EXPECT_EQ(rgba[3], 0);
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 4, rgba.begin() + 8), (std::vector<uint8_t>{0, 0, 0, 255}));
    size_t partials = 0;
    for (const auto& e : fs::directory_iterator(root / "dumps"))
        if (e.path().string().find(".partial-") != std::string::npos) ++partials;
    EXPECT_EQ(partials, 0u);

    fs::rename(dumped, root / "replacements" / name);
    ASSERT_EQ(gpu_hd_textures_reload(err, sizeof err), 1) << err;
    int r = 0;
    for (int i = 0; i < 400 && !(r = gpu_hd_textures_acquire_draw(texpage, 0, 480, uv, 0, 0, &img)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(r, 1);
    EXPECT_EQ(img.kind, 2);
    EXPECT_EQ(img.width, 256u);
    EXPECT_EQ(img.source_width, 256);
    gpu_hd_textures_release_image(&img);
}

}  // namespace
