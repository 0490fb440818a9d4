// The on-screen display with a fake clock: image sizes and pixels, the reading layout (decoded back
// from the pixels with the font table), expiry and the present handshake, the volume bar, the
// diagnostic layout, SDL drawing into a software renderer, and the presenter-thread hand-off.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "osd/host_osd.h"
#include "state/font8.h"

namespace {

constexpr uint32_t kBg = 0xFF202020u, kWhite = 0xFFFFFFFFu, kFrame = 0xFFE0E0E0u;

std::atomic<uint32_t> g_now{1000};
uint32_t fake_now() { return g_now.load(); }

class Osd : public testing::Test {
protected:
    void SetUp() override {
        host_osd_reset();
        g_now = 1000;
        host_osd_set_clock(fake_now);
    }
    void TearDown() override {
        host_osd_reset();
        host_osd_set_clock(nullptr);
    }
    static void push(const std::string& s, int ms = 0) {
        testing::internal::CaptureStdout();
        host_osd_push(s.c_str(), ms);
        testing::internal::GetCapturedStdout();
    }
    // The note alone on screen: the layout tests compose one after another without waiting for
    // each to be read.
    static void show(const std::string& s) {
        host_osd_reset();
        push(s);
    }
};

struct Image {
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[y * w + x]; }
};

Image text_image() {
    Image im;
    EXPECT_EQ(host_osd_image(&im.px, &im.w, &im.h), 1);
    return im;
}

// Reads the glyph cells of the image back into text: each cell's 2 x 2 blocks against the font.
std::vector<std::string> decode(const Image& im, int pitch, int lines) {
    std::vector<std::string> out;
    const int cols = (im.w - 8) / 16;
    for (int l = 0; l < lines; ++l) {
        std::string s;
        for (int c = 0; c < cols; ++c) {
            uint8_t rows[8] = {};
            for (int r = 0; r < 8; ++r)
                for (int b = 0; b < 8; ++b)
                    if (im.at(4 + 16 * c + 2 * b, 4 + pitch * l + 2 * r) == kWhite) rows[r] |= uint8_t(1u << b);
            char ch = '#';
            for (int g = 0; g < 95; ++g)
                if (!std::memcmp(rows, FONT8X8[g], 8)) {
                    ch = static_cast<char>(32 + g);
                    break;
                }
            s += ch;
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        out.push_back(s);
    }
    return out;
}

std::vector<std::string> read_lines(const Image& im) { return decode(im, 20, (im.h - 4) / 20); }

std::string joined(const std::vector<std::string>& lines, const char* between = " ") {
    std::string s;
    for (const std::string& l : lines) s += (s.empty() ? "" : between) + l;
    return s;
}

TEST(Font8x8, SharedTableBytes) {
    const uint8_t bang[8] = {0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18, 0x00};
    const uint8_t zero[8] = {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00};
    const uint8_t a[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
    EXPECT_EQ(0, std::memcmp(FONT8X8['!' - 32], bang, 8));
    EXPECT_EQ(0, std::memcmp(FONT8X8['0' - 32], zero, 8));
    EXPECT_EQ(0, std::memcmp(FONT8X8['A' - 32], a, 8));
    // One table: the save-state menu's name and glyph function point into it.
    EXPECT_EQ(&FONT8[0][0], &FONT8X8[0][0]);
    EXPECT_EQ(font8_glyph('A'), font8x8_glyph('A'));
    EXPECT_EQ(font8_glyph('a'), FONT8X8['A' - 32]);  // the menu draws capitals
    EXPECT_EQ(font8x8_glyph('a'), FONT8X8['a' - 32]);
    EXPECT_EQ(font8x8_glyph('~'), FONT8X8[94]);
    EXPECT_EQ(font8x8_glyph('\x7f'), font8x8_glyph('?'));
    EXPECT_EQ(font8x8_glyph(static_cast<char>(0xC3)), font8x8_glyph('?'));
    // Every printable glyph but the space has ink, and no two are alike.
    for (int g = 1; g < 95; ++g) {
        uint64_t ink = 0;
        for (int r = 0; r < 8; ++r) ink |= FONT8X8[g][r];
        EXPECT_NE(ink, 0u) << static_cast<char>(32 + g);
        for (int h = 0; h < g; ++h) EXPECT_NE(0, std::memcmp(FONT8X8[g], FONT8X8[h], 8)) << g << " " << h;
    }
}

TEST_F(Osd, MessageImageAndExpiry) {
    EXPECT_EQ(host_osd_needs_present(), 0);
    push("Saved slot 4");
    Image im = text_image();
    ASSERT_EQ(im.w, 200);
    ASSERT_EQ(im.h, 24);
    EXPECT_EQ(im.at(0, 0), kBg);
    // "S" in the first cell: every font bit a 2 x 2 block.
    const uint8_t* s = FONT8X8['S' - 32];
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b)
            for (int d = 0; d < 4; ++d)
                ASSERT_EQ(im.at(4 + 2 * b + (d & 1), 4 + 2 * r + (d >> 1)), (s[r] >> b & 1) ? kWhite : kBg) << r << b;
    EXPECT_EQ(read_lines(im), std::vector<std::string>{"Saved slot 4"});

    g_now = 1000 + 1999;
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(host_osd_present_done(), 1);
    g_now = 1000 + 2000;  // expired: one more present erases it
    EXPECT_EQ(host_osd_needs_present(), 1);
    const uint32_t* px = reinterpret_cast<const uint32_t*>(1);
    int w = -1, h = -1;
    EXPECT_EQ(host_osd_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);

    // Null and empty texts are ignored; 0 and -5 last 2000 ms; the clock may wrap.
    push("");
    host_osd_push(nullptr, 100);
    EXPECT_EQ(host_osd_needs_present(), 0);
    for (int ms : {0, -5}) {
        g_now = 0xFFFFFF00u;
        push("Wrapped", ms);
        g_now = 0xFFFFFF00u + 1999;
        EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1) << ms;
        g_now = 0xFFFFFF00u + 2000;
        EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0) << ms;
        host_osd_present_done();
    }
}

