// Headless capture: the command-line options, the frame and audio windows, the picture and WAV
// files (checked with independent decoders), the input script and the failure paths.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "host/capture.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

// The capture keeps its state for the process; every test starts from a fresh one (and the raw
// screen colour model) so the binary passes whole as well as one test at a time.
class CaptureFresh : public ::testing::Test {
protected:
    void SetUp() override {
        psx_capture_reset();
        gpu_set_screen_kind(0);
    }
    void TearDown() override {
        psx_capture_reset();
        gpu_set_screen_kind(0);
    }
};
class CaptureFiles : public CaptureFresh {};
class CaptureHostFrame : public CaptureFresh {};
class CaptureOptions : public CaptureFresh {};
class CaptureScript : public CaptureFresh {};
class CaptureStart : public CaptureFresh {};
class CaptureWindow : public CaptureFresh {};

// Offers one argument list to the parser the way the start-up does; returns the parser's
// answer for the first argument and where the index ended.
struct Parsed {
    int ok;
    int index;
};
Parsed parse(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    int i = 0;
    const int ok = psx_capture_parse_arg(static_cast<int>(argv.size()), argv.data(), &i);
    return {ok, i};
}
void accept(const std::vector<std::string>& args) {
    ASSERT_EQ(parse(args).ok, 1) << args[0];
}

std::vector<uint8_t> bytes_of(const fs::path& p) { return cvx_test::read_file(p); }

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};
Image decode(const fs::path& p) {
    Image img;
    int n = 0;
    uint8_t* d = stbi_load(p.c_str(), &img.w, &img.h, &n, 3);
    if (d) {
        img.rgb.assign(d, d + static_cast<size_t>(img.w) * img.h * 3);
        stbi_image_free(d);
    }
    return img;
}

// A 320 x 240 NTSC display of VRAM (0, 0), switched on.
void show_ntsc_320x240() {
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | ((0x260u + 320u * 8u) << 12) | 0x260u);
    gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x03000000u);
}

// Runs the capture (window ending at frame 0) over the VRAM as it stands and decodes frame 0.
Image capture_frame_zero(const fs::path& dir) {
    ::testing::internal::CaptureStdout();
    const int begun = psx_capture_begin();
    EXPECT_NE(begun, 0);
    if (begun) {
        EXPECT_EQ(psx_capture_host_frame(), 0);
        EXPECT_EQ(psx_capture_host_frame(), 1);
    }
    ::testing::internal::GetCapturedStdout();
    return decode(dir / "frame_000000.png");
}

// Runs host frames until the capture says the run is over; returns how many callbacks ran
// (the last one included), or -1 past the limit.
int run_until_over(int limit) {
    for (int i = 0; i < limit; ++i)
        if (psx_capture_vblank()) return i + 1;
    return -1;
}

TEST_F(CaptureOptions, ParserAcceptsRefusesAndLeavesOtherArguments) {
    struct Case {
        std::vector<std::string> args;
        int ok, index;
        const char* err;  // expected standard-error text, "" for none
    };
    const Case cases[] = {
        {{"--capture-size", "63x480"}, 0, 0, "corvantix capture: bad --capture-size '63x480' (want WxH)\n"},
        {{"--capture-size", "64x16385"}, 0, 0, "corvantix capture: bad --capture-size '64x16385' (want WxH)\n"},
        {{"--capture-size", "wide"}, 0, 0, "corvantix capture: bad --capture-size 'wide' (want WxH)\n"},
        {{"--capture-size", "64x64"}, 1, 2, ""},
        {{"--capture-size", "16384x16384"}, 1, 2, ""},
        {{"--capture-out"}, 0, 0, "corvantix capture: --capture-out needs a value\n"},
        {{"--capture-bogus", "1"}, 0, 0, "corvantix capture: unknown option --capture-bogus\n"},
        {{"--disc", "x.cue"}, 0, 0, ""},
        {{"--exit-at-frame", "12junk"}, 1, 2, ""},
        // A path of any length is held whole, never cut into another file's name (the last one
        // parsed is checked below).
        {{"--capture-wav", std::string(1023, 'w')}, 1, 2, ""},
        {{"--capture-out", std::string(1024, 'o')}, 1, 2, ""},
        {{"--capture-wav", std::string(5000, 'w')}, 1, 2, ""},
    };
    EXPECT_EQ(psx_capture_arg_refused(), 0);
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const Parsed p = parse(c.args);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.args[0];
        EXPECT_EQ(p.ok, c.ok) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(p.index, c.index) << c.args[0];
    }
    int w = -1, h = -1;
    psx_capture_size(&w, &h);
    EXPECT_EQ(w, 16384);
    EXPECT_EQ(h, 16384);
    EXPECT_EQ(psx_capture_settings()->exit_at, 12u) << "digits up to the first non-digit";
    EXPECT_EQ(psx_capture_settings()->wav_path, std::string(5000, 'w'));
    EXPECT_EQ(psx_capture_settings()->out_dir, std::string(1024, 'o'));
    EXPECT_EQ(psx_capture_arg_refused(), 1) << "a refusal is remembered for start-up";

    // A null value slot counts as missing.
    char opt[] = "--capture-wav";
    char* argv[] = {opt, nullptr};
    int i = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_capture_parse_arg(2, argv, &i), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "corvantix capture: --capture-wav needs a value\n");
}

