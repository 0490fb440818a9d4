// The debug server's video rings and encoders: the PNG writer's bytes, the GPU timeline, the
// latency ring, the present image ring, the frame trace and the video telemetry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "debug/debug_png.h"
#include "debug/display_ring.h"
#include "present/frame_trace.h"
#include "machine/gpu_timeline.h"
#include "gl/latency_ring.h"
#include "gl/present_image_ring.h"
#include "debug/video_telemetry.h"
#include "gl/gl_renderer.h"
#include "hd/gpu_hd_textures.h"
#include "gl/psx_openxr.h"
#include "debug_client.h"
#include "support/machine_fixture.h"

namespace {

using cvx_test::ask;
using cvx_test::test_server_port;

// PNG stores its lengths with the high byte first. The step through uint8_t matters where char is
// signed: a byte of 0xFF would otherwise widen to 0xFFFFFFFF and overwrite the other bytes. The
// caller must leave four bytes from at onward.
uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
           uint8_t(s[at + 3]);
}

// The IDAT data of an encoded picture (the encoder writes exactly one IDAT after IHDR).
std::string idat_of(const std::string& png) {
    // The signature takes 8 bytes, and a chunk adds 12 around its data for length, type and CRC;
    // IHDR holds 13. That puts the IDAT length at offset 33, its type at 37 and its data at 41.
    const size_t ihdr_end = 8 + 12 + 13;
    EXPECT_EQ(png.substr(ihdr_end + 4, 4), "IDAT");
    return png.substr(ihdr_end + 8, be32(png, ihdr_end));
}

TEST(DebugPng, StoredBlocksFollowTheFilteredSize) {
    // 1 x 1: one final block holding the filter byte and one pixel.
    {
        const uint8_t px[3] = {1, 2, 3};
        std::string png;
        ASSERT_TRUE(debug_png_encode(px, 1, 1, &png));
        // Two bytes of zlib header, five of stored-block header, the filter byte with three colour
        // bytes, and four of Adler-32 make 15.
        EXPECT_EQ(idat_of(png).size(), 2u + 5 + 4 + 4);
    }
    // Exactly 65,535 filtered bytes (15 rows of 1 + 3 x 1456) make one block; 65,536 (16 rows
    // of 1 + 3 x 1365) make two, the second holding 1 byte and marked final.
    for (int pass = 0; pass < 2; ++pass) {
        const int w = pass ? 1365 : 1456, h = pass ? 16 : 15;
        std::vector<uint8_t> rgb(size_t(w) * h * 3, 7);
        std::string png;
        ASSERT_TRUE(debug_png_encode(rgb.data(), w, h, &png));
        const std::string z = idat_of(png);
        // 0x78 0x01 is a zlib header for deflate with a 32K window. Read as one number, 30721, it
        // is a multiple of 31, as the format demands.
        ASSERT_EQ(uint8_t(z[0]), 0x78);
        ASSERT_EQ(uint8_t(z[1]), 0x01);
        // In a stored block's first byte, bit 0 marks the last block and the next two bits are
        // zero. So 0x01 means nothing follows and 0x00 means another block does.
        EXPECT_EQ(uint8_t(z[2]), pass ? 0x00 : 0x01) << "first block final flag";
        EXPECT_EQ(uint8_t(z[3]) | (uint8_t(z[4]) << 8), 65535);
        // Deflate writes the length low byte first, unlike PNG's own fields, and follows it with
        // the complement. For 65535 the complement is 0.
        EXPECT_EQ(uint8_t(z[5]) | (uint8_t(z[6]) << 8), 0);
        if (pass) {
            // The second block starts after the zlib header, the first block's five-byte header
            // and its full payload, at offset 65542.
            const size_t second = 2 + 5 + 65535;
            EXPECT_EQ(uint8_t(z[second]), 0x01);
            EXPECT_EQ(uint8_t(z[second + 1]) | (uint8_t(z[second + 2]) << 8), 1);
            EXPECT_EQ(z.size(), 2u + 10 + 65536 + 4);
        } else {
            EXPECT_EQ(z.size(), 2u + 5 + 65535 + 4);
        }
    }
}

TEST(DebugPng, WidePictureNeedsNativeWide) {
    cvx_test::TempDir dir;
    const auto old = std::filesystem::current_path();
    // The dump folder is found from the working directory, so the test moves into a directory of
    // its own. The setting belongs to the whole process.
    std::filesystem::current_path(dir.path());
    int w = -1, h = -1;
    EXPECT_STREQ(write_wide_png("wide.png", &w, &h), "native-wide not engaged (extra=0; need a wide game frame)");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "debug_dumps" / "wide.png"));
    // A refusal leaves the size outputs untouched, so the starting -1 is still there.
    EXPECT_EQ(w, -1);
    // All the checks above are EXPECTs, which do not leave the test, so the old directory is put
    // back even after a failure.
    std::filesystem::current_path(old);
}