std::string words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += i ? " word" : "word";
    return s;
}

std::string on_screen(uint32_t at) {
    g_now = at;
    if (!host_osd_image(nullptr, nullptr, nullptr)) return "";
    const std::vector<std::string> lines = read_lines(text_image());
    return lines.empty() ? "" : lines[0];
}

// Notes pushed while one is on screen wait their turn: each is read before the next (1.5 s for a
// short one), the last keeps its whole time, a newer note on a subject replaces the older at
// once, on screen or waiting, whatever its words, and a burst past the queue's four places ends
// on its newest note.
TEST_F(Osd, NotesQueueOneAfterAnother) {
    struct Note {
        const char* subject;
        std::string text;
    };
    struct Case {
        const char* what;
        std::vector<Note> pushed;
        std::vector<std::pair<uint32_t, std::string>> seen;  // time since the pushes, what reads
    };
    const std::string lines3 = "Started with " + std::string(40, 'x') + " " + std::string(30, 'y') + " and more text.";
    const uint32_t read3 = 1000 + 40 * static_cast<uint32_t>(lines3.size());
    const Case cases[] = {
        {"another subject waits", {{"start", "Started"}, {"kept", "Not kept"}},
         {{0, "Started"}, {1499, "Started"}, {1500, "Not kept"}, {9499, "Not kept"}, {9500, ""}}},
        {"the same note again", {{"save state", "Saved"}, {"save state", "Saved"}}, {{0, "Saved"}, {7999, "Saved"}, {8000, ""}}},
        {"a newer word on the subject on screen", {{"fast forward", "Fast forward: 2x"}, {"fast forward", "Fast forward: off"}},
         {{0, "Fast forward: off"}, {7999, "Fast forward: off"}, {8000, ""}}},
        {"a newer word on a waiting subject", {{"start", "Started"}, {"volume", "Volume: 50"}, {"volume", "Volume: 55"}},
         {{0, "Started"}, {1500, "Volume: 55"}, {9499, "Volume: 55"}, {9500, ""}}},
        // A toggle pressed three times: its last note is the state it left, on screen at once.
        {"a toggle three times", {{"scanlines", "Scanlines on"}, {"scanlines", "Scanlines off"}, {"scanlines", "Scanlines on"}},
         {{0, "Scanlines on"}, {1500, "Scanlines on"}, {7999, "Scanlines on"}, {8000, ""}}},
        {"a toggle three times behind another note",
         {{"start", "Started"}, {"scanlines", "Scanlines on"}, {"scanlines", "Scanlines off"}, {"scanlines", "Scanlines on"}},
         {{0, "Started"}, {1500, "Scanlines on"}, {9499, "Scanlines on"}, {9500, ""}}},
        // Subjects are the callers' names, not the words: the same words on two subjects both show.
        {"the same words on two subjects", {{"pad mode 1", "Analog mode requested"}, {"pad mode 2", "Analog mode requested"}},
         {{0, "Analog mode requested"}, {1840, "Analog mode requested"}, {9839, "Analog mode requested"}, {9840, ""}}},
        // Three lines take longer to read than one: 1 s and 40 ms a character shown.
        {"a long note is read before the next", {{"start", lines3}, {"next", "Next"}},
         {{0, "Started with"}, {read3 - 1, "Started with"}, {read3, "Next"}}},
        {"alone", {{"alone", "Alone"}}, {{7999, "Alone"}, {8000, ""}}},
        {"a burst", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}, {"f", "F"}},
         {{0, "A"}, {1500, "B"}, {3000, "C"}, {4500, "D"}, {6000, "F"}, {13999, "F"}, {14000, ""}}},
    };
    for (const Case& c : cases) {
        host_osd_reset();
        g_now = 1000;
        testing::internal::CaptureStdout();
        for (const Note& n : c.pushed) host_osd_push_about(n.subject, n.text.c_str(), 8000);
        testing::internal::GetCapturedStdout();
        for (const auto& [t, want] : c.seen) EXPECT_EQ(on_screen(1000 + t), want) << c.what << " at " << t;
    }
}