TEST_F(CaptureOptions, ValuesAsTheyAreStored) {
    EXPECT_EQ(psx_capture_requested(), 0);
    accept({"--capture-every", "0"});
    EXPECT_EQ(psx_capture_settings()->every, 1u) << "0 counts as 1";
    accept({"--capture-format", "PNG"});
    EXPECT_EQ(psx_capture_settings()->ppm, 0) << "only exactly ppm selects PPM";
    accept({"--capture-format", "ppm"});
    EXPECT_EQ(psx_capture_settings()->ppm, 1);
    accept({"--capture-to", "99999999999999999999999"});
    EXPECT_EQ(psx_capture_settings()->to, UINT64_MAX) << "saturates instead of wrapping to a small frame";
    EXPECT_EQ(psx_capture_load_state_path(), nullptr);
    accept({"--load-state", "slot1.state"});
    EXPECT_STREQ(psx_capture_load_state_path(), "slot1.state");
    EXPECT_EQ(psx_capture_requested(), 1);
}

TEST_F(CaptureWindow, FromToEveryWritesThoseFramesAndEndsAfterTheLast) {
    cvx_test::TempDir tmp;
    const fs::path out = tmp / "a/b/frames";  // nested folders are created
    accept({"--capture-out", out.string()});
    accept({"--capture-from", "10"});
    accept({"--capture-to", "20"});
    accept({"--capture-every", "5"});
    EXPECT_EQ(psx_capture_vblank(), 0) << "inactive before begin";
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "corvantix capture: out=" + out.string() + " size=0x0 from=10 to=20 every=5 wav=(none) script=(none)\n");
    EXPECT_EQ(run_until_over(100), 22) << "ends when host frame 21 begins, frame 20 being complete";
    EXPECT_EQ(psx_capture_exit_status(), 0);
    EXPECT_EQ(psx_capture_window_complete(), 1);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame_000010.png", "frame_000015.png", "frame_000020.png"}));
    // Nothing was handed in: black at 640 x 480.
    const Image img = decode(out / "frame_000015.png");
    EXPECT_EQ(img.w, 640);
    EXPECT_EQ(img.h, 480);
    EXPECT_EQ(img.rgb, std::vector<uint8_t>(640u * 480u * 3u, 0));

    ::testing::internal::CaptureStdout();
    psx_capture_finish();
    psx_capture_finish();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "corvantix capture: done frames_written=3 audio_samples=0 present_size=0x0 handlers=22\n")
        << "the done line is printed once";
}