// Event numbers start at 0 and keep counting after the ring wraps. After 40000 notes the oldest
// held is 40000 - 32768 = 7232, so 7231 is gone and 40000 is not written yet.
TEST(GpuTimeline, HoldsTheNewest32768AndFreezes) {
    gpu_timeline_reset_for_test();
    for (int i = 0; i < 40000; ++i) gpu_timeline_note(GPU_TL_FILL, i, -i);
    GpuTimelineEvent e{};
    EXPECT_EQ(gpu_timeline_get(7231, &e), 0);
    ASSERT_EQ(gpu_timeline_get(7232, &e), 1);
    EXPECT_EQ(e.a, 7232u);
    EXPECT_EQ(e.b, uint32_t(-7232));
    EXPECT_EQ(e.kind, GPU_TL_FILL);
    EXPECT_EQ(gpu_timeline_get(40000, &e), 0);

    // While frozen, a note is dropped and takes no number: the total stays at 40000 and event
    // 39999 is still the fill.
    gpu_timeline_set_frozen(1);
    gpu_timeline_note(GPU_TL_VBLANK, 1, 0);
    EXPECT_EQ(gpu_timeline_total(), 40000u);
    ASSERT_EQ(gpu_timeline_get(39999, &e), 1);
    EXPECT_EQ(e.kind, GPU_TL_FILL);
    gpu_timeline_set_frozen(0);

    // Kinds just outside the named range, 0 and 10, and a negative one all give "?", so the lookup
    // is bounded at both ends.
    const std::pair<int, const char*> names[] = {{0, "?"}, {1, "vblank"}, {6, "present"}, {9, "fill"}, {10, "?"}, {-1, "?"}};
    for (auto [k, n] : names) EXPECT_STREQ(gpu_timeline_kind_name(k), n) << k;
}

TEST(GpuTimeline, TwoWritersNeverShareOrTearAnEvent) {
    gpu_timeline_reset_for_test();
    constexpr int kEach = 100000;
    // Each writer puts its id in a and a check value in b; a reader copies while they run.
    auto writer = [](int who) {
        // The check value ties b to its writer: 7919 times the id plus the low 16 bits of the
        // counter. A reader can then test an event without knowing which step wrote it.
        for (int i = 0; i < kEach; ++i) gpu_timeline_note(GPU_TL_PRESENT, who, who * 7919 + (i & 0xFFFF));
    };
    std::atomic<bool> stop{false};
    uint64_t torn = 0, read = 0;
    std::thread reader([&] {
        GpuTimelineEvent e{};
        while (!stop.load()) {
            const uint64_t t = gpu_timeline_total();
            // The reader stays on the newest 64 events, where the writers are at work. The
            // conditional keeps the unsigned start from wrapping while fewer than 64 exist.
            for (uint64_t i = t > 64 ? t - 64 : 0; i < t; ++i) {
                // An event that cannot be copied whole right now is skipped, not counted as torn.
                // Only a copy reported as good must be consistent.
                if (!gpu_timeline_get(i, &e)) continue;
                ++read;
                const uint32_t who = e.a;
                // The subtraction is unsigned, so a b below its writer's base wraps to a huge
                // number. For example, id 2 with b 7924 gives 7924 - 15838, far above 0xFFFF, and
                // counts as torn.
                if ((who != 1 && who != 2) || e.kind != GPU_TL_PRESENT || (e.b - who * 7919) > 0xFFFF) ++torn;
            }
        }
    });
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    // The reader is stopped only after both writers have finished, so it overlaps their whole run.
    // torn is a plain integer, and joining the reader is what makes reading it here valid.
    stop.store(true);
    reader.join();
    EXPECT_EQ(torn, 0u);
    // Had two writers ever taken the same number, the total would fall short of 200000.
    EXPECT_EQ(gpu_timeline_total(), 2u * kEach);
    // The newest 32,768 event numbers are all held and complete.
    GpuTimelineEvent e{};
    int held = 0;
    for (uint64_t i = 2 * kEach - GPU_TIMELINE_CAPACITY; i < 2u * kEach; ++i) held += gpu_timeline_get(i, &e);
    EXPECT_EQ(held, int(GPU_TIMELINE_CAPACITY));
}

uint64_t s_ticks = 0;
// The ring takes a plain function as its clock, so the time lives in a file-level variable that
// the test moves by hand.
uint64_t test_clock() { return s_ticks; }

// A summary cut short by the buffer would not parse, and the exception would fail the calling
// test.
nlohmann::json summary(int window = 240) {
    char buf[2048];
    latency_ring_summary_json(buf, sizeof buf, window);
    return nlohmann::json::parse(buf);
}