// A note that comes first (the fatal halt's) is on screen at once ahead of the waiting ones and
// keeps its whole time whatever follows.
TEST_F(Osd, ANoteThatComesFirst) {
    host_osd_reset();
    g_now = 1000;
    testing::internal::CaptureStdout();
    host_osd_push_about("start", "Started", 8000);
    host_osd_push_about("kept", "Not kept", 8000);
    host_osd_push_first("fatal", "Stopped", 60000);
    host_osd_push_about("later", "Later", 8000);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(on_screen(1000), "Stopped");
    EXPECT_EQ(on_screen(1000 + 59999), "Stopped");
    EXPECT_EQ(on_screen(1000 + 60000), "Not kept");
}

TEST_F(Osd, ReadingLayout) {
    const std::string status = "Status: the disc image could not be read from the card today";
    ASSERT_EQ(status.size(), 60u);
    std::string word100(100, 'W');
    std::string sentence;
    while (sentence.size() < 200) sentence += "lorem ipsum dolor ";
    sentence.resize(200);
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        int height;
    } cases[] = {
        {"Disc unavailable. Check files and choose again.", {"Disc unavailable. Check files and", "choose again."}, 44},
        {status, {"Status:", "the disc image could not be read from", "the card today"}, 64},
        {word100, {std::string(38, 'W'), std::string(38, 'W'), std::string(24, 'W')}, 64},
        // A detail too long for two lines: the whole text is wrapped from its start.
        {"Note: " + words(20),
         {"Note: " + words(6), words(7), words(7)},
         64},
        {"Label:" + std::string(40, ' '), {"Label:"}, 24},
        {std::string(38, 'z'), {std::string(38, 'z')}, 24},
    };
    for (const Case& c : cases) {
        show(c.text);
        const Image im = text_image();
        EXPECT_EQ(im.h, c.height) << c.text;
        EXPECT_EQ(read_lines(im), c.lines) << c.text;
        size_t longest = 0;
        for (auto& l : c.lines) longest = std::max(longest, l.size());
        EXPECT_EQ(im.w, static_cast<int>(longest) * 16 + 8) << c.text;
    }
    // A note is never cut: what does not fit three lines takes more, down to the last word of its
    // reason, whatever the words (the card's refusal, a sentence, a text of words too long to
    // share a line, the longest text of 255 characters).
    const std::string card = "Memory card card1.mcd: is not a regular file (a folder, FIFO, socket or device); the "
                             "slot has no card this run and the file is left alone";
    std::string wide;  // words of 20: one a line, 12 lines were they wrapped at spaces
    while (wide.size() < 240) wide += std::string(20, 'k') + " ";
    const struct Long {
        std::string text;
        std::vector<std::string> lines;  // empty: only the words are checked
        const char* between;
    } longs[] = {
        {card,
         {"Memory card card1.mcd:", "is not a regular file (a folder, FIFO,", "socket or device); the slot has no",
          "card this run and the file is left", "alone"},
         " "},
        {sentence, {}, " "},
        {wide, {}, ""},
        {std::string(300, 'q'), {}, ""},
    };
    for (const Long& c : longs) {
        show(c.text);
        const Image im = text_image();
        const std::vector<std::string> got = read_lines(im);
        if (!c.lines.empty()) {
            EXPECT_EQ(got, c.lines);
        }
        ASSERT_GE(got.size(), 4u) << c.text;
        EXPECT_LE(got.size(), 7u) << c.text;
        EXPECT_EQ(im.h, 24 + 20 * static_cast<int>(got.size() - 1)) << c.text;
        for (auto& l : got) EXPECT_LE(l.size(), 38u) << l;
        std::string want = c.text.substr(0, 255);
        while (!want.empty() && want.back() == ' ') want.pop_back();
        if (*c.between) {
            EXPECT_EQ(joined(got), want) << "every word, in order";
        } else {
            // Split at each line's end: every character but the spaces there, in order.
            auto letters = [](std::string t) {
                t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
                return t;
            };
            EXPECT_EQ(letters(joined(got, "")), letters(want));
        }
    }
    // Past 255 characters a long path loses its middle, not the reason after it.
    const std::string deep = "/home/player/" + std::string(150, 'd') + "/saves/card1.mcd";
    const std::string refused = "Memory card " + deep + ": is not a regular file (a folder, FIFO, socket or device); "
                                "the slot has no card this run and the file is left alone";
    ASSERT_GT(refused.size(), 255u);
    show(refused);
    std::string got = joined(read_lines(text_image()), "");
    got.erase(std::remove(got.begin(), got.end(), ' '), got.end());
    EXPECT_EQ(got.rfind("Memorycard/home/pl", 0), 0u) << got;
    EXPECT_NE(got.find("...ddd"), std::string::npos) << got;
    EXPECT_NE(got.find("/saves/card1.mcd:isnot"), std::string::npos) << got;
    EXPECT_EQ(got.substr(got.size() - 18), "thefileisleftalone") << got;
}