TEST_F(CaptureWindow, ReadbackIsWantedOnlyForFramesThatCanStillBeWritten) {
    cvx_test::TempDir tmp;
    accept({"--capture-out", tmp.path().string()});
    accept({"--capture-from", "3"});
    accept({"--capture-to", "5"});
    EXPECT_EQ(psx_capture_wants_readback(), 0) << "not active";
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    ::testing::internal::GetCapturedStdout();
    std::vector<int> wanted;
    for (int i = 0; i < 7; ++i) {
        wanted.push_back(psx_capture_wants_readback());
        psx_capture_vblank();
    }
    // s_vb + 1 >= from and s_vb <= to + 2.
    EXPECT_EQ(wanted, (std::vector<int>{0, 0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(psx_capture_frame_index(), 6u);
}

TEST_F(CaptureWindow, CaptureEveryReadsBackOnlyAroundTheFramesItWrites) {
    cvx_test::TempDir tmp;
    accept({"--capture-out", tmp.path().string()});
    accept({"--capture-from", "10"});
    accept({"--capture-every", "10"});
    accept({"--capture-to", "30"});
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    ::testing::internal::GetCapturedStdout();
    std::vector<int> wanted_at;
    for (int vb = 0; vb < 40; ++vb) {
        if (psx_capture_wants_readback()) wanted_at.push_back(vb);
        psx_capture_vblank();
    }
    // The picture stored while s_vb is n is written as frame n - 1; each written frame (10, 20,
    // 30) has its own read-back and the two before and one after it, nothing between.
    EXPECT_EQ(wanted_at, (std::vector<int>{9, 10, 11, 12, 19, 20, 21, 22, 29, 30, 31, 32}));
    for (uint64_t f : {10u, 20u, 30u}) EXPECT_EQ(psx_capture_frame_written(f), 1) << f;
    for (uint64_t f : {9u, 11u, 25u, 40u}) EXPECT_EQ(psx_capture_frame_written(f), 0) << f;
}

TEST_F(CaptureWindow, ExitAtFrameWithoutFolderWritesNothingAndKeepsTheAudioWindowOpen) {
    cvx_test::TempDir tmp;
    const fs::path wav = tmp / "out.wav";
    accept({"--exit-at-frame", "100"});
    accept({"--capture-wav", wav.string()});
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    ::testing::internal::GetCapturedStdout();
    const int16_t block[8] = {1, -1, 2, -2, 3, -3, 4, -4};
    int over = 0;
    int callbacks = 0;
    while (!over && callbacks < 500) {
        over = psx_capture_vblank();
        ++callbacks;
        if (!over) psx_capture_audio(block, 4);
    }
    EXPECT_EQ(callbacks, 102) << "ends when host frame 101 begins";
    ::testing::internal::CaptureStdout();
    psx_capture_finish();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "corvantix capture: done frames_written=0 audio_samples=404 present_size=0x0 handlers=102\n");
    const auto b = bytes_of(wav);
    ASSERT_EQ(b.size(), 44u + 404u * 4u);
    uint32_t riff, data, rate, bps;
    std::memcpy(&riff, &b[4], 4);
    std::memcpy(&data, &b[40], 4);
    std::memcpy(&rate, &b[24], 4);
    std::memcpy(&bps, &b[28], 4);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(data, 404u * 4u);
    EXPECT_EQ(riff, 36u + 404u * 4u);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(bps, 176400u);
    EXPECT_EQ(std::memcmp(&b[44], block, 16), 0) << "samples as handed in";
    // sox reads it as 16-bit stereo at 44.1 kHz with the length the header gives.
    std::string info;
    ASSERT_EQ(cvx_test::run_command("soxi -s " + wav.string() + " 2>&1", &info), 0) << info;
    EXPECT_EQ(info, "404\n");
}

TEST_F(CaptureWindow, AudioWindowHoldsTheFramesFromFirstToLast) {
    cvx_test::TempDir tmp;
    const fs::path wav = tmp / "w.wav";
    accept({"--capture-wav", wav.string()});
    accept({"--capture-from", "2"});
    accept({"--capture-to", "4"});
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    // Each host frame's pump delivers one frame of audio tagged with the host frame index.
    int over = 0;
    for (int16_t frame = 0; !over && frame < 20; ++frame) {
        over = psx_capture_vblank();
        const int16_t s[2] = {frame, frame};
        psx_capture_audio(s, 1);
    }
    psx_capture_finish();
    ::testing::internal::GetCapturedStdout();
    const auto b = bytes_of(wav);
    ASSERT_EQ(b.size(), 44u + 3u * 4u) << "host frames 2, 3 and 4";
    int16_t s[6];
    std::memcpy(s, &b[44], sizeof s);
    EXPECT_EQ(s[0], 2);
    EXPECT_EQ(s[2], 3);
    EXPECT_EQ(s[4], 4);
}

TEST_F(CaptureFiles, PngHoldsTheStoredPicture) {
    // Large enough for several deflate blocks, with a pattern that barely compresses.
    const int w = 301, h = 117;
    std::vector<uint8_t> pic(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<uint8_t>(i * 7 + i / 911);
    cvx_test::TempDir tmp;
    accept({"--capture-out", tmp.path().string()});
    accept({"--capture-to", "0"});
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    ::testing::internal::GetCapturedStdout();
    psx_capture_vblank();  // host frame 0: the picture below is presented in it
    psx_capture_store_frame(pic.data(), w, h);
    EXPECT_EQ(psx_capture_vblank(), 1) << "frame 0 written, window over";
    const fs::path f = tmp / "frame_000000.png";
    const Image img = decode(f);
    EXPECT_EQ(img.w, w);
    EXPECT_EQ(img.h, h);
    EXPECT_EQ(img.rgb, pic);
    // zlib checks the Adler-32 and the stream; every chunk CRC is checked too.
    const std::string py =
        "import sys,zlib,struct\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
        "p=8;idat=b'';types=[]\n"
        "while p<len(d):\n"
        "  n,=struct.unpack('>I',d[p:p+4]);t=d[p+4:p+8];body=d[p+8:p+8+n]\n"
        "  c,=struct.unpack('>I',d[p+8+n:p+12+n]);assert c==zlib.crc32(t+body),t\n"
        "  types.append(t.decode())\n"
        "  if t==b'IDAT': idat+=body\n"
        "  p+=12+n\n"
        "raw=zlib.decompress(idat)\n"
        "print(','.join(types),len(raw))\n";
    cvx_test::write_file(tmp / "check.py", std::vector<uint8_t>(py.begin(), py.end()));
    std::string report;
    ASSERT_EQ(cvx_test::run_command("python3 " + (tmp / "check.py").string() + " " + f.string(), &report), 0)
        << report;
    EXPECT_EQ(report, "IHDR,IDAT,IEND " + std::to_string((w * 3 + 1) * h) + "\n");
}

// The encoder keeps its buffers between frames: pictures that shrink, grow and change kind must
// each come back exactly, with nothing of the frame before.
TEST_F(CaptureFiles, PngFramesOfChangingSizeDecodeExactly) {
    struct Pic {
        int w, h;
        std::vector<uint8_t> rgb;
    };
    auto noisy = [](int w, int h) {
        Pic p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
        uint32_t x = 12345;
        for (uint8_t& b : p.rgb) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
        return p;
    };
    auto flat = [](int w, int h) {  // bands of one colour, as a flat-shaded frame
        Pic p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* px = &p.rgb[(static_cast<size_t>(y) * w + x) * 3];
                px[0] = static_cast<uint8_t>(y / 8 * 40);
                px[1] = static_cast<uint8_t>(x < w / 2 ? 200 : 16);
                px[2] = 99;
            }
        return p;
    };
    const Pic pics[] = {noisy(640, 480), flat(64, 64), noisy(1, 1), flat(368, 240), noisy(320, 240)};
    cvx_test::TempDir tmp;
    accept({"--capture-out", tmp.path().string()});
    accept({"--capture-to", std::to_string(std::size(pics) - 1)});
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    psx_capture_vblank();
    for (const Pic& p : pics) {
        psx_capture_store_frame(p.rgb.data(), p.w, p.h);
        psx_capture_vblank();
    }
    ::testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < std::size(pics); ++i) {
        SCOPED_TRACE(i);
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06zu.png", i);
        const Image img = decode(tmp / name);
        EXPECT_EQ(img.w, pics[i].w);
        EXPECT_EQ(img.h, pics[i].h);
        EXPECT_TRUE(img.rgb == pics[i].rgb);
    }
    // Flat frames are compressed, not stored.
    EXPECT_LT(fs::file_size(tmp / "frame_000001.png"), 64u * 64u * 3u / 4u);
}

TEST_F(CaptureFiles, ArgbPicturesOfAnyWidthDecodeExactly) {
    cvx_test::TempDir tmp;
    for (const int w : {1, 3, 4, 5, 6, 7, 8, 9, 10, 29, 320}) {
        SCOPED_TRACE(w);
        const int h = 5;
        std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | (uint32_t)(i * 0x0B3A71u + 0x10203u);
        const fs::path f = tmp / ("argb_" + std::to_string(w) + ".png");
        ASSERT_EQ(psx_capture_write_argb_png(f.c_str(), argb.data(), w, h), 1);
        const Image img = decode(f);
        ASSERT_EQ(img.w, w);
        ASSERT_EQ(img.h, h);
        for (size_t i = 0; i < argb.size(); ++i) {
            EXPECT_EQ(img.rgb[i * 3], (uint8_t)(argb[i] >> 16)) << i;
            EXPECT_EQ(img.rgb[i * 3 + 1], (uint8_t)(argb[i] >> 8)) << i;
            EXPECT_EQ(img.rgb[i * 3 + 2], (uint8_t)argb[i]) << i;
        }
    }
}

TEST_F(CaptureFiles, PpmFileLayout) {
    cvx_test::TempDir tmp;
    accept({"--capture-out", tmp.path().string()});
    accept({"--capture-format", "ppm"});
    accept({"--capture-size", "64x80"});
    accept({"--capture-to", "1"});
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    psx_capture_vblank();
    psx_capture_vblank();  // frame 0 written: nothing handed in yet, black at the requested size
    const uint8_t pic[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    psx_capture_store_frame(pic, 2, 2);
    psx_capture_store_frame(nullptr, 2, 2);  // ignored
    psx_capture_store_frame(pic, 0, 2);      // ignored
    EXPECT_EQ(psx_capture_vblank(), 1);
    ::testing::internal::GetCapturedStdout();
    const auto black = bytes_of(tmp / "frame_000000.ppm");
    const std::string head0 = "P6\n64 80\n255\n";
    ASSERT_EQ(black.size(), head0.size() + 64u * 80u * 3u);
    EXPECT_EQ(std::string(black.begin(), black.begin() + head0.size()), head0);
    const auto f1 = bytes_of(tmp / "frame_000001.ppm");
    const std::string head1 = "P6\n2 2\n255\n";
    ASSERT_EQ(f1.size(), head1.size() + 12u);
    EXPECT_EQ(std::string(f1.begin(), f1.begin() + head1.size()), head1);
    EXPECT_EQ(std::memcmp(f1.data() + head1.size(), pic, 12), 0);
}

TEST_F(CaptureScript, EventsApplyPerPortFromTheirFrameOn) {
    cvx_test::TempDir tmp;
    const std::string script =
        "# demo script\n"
        "\n"
        "5 start   # press start\n"
        "120 2:cross+start\n"
        "130 2: -\n"
        "7 x, sq Up\n"
        "9\n";
    cvx_test::write_file(tmp / "in.txt", std::vector<uint8_t>(script.begin(), script.end()));
    accept({"--input-script", (tmp / "in.txt").string()});
    uint32_t p1 = 77;
    int32_t p2 = 77;
    EXPECT_EQ(psx_capture_input(&p1, &p2), 0) << "no script loaded yet";
    EXPECT_EQ(p1, 77u);
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    ::testing::internal::GetCapturedStdout();
    struct Expect {
        uint64_t frame;
        uint32_t p1;
        int32_t p2;
    };
    const Expect table[] = {
        {0, 0xFFFF, 0xFFFF},  {4, 0xFFFF, 0xFFFF},   {5, 0xFFF7, 0xFFFF},
        {7, 0x3FEF, 0xFFFF},  {9, 0xFFFF, 0xFFFF},   {119, 0xFFFF, 0xFFFF},
        {120, 0xFFFF, 0xBFF7}, {129, 0xFFFF, 0xBFF7}, {130, 0xFFFF, 0xFFFF},
    };
    uint64_t frame = 0;
    psx_capture_vblank();
    for (const Expect& e : table) {
        while (frame < e.frame) {
            psx_capture_vblank();
            ++frame;
        }
        ASSERT_EQ(psx_capture_frame_index(), e.frame);
        EXPECT_EQ(psx_capture_input(&p1, &p2), 1);
        EXPECT_EQ(p1, e.p1) << "frame " << e.frame;
        EXPECT_EQ(p2, e.p2) << "frame " << e.frame;
    }
    EXPECT_EQ(psx_capture_input(nullptr, nullptr), 1);
}

TEST_F(CaptureScript, PortOneOnlyLeavesPortTwoReleased) {
    cvx_test::TempDir tmp;
    const std::string script = "0 triangle circle\n";
    cvx_test::write_file(tmp / "in.txt", std::vector<uint8_t>(script.begin(), script.end()));
    accept({"--input-script", (tmp / "in.txt").string()});
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    ::testing::internal::GetCapturedStdout();
    psx_capture_vblank();
    uint32_t p1 = 0;
    int32_t p2 = 0;
    EXPECT_EQ(psx_capture_input(&p1, &p2), 1);
    EXPECT_EQ(p1, 0xCFFFu);
    EXPECT_EQ(p2, -1);
}

class CaptureScriptCase : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { psx_capture_reset(); }
    void TearDown() override { psx_capture_reset(); }
};
TEST_P(CaptureScriptCase, FailsWithItsLine) {
    // A script line beginning with a letter fails the whole load, naming its line.
    const std::string texts[] = {"1 start\n  start 4\n", "# x\n3 start jump\n",
                                 "3 " + std::string(600, 'x') + "\n", "3 start\n"};
    const std::string errs[] = {":2: expected frame number\n", ":2: unknown button 'JUMP'\n",
                                ":1: line too long\n", ""};
    cvx_test::TempDir tmp;
    const fs::path p = tmp / "s.txt";
    const std::string& t = texts[GetParam()];
    cvx_test::write_file(p, std::vector<uint8_t>(t.begin(), t.end()));
    accept({"--input-script", p.string()});
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int r = psx_capture_begin();
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (errs[GetParam()].empty()) {
        EXPECT_NE(r, 0);
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(err, "corvantix capture: " + p.string() + errs[GetParam()]);
        EXPECT_EQ(psx_capture_vblank(), 1) << "a failed capture ends the run";
        EXPECT_EQ(psx_capture_exit_status(), 2);
    }
}
INSTANTIATE_TEST_SUITE_P(Lines, CaptureScriptCase, ::testing::Values(0, 1, 2, 3));

TEST_F(CaptureStart, MissingScriptAndUnavailableStartStateAreRefused) {
    accept({"--load-state", "/nonexistent/slot.state"});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_capture_begin(), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvantix capture: cannot load --load-state '/nonexistent/slot.state'"), std::string::npos)
        << err;
    EXPECT_EQ(psx_capture_failed(), 1);
    EXPECT_EQ(psx_capture_exit_status(), 2);
    EXPECT_NE(psx_capture_begin(), 0) << "already failed: answers at once";
}

TEST_F(CaptureStart, NothingRequestedDoesNothing) {
    EXPECT_EQ(psx_capture_begin(), 0);
    EXPECT_EQ(psx_capture_active(), 0);
    EXPECT_EQ(psx_capture_vblank(), 0);
    EXPECT_EQ(psx_capture_host_frame(), 0);
    ::testing::internal::CaptureStdout();
    psx_capture_finish();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "finish runs only after begin";
}

TEST_F(CaptureStart, UnwritableOutputsFail) {
    cvx_test::TempDir tmp;
    accept({"--capture-wav", (tmp / "no/such/dir/x.wav").string()});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_capture_begin(), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvantix capture: cannot start WAV '" + (tmp / "no/such/dir/x.wav").string() + "': "),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_capture_active(), 0);
}

TEST_F(CaptureStart, UnwritableFrameEndsTheRunWithStatusTwo) {
    cvx_test::TempDir tmp;
    const fs::path blocker = tmp / "file";
    cvx_test::write_file(blocker, {1});
    accept({"--capture-out", blocker.string()});  // a file, not a folder: frames cannot be written
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_capture_vblank(), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_capture_vblank(), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "corvantix capture: cannot write '" + blocker.string() + "/frame_000000.png': Not a directory\n");
    EXPECT_EQ(psx_capture_exit_status(), 2);
    EXPECT_EQ(psx_capture_window_complete(), 0);
}