TEST(LatencyRing, StatisticsAndDump) {
    latency_ring_reset_for_test(test_clock, 1000000);  // one tick per microsecond
    auto j = summary();
    EXPECT_EQ(j["frames"], 0);
    for (const char* k : {"frame_period", "input_to_swap", "swap_block", "input_to_paced"}) EXPECT_EQ(j[k]["n"], 0) << k;
    char dump[16384];
    latency_ring_dump_json(dump, sizeof dump, 120);
    EXPECT_STREQ(dump, "[]");

    // Frame 0: swap blocks 100 us; frame 1: 300 us; frame 2: never swapped.
    s_ticks = 1000;
    latency_ring_frame_begin();
    s_ticks = 1500;
    latency_ring_mark(LATENCY_SWAP_BEGIN);
    s_ticks = 1600;
    latency_ring_mark(LATENCY_SWAP_END);
    s_ticks = 17000;
    latency_ring_frame_begin();
    s_ticks = 17100;
    latency_ring_mark(LATENCY_SWAP_BEGIN);
    s_ticks = 17400;
    latency_ring_mark(LATENCY_SWAP_END);
    s_ticks = 33000;
    // This frame gets a begin and a paced stamp but no swap, which leaves it out of swap_block and
    // gives -1 for its swap times in the dump.
    latency_ring_frame_begin();
    latency_ring_mark(LATENCY_PACED);
    j = summary();
    EXPECT_EQ(j["frames"], 3);
    EXPECT_EQ(j["swap_block"]["n"], 2);
    EXPECT_DOUBLE_EQ(j["swap_block"]["mean_us"].get<double>(), 200.0);
    // Percentiles pick a held sample and do not blend: of 100 and 300 the median is 300, while the
    // mean is 200.
    EXPECT_DOUBLE_EQ(j["swap_block"]["p50_us"].get<double>(), 300.0);
    EXPECT_DOUBLE_EQ(j["swap_block"]["p95_us"].get<double>(), 300.0);
    // Three frames give two periods, 17000 - 1000 and 33000 - 17000, both 16000.
    EXPECT_EQ(j["frame_period"]["n"], 2);
    EXPECT_DOUBLE_EQ(j["frame_period"]["min_us"].get<double>(), 16000.0);

    latency_ring_dump_json(dump, sizeof dump, 120);
    const auto d = nlohmann::json::parse(dump);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_DOUBLE_EQ(d[0]["input"].get<double>(), 0.0);
    // Dump times count from the first dumped frame's begin at 1000, so the swap end at 17400 reads
    // 16400.
    EXPECT_DOUBLE_EQ(d[1]["swap_end"].get<double>(), 16400.0);
    EXPECT_DOUBLE_EQ(d[2]["swap_begin"].get<double>(), -1.0);
    EXPECT_DOUBLE_EQ(d[2]["swap_end"].get<double>(), -1.0);

    // A stamp for a frame 4,097 frames old is dropped; one for a frame still held lands.
    for (int i = 0; i < 4097; ++i) latency_ring_frame_begin();
    // The ring holds 4096 frames, newest - 4095 up to newest. One further back has lost its slot,
    // and newest + 1 has not begun; both are refused with 0, so a late stamp cannot land on
    // another frame.
    const uint64_t newest = latency_ring_current_frame();
    EXPECT_EQ(latency_ring_mark_frame(newest - 4096, LATENCY_SWAP_BEGIN), 0);
    EXPECT_EQ(latency_ring_mark_frame(newest - 4095, LATENCY_SWAP_BEGIN), 1);
    EXPECT_EQ(latency_ring_mark_frame(newest + 1, LATENCY_SWAP_BEGIN), 0);
    // A dump of 5,000 frames stays valid JSON within its buffer.
    latency_ring_dump_json(dump, sizeof dump, 5000);
    EXPECT_NO_THROW(nlohmann::json::parse(dump));

    // The name is kept to 15 characters, and the rest of the 20 is cut.
    latency_ring_set_backend("abcdefghijklmnopqrst");
    EXPECT_EQ(summary()["backend"], "abcdefghijklmno");
    latency_ring_reset_for_test(nullptr, 0);
}

TEST(PresentImageRing, ThumbnailWidths) {
    // The width is scaled to a height of 120: 320 x 240 gives 160. The result is held between 1
    // and 720, so 1 x 2000 gives 1 where the division gives 0, and 4000 x 100 gives 720 in place
    // of 4800. A zero side gives 0.
    const int cases[][3] = {{320, 240, 160}, {1, 2000, 1}, {4000, 100, 720}, {0, 240, 0}, {240, 0, 0}, {640, 480, 160}};
    for (auto& c : cases) EXPECT_EQ(present_image_ring_thumb_w(c[0], c[1]), c[2]) << c[0] << "x" << c[1];
}

