// The second pack format's worker: on-demand decoding and dump publishing (exclusive temporary,
// no-replace rename, nothing left behind).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hd/duck_texture_pack.h"
#include "hd/duck_texture_pack_internal.h"
#include "hd_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace cvx::hd::duck;

// The result code is dropped, so callers test the returned pointer before using it. They own the
// pack and destroy it at the end of the test, while its folder still exists.
DuckTexturePack* open_pack(const fs::path& root) {
    DuckTexturePack* p = nullptr;
    duck_texture_pack_create(root.c_str(), &p, nullptr, 0);
    return p;
}

// Each byte is seed + 7 * index, cut to 8 bits, so seed 1 starts 1, 8, 15, 22. The same size and
// seed give the same pixels again, which lets a test rebuild an image to compare with a written
// file; two seeds differ in every byte.
std::shared_ptr<Image> image(uint32_t w, uint32_t h, uint8_t seed) {
    auto img = std::make_shared<Image>();
    img->width = w;
    img->height = h;
    img->pixels.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < img->pixels.size(); ++i) img->pixels[i] = uint8_t(seed + i * 7);
    return img;
}

// Looks at the folder's own entries only, not below them. The folder has to exist, since the
// iterator throws otherwise.
size_t partial_files(const fs::path& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".partial-") != std::string::npos) ++n;
    return n;
}