// Pictures are written on worker threads: a file that opens but cannot be written is reported
// by a later vblank, which ends the run with status 2; the frames handed over before it are
// still written out.
TEST_F(CaptureStart, FrameThatCannotBeWrittenOutIsReportedAndEndsTheRun) {
    cvx_test::TempDir tmp;
    accept({"--capture-out", tmp.path().string()});
    accept({"--capture-to", "40"});
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_capture_vblank(), 0);
    std::vector<uint8_t> small(64 * 64 * 3, 7), noisy(64 * 64 * 3);
    uint32_t x = 99;
    for (uint8_t& b : noisy) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    psx_capture_store_frame(small.data(), 64, 64);
    EXPECT_EQ(psx_capture_vblank(), 0);  // frame 0: a few hundred bytes
    EXPECT_EQ(psx_capture_exit_status(), 0) << "waits for frame 0";
    // Files may not grow past 1000 bytes: the noisy frames' PNGs (about 12 KiB) cannot be written.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit lim = old;
    lim.rlim_cur = 1000;
    auto prev = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    psx_capture_store_frame(noisy.data(), 64, 64);
    // Captured through pipes: the limit would cut a capture file, and under load more frames
    // fail, each with its line, than fit in 1000 bytes.
    cvx_test::StreamCapture err_capture(STDERR_FILENO);
    int calls = 0, over = 0;
    while (!over && calls < 30) {
        over = psx_capture_vblank();
        ++calls;
    }
    // A frame still being written when the run ends is reported when the capture finishes.
    cvx_test::StreamCapture out_capture(STDOUT_FILENO);
    psx_capture_finish();
    const std::string done = out_capture.text();
    const std::string err = err_capture.text();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, prev);
    EXPECT_EQ(over, 1);
    EXPECT_LT(calls, 30) << "ended by the failure, not by the window";
    // The workers write frames side by side, so later frames may fail (and be named) first.
    EXPECT_NE(err.find("corvantix capture: cannot write '" + (tmp / "frame_000001.png").string() + "': File too large\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("frame_000000"), std::string::npos) << err;
    EXPECT_EQ(psx_capture_exit_status(), 2);
    EXPECT_EQ(psx_capture_window_complete(), 0);
    EXPECT_EQ(decode(tmp / "frame_000000.png").rgb, small) << "the frame before the failure was written";
    EXPECT_NE(done.find("frames_written=1 "), std::string::npos) << done;
}

TEST_F(CaptureStart, FailedSampleWriteEndsTheRunAfterTheHeaderIsFinalised) {
    cvx_test::TempDir tmp;
    const fs::path wav = tmp / "small.wav";
    accept({"--capture-wav", wav.string()});
    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_capture_vblank(), 0);
    // The file may not grow past 1000 bytes: a block larger than the stdio buffer fails.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit lim = old;
    lim.rlim_cur = 1000;
    auto prev = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    std::vector<int16_t> block(2 * 4000, 5);
    cvx_test::StreamCapture err_capture(STDERR_FILENO);  // a pipe: the limit cuts no capture
    psx_capture_audio(block.data(), 4000);
    const std::string err = err_capture.text();
    EXPECT_EQ(err, "corvantix capture: WAV sample write failed\n");
    EXPECT_EQ(psx_capture_failed(), 1);
    EXPECT_EQ(psx_capture_vblank(), 1);
    cvx_test::StreamCapture out_capture(STDOUT_FILENO);
    psx_capture_finish();
    const std::string done = out_capture.text();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, prev);
    EXPECT_EQ(psx_capture_exit_status(), 2);
    const auto b = bytes_of(wav);
    ASSERT_GE(b.size(), 44u);
    uint32_t riff, data;
    std::memcpy(&riff, &b[4], 4);
    std::memcpy(&data, &b[40], 4);
    EXPECT_EQ(data % 4, 0u);
    // The header counts only the samples the file really holds, not those stuck in a buffer.
    EXPECT_EQ(data, (1000u - 44u) / 4u * 4u);
    EXPECT_EQ(riff, data + 36) << "the header was rewritten";
    EXPECT_NE(done.find("audio_samples=239 "), std::string::npos) << done;
}