TEST(PresentImageRing, PushesWrapReadBackAndFreeze) {
    // The ring reads this variable when it is reset, so a value from the user's shell has to go
    // first.
    unsetenv("PSX_PRESENT_IMAGE_RING");
    present_image_ring_reset_for_test();
    std::vector<uint8_t> rows(16 * 4 * 120, 0);
    // Rejected pushes consume nothing.
    present_image_ring_push(1, rows.data(), 721, 721 * 4, 0);
    present_image_ring_push(1, rows.data(), 0, 4, 0);
    present_image_ring_push(1, nullptr, 16, 64, 0);
    // Starting at 9 shows that the call writes both outputs even when the ring is empty.
    uint32_t lo = 9, hi = 9;
    present_image_ring_sequence_span(&lo, &hi);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(lo, 0u);

    // The ring has 600 slots and sequences start at 1, so push 601 overwrites sequence 1. That
    // leaves 2 to 601, which are frames 1002 to 1601.
    for (int i = 1; i <= 601; ++i) present_image_ring_push(1000 + i, rows.data(), 16, 64, 0);
    present_image_ring_sequence_span(&lo, &hi);
    EXPECT_EQ(lo, 2u);
    EXPECT_EQ(hi, 601u);
    int count = 0;
    present_image_ring_span(&lo, &hi, &count);
    EXPECT_EQ(count, 600);
    EXPECT_EQ(lo, 1002u);
    EXPECT_EQ(hi, 1601u);
    uint8_t* rgb = nullptr;
    int frame = 0, w = 0, h = 0;
    ASSERT_EQ(present_image_ring_get_sequence_rgb(601, &rgb, &w, &h, &frame), 1);  // slot 0 now
    EXPECT_EQ(frame, 1601);
    // The ring hands out a malloc'd copy, which the caller must free after each successful get.
    std::free(rgb);
    EXPECT_EQ(present_image_ring_get_rgb(1001, &rgb, nullptr, nullptr), 0);

    // A 1 x 1 white source: a 120-wide single-colour thumbnail reading back as 248, 252, 248.
    const uint32_t white = 0xFFFFFF;
    // Thumbnails keep 5, 6 and 5 bits per colour and read back with the lost bits as zero. So 255
    // becomes 248 in red and blue, and 252 in green.
    present_image_ring_push_argb(5000, &white, 1, 1, 1);
    ASSERT_EQ(present_image_ring_get_rgb(5000, &rgb, &w, &h), 1);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 120);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(rgb[i * 3], 248);
        ASSERT_EQ(rgb[i * 3 + 1], 252);
        ASSERT_EQ(rgb[i * 3 + 2], 248);
    }
    std::free(rgb);

    // Box filter over a 2 x 2 source of distinct colours, and the bottom-up pushes.
    const uint32_t quad[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    present_image_ring_push_argb(5001, quad, 2, 2, 2);
    ASSERT_EQ(present_image_ring_get_rgb(5001, &rgb, &w, &h), 1);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(rgb[0], 248);                          // top-left: red
    EXPECT_EQ(rgb[(119 * w + 119) * 3 + 1], 252);    // bottom-right: white
    EXPECT_EQ(rgb[(119 * w) * 3 + 2], 248);          // bottom-left: blue
    // White would also give 248 in blue, so the zero in red is what proves this corner is the blue
    // pixel.
    EXPECT_EQ(rgb[(119 * w) * 3], 0);
    std::free(rgb);
    std::vector<uint8_t> grad(120 * 4);
    for (int r = 0; r < 120; ++r) grad[r * 4] = uint8_t(r * 2);
    // Red rises by 2 per row and the last argument marks the rows as bottom-up, so row 119 must
    // come out on top. Its 238 keeps five bits: 238 >> 3 is 29, and back up gives 232. Without the
    // flip the top would be 0.
    present_image_ring_push(5002, grad.data(), 1, 4, 1);
    ASSERT_EQ(present_image_ring_get_rgb(5002, &rgb, &w, &h), 1);
    EXPECT_EQ(rgb[0], ((119 * 2) >> 3) << 3);
    std::free(rgb);

    present_image_ring_set_frozen(1);
    EXPECT_EQ(present_image_ring_accepting(), 0);
    present_image_ring_push(6000, rows.data(), 16, 64, 0);
    EXPECT_EQ(present_image_ring_get_rgb(6000, &rgb, nullptr, nullptr), 0);
    present_image_ring_set_frozen(0);

    // The value "0abc" still turns the ring off, though it is not a bare 0.
    setenv("PSX_PRESENT_IMAGE_RING", "0abc", 1);
    present_image_ring_reset_for_test();
    present_image_ring_push(7000, rows.data(), 16, 64, 0);
    present_image_ring_sequence_span(&lo, &hi);
    EXPECT_EQ(hi, 0u);
    unsetenv("PSX_PRESENT_IMAGE_RING");
    present_image_ring_reset_for_test();
}

uint64_t s_ms = 0;
uint64_t ms_clock() { return s_ms; }

// The variables must be in place before the configure call, which reads them; unconfiguring first
// makes it read them again. A null cap removes the variable, so no limit from an earlier test
// carries over.
void arm_trace(const char* cap) {
    setenv("PSX_FRAME_TRACE", "1", 1);
    if (cap) {
        setenv("PSX_FRAME_TRACE_CAP", cap, 1);
    } else {
        unsetenv("PSX_FRAME_TRACE_CAP");
    }
    psx_frame_trace_unconfigure_for_test();
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock(ms_clock);
    psx_frame_trace_reset();
}

// The exporters work in two steps. A null buffer only measures and returns the length without the
// terminator; the second call gets one byte more and must return the same length. No record may be
// committed between the two, or the lengths would differ.
std::string export_of(int (*fn)(char*, int, int), int max) {
    const int n = fn(nullptr, 0, max);
    std::string s(size_t(n) + 1, '\0');
    EXPECT_EQ(fn(s.data(), n + 1, max), n);
    s.resize(size_t(n));
    return s;
}

TEST(FrameTrace, CapacityFromTheEnvironment) {
    // Capacities run from 64 to 4096 in powers of two. 63 is too small and falls back to 2048, 65
    // rounds up to 128, and 5000, which would round to 8192, stops at 4096. Hex is accepted.
    const std::pair<const char*, int> cases[] = {{"63", 2048}, {"64", 64}, {"65", 128}, {"0x200", 512}, {"100000", 4096}, {"5000", 4096}};
    for (auto [v, cap] : cases) {
        arm_trace(v);
        EXPECT_EQ(psx_frame_trace_capacity(), cap) << v;
    }
    setenv("PSX_FRAME_TRACE", "0", 1);
    psx_frame_trace_unconfigure_for_test();
    EXPECT_EQ(psx_frame_trace_open(), 0);
    unsetenv("PSX_FRAME_TRACE");
    unsetenv("PSX_FRAME_TRACE_CAP");
}