// A character the 8x8 font lacks takes one cell, whatever its length in UTF-8; the dashes and
// quotes of our own texts take their ASCII look-alikes.
TEST_F(Osd, MultiByteCharactersTakeOneCellEach) {
    const struct {
        const char* text;
        const char* drawn;
    } cases[] = {
        {"Rewind is off \xE2\x80\x94 enable it", "Rewind is off - enable it"},
        {"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "Caf? ??"},
        {"emoji \xF0\x9F\x8E\xAE!", "emoji ?!"},
        {"\xE2\x80\x9Cquoted\xE2\x80\x9D", "\"quoted\""},
        // Broken sequences: a stray continuation byte, a cut-off lead, a lead with no tail.
        {"a\x80" "b\xE2\x80", "a?b?"},
        {"x\xC3", "x?"},
    };
    for (const auto& c : cases) {
        show(c.text);
        const Image im = text_image();
        EXPECT_EQ(read_lines(im), std::vector<std::string>{c.drawn}) << c.text;
        EXPECT_EQ(im.w, static_cast<int>(std::strlen(c.drawn)) * 16 + 8) << c.text;
    }
    // The 255-character cut counts characters: 200 three-byte characters all arrive.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\xE2\x80\x94";
    host_osd_set_status(nullptr);
    ASSERT_EQ(host_osd_set_status(wide.c_str()), 200);
}

TEST_F(Osd, StatusLineAndClearingPresent) {
    EXPECT_EQ(host_osd_set_status("Game 60 FPS  1.00x"), 18);
    Image im = text_image();
    EXPECT_EQ(read_lines(im), std::vector<std::string>{"Game 60 FPS  1.00x"});
    // A message covers the status line while it runs.
    push("Saved slot 4", 500);
    EXPECT_EQ(read_lines(text_image()), std::vector<std::string>{"Saved slot 4"});
    g_now = 1500;
    EXPECT_EQ(read_lines(text_image()), std::vector<std::string>{"Game 60 FPS  1.00x"});
    EXPECT_EQ(host_osd_present_done(), 1);
    EXPECT_EQ(host_osd_set_status(nullptr), 1);
    EXPECT_EQ(host_osd_set_status(""), 0);
    EXPECT_EQ(host_osd_needs_present(), 1);  // exactly one more
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
    EXPECT_EQ(host_osd_set_status(std::string(300, 's').c_str()), 255);
}

TEST_F(Osd, VolumeBar) {
    host_volume_set(98);
    EXPECT_EQ(host_volume_adjust(5), 100);
    EXPECT_EQ(host_volume_get(), 100);
    Image im;
    ASSERT_EQ(host_osd_volume_image(&im.px, &im.w, &im.h), 1);
    ASSERT_EQ(im.w, 32);
    ASSERT_EQ(im.h, 240);
    auto white_rows = [&] {
        int n = 0;
        for (int y = 0; y < 240; ++y) n += im.at(16, y) == kWhite;
        return n;
    };
    EXPECT_EQ(white_rows(), 232);
    EXPECT_EQ(im.at(0, 0), kFrame);
    EXPECT_EQ(im.at(27, 235), kWhite);
    EXPECT_EQ(im.at(28, 235), kFrame);
    EXPECT_EQ(im.at(16, 236), kFrame);

    host_volume_set(0);
    EXPECT_EQ(host_volume_adjust(-5), 0);
    ASSERT_EQ(host_osd_volume_image(&im.px, &im.w, &im.h), 1);
    EXPECT_EQ(white_rows(), 0);
    EXPECT_EQ(im.at(16, 235), kBg);
    host_volume_set(47);
    EXPECT_EQ(host_volume_adjust(3), 50);
    ASSERT_EQ(host_osd_volume_image(&im.px, &im.w, &im.h), 1);
    EXPECT_EQ(white_rows(), 116);
    host_volume_set(250);
    EXPECT_EQ(host_volume_get(), 100);

    // The bar hides after 2000 ms; that call still asks for the clearing present.
    g_now = 1000 + 2000;
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(host_osd_volume_image(&im.px, &im.w, &im.h), 0);
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(Osd, DiagnosticsJoin) {
    EXPECT_EQ(host_osd_set_diagnostics("fps 60", nullptr), 1);
    EXPECT_EQ(host_osd_set_diagnostics("fps 60", ""), 0);  // unchanged
    Image im = text_image();
    EXPECT_EQ(im.h, 24);
    EXPECT_EQ(decode(im, 16, 1), std::vector<std::string>{"fps 60"});

    // Base cut at 63, then line A and line B (each cut at 63): three lines of 16 pixels.
    const std::string base(100, 'b'), a(70, 'a'), b(63, 'c');
    push(base);
    EXPECT_EQ(host_osd_set_diagnostics(a.c_str(), b.c_str()), 1);
    im = text_image();
    EXPECT_EQ(im.h, 3 * 16 + 8);
    EXPECT_EQ(im.w, (63 * 8 + 4) * 2);
    EXPECT_EQ(decode(im, 16, 3), (std::vector<std::string>{std::string(63, 'b'), std::string(63, 'a'), b}));

    // Without a base, A and B are joined only when both are there.
    g_now = 1000 + 2000;
    EXPECT_EQ(host_osd_set_diagnostics(nullptr, "late"), 1);
    im = text_image();
    EXPECT_EQ(decode(im, 16, 1), std::vector<std::string>{"late"});
    host_osd_present_done();
    EXPECT_EQ(host_osd_set_diagnostics(nullptr, nullptr), 1);
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(Osd, DrawSdlAtThreeTimes) {
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, 2560, 1440, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surf, nullptr) << SDL_GetError();
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surf);
    ASSERT_NE(r, nullptr) << SDL_GetError();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    push("Saved slot 4");
    host_volume_set(100);
    host_volume_adjust(0);
    host_osd_draw_sdl(r);
    SDL_RenderPresent(r);
    auto px = [&](int x, int y) {
        return static_cast<const uint32_t*>(surf->pixels)[y * (surf->pitch / 4) + x] | 0xFF000000u;
    };
    // Text image 200 x 24 at 3x from (24, 24).
    EXPECT_EQ(px(24, 24), kBg);
    EXPECT_EQ(px(23, 24), 0xFF000000u);
    EXPECT_EQ(px(24, 23), 0xFF000000u);
    EXPECT_EQ(px(24 + 599, 24 + 71), kBg);
    EXPECT_EQ(px(24 + 600, 24), 0xFF000000u);
    EXPECT_EQ(px(24, 24 + 72), 0xFF000000u);
    const uint8_t* s = FONT8X8['S' - 32];
    for (int r8 = 0; r8 < 8; ++r8)
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(px(24 + 3 * (4 + 2 * b) + 5, 24 + 3 * (4 + 2 * r8) + 5), (s[r8] >> b & 1) ? kWhite : kBg);
    // The bar, 96 x 720, at the right edge with the margin, vertically centred.
    const int bx = 2560 - 96 - 24, by = (1440 - 720) / 2;
    EXPECT_EQ(px(bx, by), kFrame);
    EXPECT_EQ(px(bx - 1, by), 0xFF000000u);
    EXPECT_EQ(px(bx + 95, by + 719), kFrame);
    EXPECT_EQ(px(bx + 96, by + 719), 0xFF000000u);
    EXPECT_EQ(px(bx, by - 1), 0xFF000000u);
    EXPECT_EQ(px(bx + 48, by + 360), kWhite);

    // A logical size rules over the output size: 640 x 480 gives 1x with an 8-pixel margin.
    SDL_RenderSetLogicalSize(r, 640, 480);
    SDL_RenderClear(r);
    host_osd_draw_sdl(r);
    SDL_RenderPresent(r);
    // The 1920 x 1440 picture is centred: logical (8, 8) lands at (320 + 24, 24).
    EXPECT_EQ(px(344, 24), kBg);
    EXPECT_EQ(px(343, 24), 0xFF000000u);
    EXPECT_EQ(px(344 + 599, 24), kBg);
    EXPECT_EQ(px(344 + 600, 24), 0xFF000000u);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surf);
}