// The headless host frame reads the displayed area through the software renderer.
TEST_F(CaptureHostFrame, HeadlessFramesShowTheDisplayedVram) {
    cvx_test::boot_memory();
    gpu_init();
    cvx_test::TempDir tmp;
    accept({"--capture-out", tmp.path().string()});
    accept({"--capture-to", "1"});
    show_ntsc_320x240();  // a red left half and a blue right half follow
    gpu_write_gp0(0x020000FFu);  // fill red
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0((240u << 16) | 160u);
    gpu_write_gp0(0x02FF0000u);  // fill blue
    gpu_write_gp0(160u);
    gpu_write_gp0((240u << 16) | 160u);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320);
    ASSERT_EQ(info.height, 240);

    ::testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    EXPECT_EQ(psx_capture_host_frame(), 0);  // frame 0 shown: red | blue
    gpu_write_gp1(0x05000000u | 160u);        // frame 1 shows from x = 160: all blue at the left
    EXPECT_EQ(psx_capture_host_frame(), 0);
    EXPECT_EQ(psx_capture_host_frame(), 1);
    psx_capture_finish();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("frames_written=2 audio_samples=0 present_size=320x240"),
              std::string::npos);
    const Image f0 = decode(tmp / "frame_000000.png");
    ASSERT_EQ(f0.w, 320);
    ASSERT_EQ(f0.h, 240);
    auto px = [](const Image& im, int x, int y) {
        const uint8_t* p = &im.rgb[(static_cast<size_t>(y) * im.w + x) * 3];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    };
    EXPECT_EQ(px(f0, 10, 10), 0xFF0000u);
    EXPECT_EQ(px(f0, 300, 200), 0x0000FFu);
    const Image f1 = decode(tmp / "frame_000001.png");
    EXPECT_EQ(px(f1, 10, 10), 0x0000FFu);
}