TEST(FrameTrace, RecordsDropsAndExports) {
    arm_trace("64");
    {
        const int n = psx_frame_trace_to_chrome_json(nullptr, 0, 0);
        EXPECT_EQ(export_of(psx_frame_trace_to_chrome_json, 0), "{\"traceEvents\":[]}");
        EXPECT_EQ(n, 18);
    }
    for (int i = 1; i <= 70; ++i) {
        // Record 39 opens at 624 ms. Record 40 reads 5 and must keep 624, and record 41 goes on at
        // 656.
        s_ms = i == 40 ? 5 : uint64_t(i) * 16;  // the clock steps back once
        ASSERT_EQ(psx_frame_trace_open(), 1);
        EXPECT_EQ(psx_frame_trace_open(), 0);  // already open
        psx_frame_trace_ids(uint64_t(i), uint64_t(i) * 1000);
        if (i % 2) {
            psx_frame_trace_add(1, 0xFFFFFFF0ull);
            // 0xFFFFFFF0 + 100 does not fit in 32 bits, so the stage stays at 4294967295 instead
            // of wrapping to a small time.
            psx_frame_trace_add(1, 100);  // saturates
            psx_frame_trace_add(2, 7);
        }
        if (i == 2) psx_frame_trace_attempt(3, 1, 9);  // shed: not missing telemetry
        psx_frame_trace_result(i % 3 == 0, uint64_t(i), -5, i % 3 ? "eye \"L\"" : nullptr);
        psx_frame_trace_commit();
    }
    EXPECT_EQ(psx_frame_trace_committed(), 70u);
    // The ring holds 64 of the 70 records, so sequences 1 to 6 were overwritten.
    EXPECT_EQ(psx_frame_trace_dropped(), 6u);
    // Even records have no stage time; record 2 was shed.
    EXPECT_EQ(psx_frame_trace_missing(), 34u);

    const auto j = nlohmann::json::parse(export_of(psx_frame_trace_to_json, 0));
    ASSERT_EQ(j["records"].size(), 64u);
    EXPECT_EQ(j["records"][0]["seq"], 7);
    EXPECT_EQ(j["records"][63]["seq"], 70);
    EXPECT_EQ(j["dropped"], 6);
    // The oldest record held is sequence 7, so a sequence number sits at its index plus 7.
    const auto& r39 = j["records"][39 - 7];
    const auto& r40 = j["records"][40 - 7];
    EXPECT_EQ(r40["open_ms"], r39["open_ms"]) << "a clock stepping back keeps the high-water mark";
    EXPECT_EQ(j["records"][41 - 7]["stages_us"]["pair_total"], 4294967295u);
    EXPECT_EQ(j["records"][41 - 7]["failure"], "eye \"L\"");
    // Each record was given eye -5, which comes out as -1.
    EXPECT_EQ(j["records"][0]["eye_failed"], -1);
    EXPECT_TRUE(j["records"][1]["flags"].get<unsigned>() & FRAME_TRACE_NO_TELEMETRY);  // seq 8
    const auto last = nlohmann::json::parse(export_of(psx_frame_trace_to_json, 10));
    ASSERT_EQ(last["records"].size(), 10u);
    // A maximum keeps the newest records, still oldest first: 61 to 70.
    EXPECT_EQ(last["records"][0]["seq"], 61);

    const auto chrome = nlohmann::json::parse(export_of(psx_frame_trace_to_chrome_json, 0));
    ASSERT_TRUE(chrome["traceEvents"].is_array());
    // Odd records carry pair_total then eye_begin_l laid end to end.
    const auto& ev = chrome["traceEvents"];
    ASSERT_GE(ev.size(), 2u);
    // The oldest record, sequence 7, is odd and so has both stages. The second must start where
    // the first ends.
    EXPECT_EQ(ev[0]["name"], "pair_total");
    EXPECT_EQ(ev[1]["ts"].get<uint64_t>(), ev[0]["ts"].get<uint64_t>() + ev[0]["dur"].get<uint64_t>());

    const std::string csv = export_of(psx_frame_trace_to_csv, 0);
    size_t lines = 0;
    for (char c : csv) lines += c == '\n';
    // One header line and 64 records.
    EXPECT_EQ(lines, 65u);
    EXPECT_NE(csv.find(",\"stale|failed\","), std::string::npos);

    // A buffer too small keeps the text terminated and still reports the whole length.
    char small[32];
    // The result follows snprintf: 31 characters and a terminator are written, while the return
    // value is the length the whole text needs. A real buffer with a size of 0 or less returns 0,
    // unlike the null buffer that export_of uses to measure.
    EXPECT_EQ(psx_frame_trace_to_json(small, sizeof small, 0), int(export_of(psx_frame_trace_to_json, 0).size()));
    EXPECT_EQ(std::string(small).size(), sizeof small - 1);
    EXPECT_EQ(psx_frame_trace_to_json(small, 0, 0), 0);
    EXPECT_EQ(psx_frame_trace_to_json(small, -1, 0), 0);
    unsetenv("PSX_FRAME_TRACE");
    unsetenv("PSX_FRAME_TRACE_CAP");
    psx_frame_trace_unconfigure_for_test();
    psx_frame_trace_reset();
}