TEST(DuckTextureWorker, DecodesOnDemand) {
    cvx_test::TempDir tmp;
    const fs::path file = tmp / "replacements" / "texupload-C16-0000000000001234-64x64-0-0-8x8.png";
    hd_test::make_image(file, 8, 8, "PNG");
    // The file name is well formed, so the file still becomes an entry (id 2 below); only decoding
    // its content can fail.
    hd_test::write_text(tmp / "replacements" / "texupload-C16-0000000000005678-64x64-0-0-8x8.png", "not a png");
    DuckTexturePack* p = open_pack(tmp.path());
    ASSERT_TRUE(p);
    DuckTexturePixels px{};
    int r = 0, bad = 0;
    // Decoding runs on the worker thread, so both requests are repeated until each has reached its
    // final result, in whichever order. The sleeps add up to 2.5 seconds at most, after which the
    // assertions below report what is missing.
    for (int i = 0; i < 500 && (r != 1 || bad != -1); ++i) {
        r = duck_texture_pack_request_decode(p, 1);
        bad = duck_texture_pack_request_decode(p, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(r, 1);
    EXPECT_EQ(bad, -1);  // a failed decode stays failed
    ASSERT_EQ(duck_texture_pack_acquire_decoded(p, 1, &px), 1);
    EXPECT_EQ(px.width, 8u);
    // 8 pixels of 4 bytes make a row of 32 bytes, and 8 rows make the 256 bytes compared and
    // counted below.
    EXPECT_EQ(px.stride, 32u);
    EXPECT_EQ(std::vector<uint8_t>(px.pixels, px.pixels + 256), hd_test::pillow_rgba(file));
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(p, &info);
    EXPECT_EQ(info.decoded, 1u);
    EXPECT_EQ(info.decoded_bytes, 256u);
    duck_texture_pack_set_decode_budget(p, 0);  // evicts the image; the held pixels stay valid
    duck_texture_pack_get_info(p, &info);
    EXPECT_EQ(info.evicted, 1u);
    EXPECT_EQ(px.pixels[0], hd_test::pillow_rgba(file)[0]);
    // Has to follow the last read of px.pixels: after the eviction the image is kept only by this
    // hold.
    duck_texture_pixels_release(&px);
    EXPECT_EQ(px.holder, nullptr);
    duck_texture_pack_destroy(p);
}

TEST(DuckTextureWorker, EntryCapWithEverythingInFlight) {
    cvx_test::TempDir tmp;
    hd_test::write_text(tmp / "replacements" / "texupload-C16-0000000000001234-64x64-0-0-8x8.png", "");
    DuckTexturePack* p = open_pack(tmp.path());
    ASSERT_TRUE(p);
    {
        std::lock_guard<std::mutex> lock(p->worker.mutex);
        // Indexing creates the items, 512 of them under keys 1000 to 1511, well away from id 1 of
        // the pack's single entry. The lock's scope ends before the request, which then finds the
        // mutex free.
        for (uint64_t k = 1000; k < 1512; ++k) p->worker.items[k].state = 1;  // decoding, never evictable
    }
    // 0 means neither decoded nor failed. The refused request must leave no trace, so the checks
    // below look for both a queued key and a new item.
    EXPECT_EQ(duck_texture_pack_request_decode(p, 1), 0);
    {
        std::lock_guard<std::mutex> lock(p->worker.mutex);
        EXPECT_TRUE(p->worker.decode_queue.empty());
        EXPECT_EQ(p->worker.items.count(1), 0u);
        // No decode stands behind these items, so they are removed before the pack is destroyed.
        p->worker.items.clear();
    }
    duck_texture_pack_destroy(p);
}

TEST(DuckTextureWorker, DumpsNeverReplaceAndLeaveNoTemporary) {
    cvx_test::TempDir tmp;
    const fs::path dumps = tmp / "dumps";
    // Two threads publishing one name: one file, no temporaries.
    for (int round = 0; round < 20; ++round) {
        // A new name each round means that both threads start without a target. Either image may
        // win, so only the presence of a regular file is checked.
        const fs::path target = dumps / ("race" + std::to_string(round) + ".png");
        Dump a{target, image(16, 16, 1)}, b{target, image(16, 16, 2)};
        std::thread t1([&] { write_dump(a); });
        std::thread t2([&] { write_dump(b); });
        t1.join();
        t2.join();
        ASSERT_TRUE(fs::is_regular_file(target));
    }
    EXPECT_EQ(partial_files(dumps), 0u);
    // An existing target, a link included, is left as it is.
    hd_test::write_text(dumps / "old.png", "keep me");
    write_dump(Dump{dumps / "old.png", image(4, 4, 3)});
    EXPECT_EQ(hd_test::bytes_of(dumps / "old.png"), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    // fs::exists follows links and reports false for this one, so a plain existence test would
    // take the name for free. The file it points to must not appear either.
    fs::create_symlink(tmp / "elsewhere.png", dumps / "dangling.png");
    write_dump(Dump{dumps / "dangling.png", image(4, 4, 3)});
    EXPECT_FALSE(fs::exists(tmp / "elsewhere.png"));
    EXPECT_EQ(partial_files(dumps), 0u);
    // A dumps folder that is a link is not written through, nor is a name outside the grammar.
    fs::create_directory_symlink(tmp / "away", tmp / "linked");
    fs::create_directories(tmp / "away");
    EXPECT_THROW(write_dump(Dump{tmp / "linked" / "a.png", image(4, 4, 3)}), std::runtime_error);
    EXPECT_THROW(write_dump(Dump{dumps / "a b.png", image(4, 4, 3)}), std::runtime_error);
    EXPECT_THROW(write_dump(Dump{dumps / "a.png.txt", image(4, 4, 3)}), std::runtime_error);
    EXPECT_TRUE(fs::is_empty(tmp / "away"));

    // A regular file where the dump folder should be: the folder text, through the pack's flush.
    hd_test::write_text(tmp / "blocked" / "dumps", "");
    DuckTexturePack* p = open_pack(tmp / "blocked");
    ASSERT_TRUE(p);
    // The failure happens after queueing, so it surfaces in the flush, as -1 with its text, and in
    // the pack's info message.
    queue_dump(*p, Dump{p->dumps_dir / "x" / "a.png", image(4, 4, 1)});
    char text[256];
    EXPECT_EQ(duck_texture_pack_flush_dumps(p, text, sizeof text), -1);
    EXPECT_EQ(std::string(text).rfind("cannot create texture dump directory: ", 0), 0u) << text;
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(p, &info);
    EXPECT_NE(std::string(info.message).find("cannot create texture dump directory: "), std::string::npos);
    duck_texture_pack_destroy(p);
}

TEST(DuckTextureWorker, StopWritesQueuedDumpsAndAbandonsDecodes) {
    cvx_test::TempDir tmp;
    const fs::path png = tmp / "replacements" / "texupload-C16-0000000000001234-64x64-0-0-8x8.png";
    hd_test::make_image(png, 8, 8, "PNG");
    DuckTexturePack* p = open_pack(tmp.path());
    ASSERT_TRUE(p);
    queue_dump(*p, Dump{p->dumps_dir / "first.png", image(4, 4, 9)});  // starts the thread
    // Waits until the first dump is written, so that the thread has no work left when the queues
    // are filled by hand.
    ASSERT_EQ(duck_texture_pack_flush_dumps(p, nullptr, 0), 1);
    {
        // Both queues and the stop flag change under one lock. If stop were set later, the worker
        // could begin a decode in between and the counts below would vary.
        std::lock_guard<std::mutex> lock(p->worker.mutex);
        for (int i = 0; i < 10; ++i) {
            // The path is a readable image, so a decoded count of 0 shows that the decodes were
            // never carried out, not that they failed.
            p->worker.items[uint64_t(100 + i)].path = png.string();
            p->worker.decode_queue.push_back(uint64_t(100 + i));
        }
        for (int i = 0; i < 3; ++i)
            p->worker.dump_queue.push_back(Dump{p->dumps_dir / ("d" + std::to_string(i) + ".png"), image(8, 8, 1)});
        p->worker.stop = true;
    }
    // The queues were filled directly, so the sleeping thread has to be woken here; the join then
    // guarantees that the dump files are complete before they are read.
    p->worker.wake.notify_all();
    p->worker.thread.join();
    for (int i = 0; i < 3; ++i) {
        const fs::path f = p->dumps_dir / ("d" + std::to_string(i) + ".png");
        EXPECT_EQ(hd_test::pillow_rgba(f), image(8, 8, 1)->pixels) << f;
    }
    {
        std::lock_guard<std::mutex> lock(p->worker.mutex);
        EXPECT_EQ(p->worker.decode_queue.size(), 10u);
        EXPECT_EQ(p->worker.decoded, 0u);
    }
    duck_texture_pack_destroy(p);
}

}  // namespace

namespace {

TEST(DuckTextureWorker, PreloadPinsWithinTheCap) {
    cvx_test::TempDir tmp;
    hd_test::make_image(tmp / "replacements" / "texupload-C16-0000000000000001-64x64-0-0-8x8.png", 8, 8, "PNG");
    hd_test::make_image(tmp / "replacements" / "texupload-C16-0000000000000002-64x64-0-0-8x8.webp", 16, 16, "WEBP");
    hd_test::write_text(tmp / "replacements" / "texupload-C16-0000000000000003-64x64-0-0-8x8.png", "broken");
    DuckTexturePack* p = open_pack(tmp.path());
    ASSERT_TRUE(p);
    HdTexturePreloadStats st{};
    // The cap of 256 bytes is exactly the 8 x 8 image. The 16 x 16 one needs 1024 and counts as
    // over the cap, and the broken file counts as failed without changing the return value.
    EXPECT_EQ(duck_texture_pack_preload(p, 8 * 8 * 4, 3, &st), 0);  // room for the small one only
    EXPECT_EQ(st.images, 3);
    EXPECT_EQ(st.preloaded, 1);
    EXPECT_EQ(st.over_cap, 1);
    EXPECT_EQ(st.failed, 1);
    EXPECT_EQ(st.bytes, 256u);
    EXPECT_EQ(duck_texture_pack_request_decode(p, 1), 1);  // resident at once
    // With room for both, the statistics cover the image already resident as well: 2 images and
    // 1280 bytes, not just the newly added one.
    EXPECT_EQ(duck_texture_pack_preload(p, 1 << 20, 2, &st), 0);
    EXPECT_EQ(st.preloaded, 2);
    EXPECT_EQ(st.bytes, 256u + 1024u);
    duck_texture_pack_set_decode_budget(p, 0);  // pinned images stay
    // Entry 2 is the 1024-byte image. An image decoded on demand would be evicted by a budget of
    // 0.
    EXPECT_EQ(duck_texture_pack_request_decode(p, 2), 1);
    duck_texture_pack_destroy(p);
}

}  // namespace