// With the crt screen model the captured frame carries the colour table's values, not the raw
// widening: black lifts to 13, white tops out at 246, and full red moves off the raw primary.
TEST_F(CaptureHostFrame, CrtScreenModelColoursTheCapturedFrame) {
    cvx_test::boot_memory();
    gpu_init();
    gpu_set_screen_kind(1);
    cvx_test::TempDir tmp;
    accept({"--capture-out", tmp.path().string()});
    accept({"--capture-to", "0"});
    show_ntsc_320x240();
    gpu_write_gp0(0x02FFFFFFu);  // white: x 0..63
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0((240u << 16) | 64u);
    gpu_write_gp0(0x020000FFu);  // full red: x 64..127
    gpu_write_gp0(64u);
    gpu_write_gp0((240u << 16) | 64u);
    // x 128.. stays black (VRAM starts cleared)
    const Image f = capture_frame_zero(tmp.path());
    ASSERT_EQ(f.w, 320);
    auto px = [&](int x, int y) {
        const uint8_t* p = &f.rgb[(static_cast<size_t>(y) * f.w + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(px(10, 10), (std::vector<int>{246, 246, 246}));
    EXPECT_EQ(px(200, 10), (std::vector<int>{13, 13, 13}));
    // Full red through the crt model, worked out by hand from its primaries, gamma 2.4, peak 0.92
    // and lift 0.004 into sRGB: the phosphors' red leaks into green, and blue sits at the lift.
    EXPECT_EQ(px(100, 10), (std::vector<int>{239, 39, 13}));
}

// Every pixel of the displayed area reaches the picture with its own colour, widened as the
// display widens it.
TEST_F(CaptureHostFrame, EveryDisplayedPixelKeepsItsColour) {
    cvx_test::boot_memory();
    gpu_init();
    cvx_test::TempDir tmp;
    accept({"--capture-out", tmp.path().string()});
    accept({"--capture-to", "0"});
    show_ntsc_320x240();
    auto colour = [](int x, int y) { return (uint16_t)((x * 97 + y * 331 + (x * y >> 3)) & 0x7FFF); };
    gpu_write_gp0(0xA0000000u);  // the whole area from the CPU, two pixels a word
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0((240u << 16) | 320u);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; x += 2) gpu_write_gp0((uint32_t)colour(x, y) | (uint32_t)colour(x + 1, y) << 16);
    const Image f = capture_frame_zero(tmp.path());
    ASSERT_EQ(f.w, 320);
    ASSERT_EQ(f.h, 240);
    auto widen = [](int c) { return (c << 3) | (c >> 2); };
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint16_t c = colour(x, y);
            const uint8_t* p = &f.rgb[(static_cast<size_t>(y) * 320 + x) * 3];
            ASSERT_EQ((std::vector<int>{p[0], p[1], p[2]}),
                      (std::vector<int>{widen(c & 31), widen(c >> 5 & 31), widen(c >> 10 & 31)}))
                << x << "," << y;
        }
}

TEST_F(CaptureHostFrame, RequestedSizeScalesThePicture) {
    cvx_test::boot_memory();
    gpu_init();
    cvx_test::TempDir tmp;
    accept({"--capture-out", tmp.path().string()});
    accept({"--capture-to", "0"});
    accept({"--capture-size", "640x480"});
    show_ntsc_320x240();
    gpu_write_gp0(0x0200FF00u);  // green top-left quarter
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0((120u << 16) | 160u);
    const Image f = capture_frame_zero(tmp.path());
    ASSERT_EQ(f.w, 640);
    ASSERT_EQ(f.h, 480);
    auto at = [&](int x, int y) { return f.rgb[(static_cast<size_t>(y) * 640 + x) * 3 + 1]; };
    EXPECT_EQ(at(319, 239), 255) << "inside the scaled quarter";
    EXPECT_EQ(at(320, 239), 0);
    EXPECT_EQ(at(319, 240), 0);
}

}  // namespace