TEST(VideoTelemetry, CadenceAndSwaps) {
    psx_video_telemetry_reset_for_test();
    psx_video_telemetry_present_at(1, 1000000);
    psx_video_telemetry_present_at(1, 1016667);
    psx_video_telemetry_present_at(0, 1033334);
    VideoTelemetrySnapshot snap;
    psx_video_telemetry_snapshot(&snap);
    EXPECT_EQ(snap.presents, 2u);
    EXPECT_EQ(snap.errors, 1u);
    EXPECT_EQ(snap.composition_valid, 0);
    VideoCadenceStats s;
    // The first argument is a window in milliseconds, with 0 for everything since the last reset,
    // and the second starts a new period after the read. The failed present counted as an error
    // but added no interval, so there is one swap of 1016667 - 1000000 = 16667.
    psx_video_telemetry_cadence(0, 1, &s);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.swaps, 1u);
    EXPECT_EQ(s.max_us, 16667u);
    psx_video_telemetry_present_at(1, 1050000);  // first swap after the reset stores nothing
    psx_video_telemetry_cadence(0, 0, &s);
    EXPECT_EQ(s.swaps, 0u);
    EXPECT_EQ(s.valid, 1);

    uint64_t t = 1050000;
    for (uint32_t d : {10000u, 10000u, 10000u, 16000u}) psx_video_telemetry_present_at(1, t += d);
    psx_video_telemetry_cadence(0, 0, &s);
    EXPECT_EQ(s.p50_us, 10000u);
    EXPECT_EQ(s.hitches, 1u);
    // (3 x 10000 + 16000) / 4 = 11500. The single long interval lifts the mean and counts as a
    // hitch, while the median stays at 10000.
    EXPECT_EQ(s.mean_us, 11500u);

    psx_video_telemetry_cadence(0, 1, &s);
    // The read above started a new period, so this present only sets the starting point and the
    // loop adds the intervals. At 20 ms each, a window of 1000 ms covers 50.
    psx_video_telemetry_present_at(1, t += 20000);
    for (int i = 0; i < 4096; ++i) psx_video_telemetry_present_at(1, t += 20000);
    psx_video_telemetry_cadence(1000, 0, &s);
    EXPECT_EQ(s.swaps, 50u);
    char buf[512];
    psx_video_telemetry_cadence_json(1000, 0, buf, sizeof buf);
    // The call writes members without the outer braces, so that they can go inside a larger reply.
    // The braces are added here to parse them.
    const auto j = nlohmann::json::parse(std::string("{") + buf + "}");
    EXPECT_EQ(j["swaps"], 50);
    EXPECT_EQ(j["measurement"], "host_api_completion");

    psx_video_telemetry_compose(1, 2, 0, 0, 640, 480, 0, 0);
    psx_video_telemetry_snapshot(&snap);
    EXPECT_EQ(snap.composition_valid, 1);
    EXPECT_EQ(snap.output_w, 640);
    psx_video_telemetry_reset_for_test();
}

TEST(VideoTelemetry, DisplayAndWindowRequestsAreChecked) {
    EXPECT_EQ(psx_debug_display_aspect(16, 9, 0), 1);
    EXPECT_EQ(psx_debug_display_aspect(4, 5, 0), 0);
    // 100:56 is wide enough but has a term above 99. 4:3 itself is the narrowest shape accepted.
    EXPECT_EQ(psx_debug_display_aspect(100, 56, 0), 0);
    EXPECT_EQ(psx_debug_display_aspect(3, 4, 0), 0);
    EXPECT_EQ(psx_debug_display_aspect(4, 3, 0), 1);
    EXPECT_EQ(psx_debug_window_size(63, 480), 0);
    EXPECT_EQ(psx_debug_window_size(640, 480), 0);  // no window in this test
    const std::string p511(511, 'a'), p512(512, 'a');
    // The path limit is 511 characters, and a longer one is refused rather than cut.
    EXPECT_EQ(psx_video_telemetry_capture(p511.c_str()), 1);
    EXPECT_EQ(psx_video_telemetry_capture(p512.c_str()), 0);
    EXPECT_EQ(psx_video_telemetry_capture(""), 0);
}