// The presenter thread takes images and acknowledges presents while the main thread pushes,
// sets the status and moves the volume: every image it sees is whole (only the OSD's colours, a
// size the layout can give) and its copy never changes under it.
TEST_F(Osd, PresenterThreadHandOff) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, seen{0};
    std::thread presenter([&] {
        while (!stop.load()) {
            host_osd_needs_present();
            const uint32_t* px = nullptr;
            int w = 0, h = 0;
            if (host_osd_image(&px, &w, &h)) {
                const bool reading = h >= 24 && h <= 144 && (h - 24) % 20 == 0;  // 1 to 7 lines
                if (!px || w < 8 || w > 1032 || (!reading && h != 40 && h != 56)) ++bad;
                uint64_t sum = 0;
                for (int i = 0; i < w * h; ++i) {
                    if (px[i] != kBg && px[i] != kWhite) ++bad;
                    sum += px[i];
                }
                uint64_t again = 0;
                for (int i = 0; i < w * h; ++i) again += px[i];
                if (sum != again) ++bad;
                ++seen;
            }
            if (host_osd_volume_image(&px, &w, &h)) {
                if (w != 32 || h != 240) ++bad;
                for (int i = 0; i < w * h; ++i)
                    if (px[i] != kBg && px[i] != kWhite && px[i] != kFrame) ++bad;
            }
            host_osd_present_done();
        }
    });
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3000; ++i) {
        g_now += 7;
        std::string t = "Saved slot " + std::to_string(i % 13);
        if (i % 5 == 0) t = "Status: " + std::string(static_cast<size_t>(i % 90), 'x') + " more words here";
        host_osd_push(t.c_str(), 50 + i % 200);
        if (i % 3 == 0) host_osd_set_status(i % 6 ? "Game 60 FPS  1.00x" : nullptr);
        if (i % 4 == 0) host_volume_adjust(i % 8 ? 5 : -5);
        if (i % 7 == 0) host_osd_set_diagnostics(i % 14 ? "diag a" : nullptr, nullptr);
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        host_osd_image(&px, &w, &h);
    }
    testing::internal::GetCapturedStdout();
    stop = true;
    presenter.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(seen.load(), 0);
}

}  // namespace