TEST(VideoCommands, RepliesAndRefusals) {
    const int port = test_server_port();
    struct Case {
        const char* request;
        const char* reply;
    };
    const Case cases[] = {
        {"{\"cmd\":\"gpu_timeline\",\"id\":1,\"from\":10,\"to\":9}", "{\"id\":1,\"ok\":false,\"error\":\"to < from\"}\n"},
        {"{\"cmd\":\"present_image_ring_get\",\"id\":2,\"path\":\"x.png\"}",
         "{\"id\":2,\"ok\":false,\"error\":\"need frame or sequence and path\"}\n"},
        {"{\"cmd\":\"present_image_ring_get\",\"id\":3,\"sequence\":5}",
         "{\"id\":3,\"ok\":false,\"error\":\"need frame or sequence and path\"}\n"},
        {"{\"cmd\":\"capture_mark\",\"id\":4,\"op\":\"freeze\"}",
         "{\"id\":4,\"ok\":false,\"error\":\"op must be status|mark|release\"}\n"},
        {"{\"cmd\":\"dynres_force\",\"id\":5}", "{\"id\":5,\"ok\":false,\"error\":\"need scale (0 releases)\"}\n"},
        {"{\"cmd\":\"dynres_force\",\"id\":6,\"scale\":2}", "{\"id\":6,\"ok\":false,\"error\":\"dynamic resolution is not on\"}\n"},
        {"{\"cmd\":\"video_set\",\"id\":7}",
         "{\"id\":7,\"ok\":false,\"error\":\"video_set needs internal_resolution and/or supersample\"}\n"},
        {"{\"cmd\":\"video_set\",\"id\":8,\"internal_resolution\":-3}",
         "{\"id\":8,\"ok\":false,\"error\":\"invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)\"}\n"},
        {"{\"cmd\":\"video_set\",\"id\":9,\"supersample\":999}",
         "{\"id\":9,\"ok\":false,\"error\":\"invalid supersample (1000..4000 thousandths)\"}\n"},
        {"{\"cmd\":\"display_aspect\",\"id\":10,\"num\":3,\"den\":4}",
         "{\"id\":10,\"ok\":false,\"error\":\"invalid display aspect (4:3 or wider, terms 1..99)\"}\n"},
        {"{\"cmd\":\"display_aspect\",\"id\":11,\"num\":16,\"den\":9}", "{\"id\":11,\"ok\":true,\"num\":16,\"den\":9,\"adaptive\":0}\n"},
        {"{\"cmd\":\"window_size\",\"id\":12,\"w\":63,\"h\":480}",
         "{\"id\":12,\"ok\":false,\"error\":\"need a window and 64<=w,h<=16384\"}\n"},
        {"{\"cmd\":\"openxr_control\",\"id\":13,\"enable\":1}",
         "{\"id\":13,\"ok\":false,\"error\":\"OpenXR enable refused (not compiled or rendering)\"}\n"},
        // The first display ring command starts the ring, even one refused for its keys.
        {"{\"cmd\":\"display_ring_get\",\"id\":15,\"path\":\"a.png\"}",
         "{\"id\":15,\"ok\":false,\"armed_now\":true,\"error\":\"missing frame\"}\n"},
        {"{\"cmd\":\"display_ring_aux\",\"id\":16,\"frame\":3}", "{\"id\":16,\"ok\":false,\"error\":\"missing path\"}\n"},
        {"{\"cmd\":\"host_osd_shot\",\"id\":17}", "{\"id\":17,\"ok\":false,\"error\":\"need path\"}\n"},
        {"{\"cmd\":\"gpu_frame_dump\",\"id\":18,\"count\":-4}", "{\"id\":18,\"ok\":false,\"error\":\"missing frame\"}\n"},
        {"{\"cmd\":\"hd_textures\",\"id\":19,\"dump\":2}",
         "{\"id\":19,\"ok\":false,\"error\":\"replacements and dump must be 0 or 1\"}\n"},
        {"{\"cmd\":\"hd_textures\",\"id\":20,\"dump\":1}",
         "{\"id\":20,\"ok\":false,\"error\":\"no texture pack is configured; enable the mod and click Play\"}\n"},
        {"{\"cmd\":\"synth_recurse\",\"id\":21}", ""},
        {"{\"cmd\":\"dynres_check\",\"id\":22}", "{\"id\":22,\"ok\":false,\"error\":\"need seq\"}\n"},
        {"{\"cmd\":\"dynres_check\",\"id\":23,\"seq\":\"2,1\"}",
         "{\"id\":23,\"ok\":false,\"error\":\"runtime scale steps are not available\"}\n"},
    };
    // Only the command that starts the ring carries armed_now: request 15 has it and request 16
    // does not. A ring left running by another test would break that, hence the reset first. The
    // order of these two rows matters too.
    display_ring_reset_for_test();
    // Replies are compared byte for byte, with member order and the closing newline. The one empty
    // expectation means that the command sends no text at all.
    for (const Case& c : cases) EXPECT_EQ(ask(port, std::string(c.request) + "\n"), c.reply) << c.request;
    display_ring_reset_for_test();

    // Replies that answer with data parse as JSON.
    const char* parsed[] = {"{\"cmd\":\"openxr_control\",\"id\":20,\"enable\":0}", "{\"cmd\":\"openxr_stats\",\"id\":21}",
                            "{\"cmd\":\"openxr_input\",\"id\":22}", "{\"cmd\":\"perf\",\"id\":23}",
                            "{\"cmd\":\"latency\",\"id\":24,\"raw\":1}", "{\"cmd\":\"frame_trace\",\"id\":25,\"format\":\"chrome\"}",
                            "{\"cmd\":\"frame_trace\",\"id\":26,\"max\":-5}", "{\"cmd\":\"present_image_ring_stats\",\"id\":27}",
                            "{\"cmd\":\"present_ring\",\"id\":28,\"n\":0}", "{\"cmd\":\"gpu_timeline\",\"id\":29}",
                            "{\"cmd\":\"vram_peek\",\"id\":30,\"w\":0,\"h\":500}", "{\"cmd\":\"dynres\",\"id\":31}",
                            "{\"cmd\":\"hd_textures\",\"id\":32}", "{\"cmd\":\"gpu_opcodes\",\"id\":33}",
                            "{\"cmd\":\"get_quads\",\"id\":34}", "{\"cmd\":\"gpu_ring_stats\",\"id\":35}"};
    for (const char* r : parsed) {
        const std::string reply = ask(port, std::string(r) + "\n");
        nlohmann::json j;
        ASSERT_NO_THROW(j = nlohmann::json::parse(reply.substr(0, reply.find('\n')))) << r << " -> " << reply;
        EXPECT_EQ(j["ok"], true) << r;
        if (j["id"] == 25) EXPECT_EQ(j["trace"], nlohmann::json::parse("{\"traceEvents\":[]}"));
        // A negative maximum is taken as 0, which the exporters read as no limit.
        if (j["id"] == 26) EXPECT_EQ(j["max"], 0);
        if (j["id"] == 30) {
            EXPECT_EQ(j["w"], 1);
            EXPECT_EQ(j["h"], 128);
            // The request for 0 x 500 was brought to 1 x 128, and each 16-bit pixel takes four hex
            // digits, 512 in all.
            EXPECT_EQ(j["hex"].get<std::string>().size(), 4u * 128);
        }
    }
    // With a renderer whose levels go to 4, two steps are reported and the level put back; the
    // emulated VRAM does not change.
    gl_renderer_test_set_ceiling(4);
    {
        // The same sequence was refused as request 23 while no ceiling was set. Its steps are 2
        // and then 1.
        const std::string reply = ask(port, "{\"cmd\":\"dynres_check\",\"id\":43,\"seq\":\"2,1\"}\n");
        const auto j = nlohmann::json::parse(reply.substr(0, reply.find('\n')));
        EXPECT_EQ(j["steps"].size(), 2u) << reply;
        EXPECT_EQ(j["steps"][0]["to"], 2);
        EXPECT_EQ(j["mismatches"], 0);
        EXPECT_EQ(j["restored"], 1);
        EXPECT_EQ(j["hash0"].get<std::string>().size(), 16u);
    }
    gl_renderer_test_set_ceiling(0);

    // A pack root holding a quote comes back escaped and the dump switch goes through the layer;
    // one deep in a long install folder (past a thousand bytes, escaped) comes back whole.
    cvx_test::TempDir packs;
    std::filesystem::path deep = packs.path() / "pa\"ck";
    // Each folder name is 151 bytes, below the usual limit of 255 for one name. Eight of them with
    // separators add 1216 bytes, enough for the length asserted below.
    for (int i = 0; i < 8; ++i) deep /= std::string(150, 'q') + "\"";
    const std::string root = deep.string();
    ASSERT_GT(root.size(), 1100u);
    std::filesystem::create_directories(root);
    char err[512];
    ASSERT_EQ(gpu_hd_textures_configure(root.c_str(), 0, 0, err, sizeof err), 1) << err;
    for (const char* r : {"{\"cmd\":\"hd_textures\",\"id\":41}", "{\"cmd\":\"hd_textures\",\"id\":42,\"dump\":1}"}) {
        const std::string reply = ask(port, std::string(r) + "\n");
        nlohmann::json j;
        ASSERT_NO_THROW(j = nlohmann::json::parse(reply.substr(0, reply.find('\n')))) << reply;
        EXPECT_EQ(j["root"], root);
        // nlohmann does not treat the number 1 as equal to true, so dump has to be a JSON boolean.
        // It is off for request 41 and on for 42.
        EXPECT_EQ(j["dump"], j["id"] == 42);
    }
    gpu_hd_textures_configure("", 0, 0, err, sizeof err);

    // The hand snapshot: the live one (empty, age unknown), renewed by a recentre, and the override.
    {
        const auto hands = [&](int id) {
            const std::string reply = ask(port, "{\"cmd\":\"openxr_hands\",\"id\":" + std::to_string(id) + "}\n");
            // This reply must be a single line, because a client that reads up to the first
            // newline would lose the rest.
            EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 1) << reply;
            return nlohmann::json::parse(reply.substr(0, reply.find('\n')));
        };
        const auto live = hands(44);
        EXPECT_EQ(live["ok"], true);
        EXPECT_EQ(live["synthetic"], 0);
        // An age of all ones stands for unknown, not for a real time in milliseconds.
        EXPECT_EQ(live["age_ms"], 0xFFFFFFFFu);
        EXPECT_EQ(live["pose"].size(), 2u);
        EXPECT_EQ(live["pose"][1].size(), 2u);
        ask(port, "{\"cmd\":\"openxr_control\",\"id\":45,\"recenter\":1}\n");
        EXPECT_GT(hands(46)["sequence"].get<uint64_t>(), live["sequence"].get<uint64_t>());
        OpenXrHands h;
        std::memset(&h, 0, sizeof h);
        // The struct carries its own size, which has to be set after the memset that clears it.
        h.size = sizeof h;
        h.focused = h.origin_valid = 1;
        h.origin_orientation[3] = 1;
        h.origin_position[1] = 1.25;
        // The pose is marked active with flags 3. Its coordinates are exact in binary, so they
        // pass from float through the reply to double unchanged and can be compared as equal.
        h.pose[1][0] = {1, 3, {0.5f, 1.0f, -0.25f}, {0, 0, 0, 1}};
        ASSERT_EQ(psx_openxr_hands_override(&h), 1);
        const auto over = hands(47);
        EXPECT_EQ(over["synthetic"], 1);
        EXPECT_DOUBLE_EQ(over["origin_position_m"][1].get<double>(), 1.25);
        EXPECT_EQ(over["pose"][1][0]["flags"], 3);
        EXPECT_DOUBLE_EQ(over["pose"][1][0]["position_m"][2].get<double>(), -0.25);
        EXPECT_EQ(over["pose"][0][0]["active"], 0);
        // The override stays in force for the whole process until a null pointer removes it.
        psx_openxr_hands_override(nullptr);
    }

    const std::string views = ask(port, "{\"cmd\":\"openxr_views\",\"id\":40}\n");
    std::string joined;
    // This reply may span several lines, so the newlines are taken out and the whole is parsed as
    // one document.
    for (char c : views) if (c != '\n') joined += c;
    EXPECT_NO_THROW(nlohmann::json::parse(joined)) << views;
}

}  // namespace
