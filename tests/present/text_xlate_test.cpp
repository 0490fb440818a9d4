// Game text translation: tables from a translations folder, replacement and capture at dispatch
// (python's shift_jis is the judge of every encoding), in-place records, VRAM patches and the
// debug report (python's json reads every sub-command's text).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "machine/cpu_state.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "machine/memory.h"
#include "config/toml_read.h"
#include "present/text_xlate.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace cvx::xlate;

std::string py(const std::string& code) {
    cvx_test::TempDir tmp;
    std::ofstream(tmp / "s.py") << code;
    std::string out;
    cvx_test::run_command("python3 '" + (tmp / "s.py").string() + "'", &out);
    return out;
}

// Python's Shift-JIS bytes of a text, as hex.
std::string sjis_hex(const std::string& utf8) {
    std::string out = py("import sys\nprint(" + std::string("'") + utf8 + "'.encode('shift_jis').hex())\n");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class Xlate : public ::testing::Test {
protected:
    cvx_test::TempDir tmp;
    uint8_t* ram = nullptr;
    CPUState cpu{};
    void SetUp() override {
        testing_reset();
        ::unsetenv("PSX_LANG");
        ::unsetenv("PSX_XLATE_CAPTURE");
        ::unsetenv("PSX_XLATE_LE");
        ::unsetenv("PSX_XLATE_ALLOW_NUL");
        cvx_test::boot_memory();
        ram = memory_get_ram_ptr();
        cpu.gpr[29] = 0x801FFF00u;
    }
    void TearDown() override { testing_reset(); }
    void table(const std::string& text, const std::string& name = "test.toml") {
        fs::create_directories(tmp / "translations");
        std::ofstream(tmp / "translations" / name) << text;
    }
    std::string init(const char* lang = "en") {
        testing::internal::CaptureStderr();
        text_xlate_init(tmp.path().c_str(), lang);
        return testing::internal::GetCapturedStderr();
    }
    void put(uint32_t addr, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) ram[(addr & 0x1FFFFF) + i] = bytes[i];
    }
    std::vector<uint8_t> get(uint32_t addr, size_t n) {
        return std::vector<uint8_t>(ram + (addr & 0x1FFFFF), ram + (addr & 0x1FFFFF) + n);
    }
};

TEST_F(Xlate, TablesAndLanguages) {
    const std::string src = sjis_hex("こんにちは");
    ASSERT_EQ(src.size(), 20u);
    table("[[entry]]\nsrc_hex = \"" + src + "\"\nen = \"Hello\"\n"
          "[[entry]]\nsrc_hex = \"4G\"\nen = \"bad hex\"\n"
          "[[entry]]\nsrc_hex = \"" + src + "00\"\nen = \"empty fr\"\nfr = \"\"\n"
          "[[vram_patch]]\nx = 1000\ny = 0\nw = 24\nh = 1\nsrc_hex = \"" + std::string(96, '0') + "\"\nen_hex = \"" +
          std::string(96, '1') + "\"\n"
          "[[vram_patch]]\nx = 1000\ny = 0\nw = 25\nh = 1\nsrc_hex = \"" + std::string(100, '0') + "\"\nen_hex = \"" +
          std::string(100, '1') + "\"\n");
    std::ofstream(tmp / "translations" / "broken.toml") << "[[entry\n";
    // The broken table is named, with the parser's reason and line; the others still load. The
    // entry of bad hex is dropped, and said with its number.
    EXPECT_EQ(init("en"), "[xlate] skipped " + (tmp / "translations" / "broken.toml").string() +
                              ": toml::parse_key: an invalid key appeared. (line 1)\n"
                              "[xlate] " + (tmp / "translations" / "test.toml").string() +
                              ": entry 2: src_hex is not hexadecimal bytes; entry skipped\n"
                              "[xlate] loaded 2 entries + 0 glyph-labels + 1 vram-patches + 0 msg-inplace from 1 file(s) in " +
                              (tmp / "translations").string() + " (lang=en apply=on)\n");
    // The language key present but empty skips the entry even with an "en" text.
    testing::internal::CaptureStderr();
    text_xlate_set_language("fr");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("loaded 1 entries + 0 glyph-labels + 1 vram-patches"),
              std::string::npos);
    for (const char* off : {"jp", "off", ""}) {
        testing::internal::CaptureStderr();
        text_xlate_set_language(off);
        const std::string line = testing::internal::GetCapturedStderr();
        if (*off) {
            EXPECT_NE(line.find("apply=off"), std::string::npos) << off;
        }
    }
    ::setenv("PSX_LANG", "en", 1);
    testing::internal::CaptureStderr();
    text_xlate_set_language("jp");  // PSX_LANG wins
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(lang=en apply=on)"), std::string::npos);

    EXPECT_EQ(hex_to_bytes("414"), std::vector<uint8_t>{0x41});
    EXPECT_TRUE(hex_to_bytes("4G").empty());
    EXPECT_TRUE(hex_to_halfwords("414243").empty());
}

// Each table under its own key cap, a folder of many still cost tens of seconds at every start:
// the folder as a whole is bounded, the start says where loading stopped, and stops there.
TEST_F(Xlate, TheFolderAsAWholeIsBounded) {
    // Two tables at their own cap (less one key) fill the folder's budget; the third goes past it.
    ASSERT_EQ(CorvantixV4::kTranslationFolderMaxKeys, 2 * CorvantixV4::kTranslationMaxKeys);
    const auto keys = [](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += "k" + std::to_string(i) + " = 1\n";
        return text;
    };
    table(keys(CorvantixV4::kTranslationMaxKeys), "a.toml");
    table(keys(CorvantixV4::kTranslationMaxKeys - 1), "b.toml");
    table("[[entry]]\nsrc_hex = \"41\"\nen = \"B\"\n", "c.toml");
    table("[[entry]]\nsrc_hex = \"42\"\nen = \"C\"\n", "d.toml");
    const std::string out = init("en");
    const std::string dir = (tmp / "translations").string();
    // The keys stop it; on a machine slow enough, the time budget may stop it first, at the same table.
    const std::string keys_line = "[xlate] " + dir + ": the translation tables hold more than " +
                                  std::to_string(CorvantixV4::kTranslationFolderMaxKeys) +
                                  " keys or 32 MiB together; c.toml and the 1 table(s) after it not loaded\n";
    const std::string time_line = "[xlate] " + dir + ": reading the translation tables took longer than 5 seconds; "
                                  "c.toml and the 1 table(s) after it not loaded\n";
    EXPECT_TRUE(out.find(keys_line) != std::string::npos || out.find(time_line) != std::string::npos) << out;
    EXPECT_NE(out.find("[xlate] loaded 0 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 2 file(s)"),
              std::string::npos)
        << out;
}

TEST_F(Xlate, ReplacementAtDispatch) {
    const std::string src_text = "テストです";
    const std::string src = sjis_hex(src_text);
    table("[[entry]]\nsrc_hex = \"" + src + "\"\nen = \"Hi\"\n"
          "[[entry]]\nsrc_hex = \"41424300\"\nen = \"x\"\n"
          "[[entry]]\nsrc_hex = \"414243\"\nen = \"Hi!\"\nterm = \"ffff\"\n");
    init();
    const std::vector<uint8_t> bytes = hex_to_bytes(src);
    std::vector<uint8_t> with_nul = bytes;
    with_nul.push_back(0);
    put(0x80100000u, with_nul);
    cpu.gpr[4] = 0x80100000u;
    text_xlate_on_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[4], 0x801FF600u);
    EXPECT_EQ(get(0x801FF600u, 5), (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x89, 0x00}));
    EXPECT_EQ(get(0x80100000u, bytes.size()), bytes) << "the game's own string stays";

    // A pointer into the replacement is skipped; 'AB' is no record; 'ABC' is, with its own kind.
    cpu.gpr[4] = 0x801FF600u + 10;
    put(0x80100100u, {'A', 'B', 0});
    cpu.gpr[5] = 0x80100100u;
    put(0x80100200u, {'A', 'B', 'C', 0});
    cpu.gpr[6] = 0x80100200u;
    cpu.gpr[29] = 0x801F0000u;
    text_xlate_on_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[4], 0x801FF600u + 10);
    EXPECT_EQ(cpu.gpr[5], 0x80100100u);
    EXPECT_EQ(cpu.gpr[6], 0x801EF700u);
    EXPECT_EQ(get(0x801EF700u, 8), (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x89, 0x81, 0x49, 0xFF, 0xFF}));

    // Nothing is written for a stack pointer below 0x80001000.
    cpu.gpr[29] = 0x80000800u;
    cpu.gpr[4] = 0x80100000u;
    cpu.gpr[5] = cpu.gpr[6] = 0;
    text_xlate_on_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[4], 0x80100000u);
}

TEST_F(Xlate, ThePointerPassedAgainSeesTheBytesAsTheyAreNow) {
    // A register that points at the same address call after call: the record read there follows
    // every change of its bytes, its terminator and the byte after a terminator's first byte.
    table("[[entry]]\nsrc_hex = \"414243\"\nen = \"Hi\"\n");
    init();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool replaced;
    };
    const Case cases[] = {
        {"ABC, NUL", {'A', 'B', 'C', 0, 'x'}, true},
        {"the same bytes again", {'A', 'B', 'C', 0, 'x'}, true},
        {"ABD, NUL", {'A', 'B', 'D', 0, 'x'}, false},
        {"ABC again", {'A', 'B', 'C', 0, 'x'}, true},
        {"ABC, then more text", {'A', 'B', 'C', 'D', 0}, false},
        {"ABC, FF FF", {'A', 'B', 'C', 0xFF, 0xFF}, true},
        {"ABC, FF alone then text", {'A', 'B', 'C', 0xFF, 'E'}, false},
        {"AB: too short", {'A', 'B', 0, 'C', 0}, false},
        {"ABC once more", {'A', 'B', 'C', 0, 0}, true},
    };
    for (const Case& c : cases) {
        put(0x80100000u, c.bytes);
        cpu.gpr[4] = 0x80100000u;
        cpu.gpr[29] = 0x801FFF00u;
        text_xlate_on_dispatch(&cpu, 0x80010000u);
        EXPECT_EQ(cpu.gpr[4] != 0x80100000u, c.replaced) << c.what;
    }
}

TEST_F(Xlate, ControlBytesEndiannessAndCapture) {
    ::setenv("PSX_XLATE_CAPTURE", "1", 1);
    const std::string src = sjis_hex("テストです");
    table("[[entry]]\nsrc_hex = \"" + src + "01\"\nen = \"Hi\"\n");
    init();
    std::vector<uint8_t> rec = hex_to_bytes(src + "0100");
    put(0x800FFFFFu, {0});  // the record starts a string: it is captured
    put(0x80100000u, rec);
    cpu.gpr[4] = 0x80100000u;
    text_xlate_on_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[4], 0x80100000u) << "a record holding 0x01 is not replaced";
    char buf[4096];
    text_xlate_debug_json("todo", buf, sizeof buf);
    EXPECT_STREQ(buf, "[]") << "a record with a translation is not to do";
    text_xlate_debug_json("all", buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"len\":11,\"count\":1,\"term\":\"nul\",\"xl\":true"), std::string::npos) << buf;

    testing_reset();
    ::setenv("PSX_XLATE_ALLOW_NUL", "1", 1);
    ::setenv("PSX_XLATE_LE", "1", 1);
    init();
    cpu.gpr[4] = 0x80100000u;
    text_xlate_on_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[4], 0x801FF600u);
    EXPECT_EQ(get(0x801FF600u, 4), (std::vector<uint8_t>{0x67, 0x82, 0x89, 0x82}));

    // Full-width forms fold onto ASCII and agree with python's shift_jis of the full-width letter.
    ::unsetenv("PSX_XLATE_LE");
    testing_reset();
    std::vector<uint8_t> ours;
    sj_transcode("Az9!?(", ours);
    EXPECT_EQ(ours, hex_to_bytes(sjis_hex("Ａｚ９！？（")));
    ours.clear();
    sj_transcode("\"'", ours);
    EXPECT_EQ(ours, (std::vector<uint8_t>{0x81, 0x68, 0x81, 0x66}));
}

TEST_F(Xlate, InPlaceRecordsAndReport) {
    table("[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"11111111111111\"\nwidth = 7\nen = \"OK\"\n"
          "[[entry]]\nsrc_hex = \"22222222222222222222\"\nen = \"Hello!\"\nterm = \"ffff\"\nram_addr = 0x80100100\n"
          "[[entry]]\nsrc_hex = \"33333333\"\nen = \"Hi\"\nterm = \"none\"\nram_addr = 0x80100200\n"
          "[[msg_sep]]\naddr = 0x80100300\n"
          "[[glyph_label]]\naddr = 0x80100400\nsrc_hex = \"44\"\nen = \"say \\\"hi\\\" \\\\ bye\"\n");
    init();
    put(0x80100000u, std::vector<uint8_t>(7, 0x11));
    put(0x80100100u, std::vector<uint8_t>(10, 0x22));
    put(0x80100200u, std::vector<uint8_t>(4, 0x33));
    put(0x80100300u, {0x81, 0x40});
    text_xlate_on_dispatch(&cpu, 0x80010000u);  // call 0 runs the passes
    EXPECT_EQ(get(0x80100000u, 7), (std::vector<uint8_t>{0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81, 0x11}));
    EXPECT_EQ(get(0x80100100u, 12),
              (std::vector<uint8_t>{0x67, 0x82, 0x85, 0x82, 0x8C, 0x82, 0x8C, 0x82, 0x8F, 0x82, 0xFF, 0xFF}));
    EXPECT_EQ(get(0x80100200u, 5), (std::vector<uint8_t>{0x67, 0x82, 0x89, 0x82, 0x00}));
    EXPECT_EQ(get(0x80100300u, 2), (std::vector<uint8_t>{0x81, 0x40})) << "lead byte first is not a separator";

    // Every sub-command's text is valid JSON once wrapped as the debug server sends it.
    cvx_test::TempDir out;
    for (const char* sub : {"stats", "glyph", "vpatch", "todo", "all", "reload"}) {
        static char buf[1 << 16];
        text_xlate_debug_json(sub, buf, sizeof buf);
        std::ofstream(out / "j.json") << "{\"id\":1,\"ok\":true,\"xlate\":" << buf << "}";
        EXPECT_EQ(cvx_test::run_command("python3 -m json.tool '" + (out / "j.json").string() + "' >/dev/null"), 0)
            << sub << ": " << buf;
    }
}

TEST_F(Xlate, VramPatchesApplyInsideAnUpload) {
    gr_set_backend(0);
    gpu_init();
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
            gr_vram_write(330 + i, 10 + j, 0x1234);
            gr_vram_write(380 + i, 10 + j, 0x1234);
        }
    std::string expect, replace;
    for (int i = 0; i < 256; ++i) {
        expect += "3412";
        replace += "cdab";
    }
    table("[[vram_patch]]\nx = 330\ny = 10\nw = 16\nh = 16\nsrc_hex = \"" + expect + "\"\nen_hex = \"" + replace +
          "\"\n[[vram_patch]]\nx = 380\ny = 10\nw = 16\nh = 16\nsrc_hex = \"" + expect + "\"\nen_hex = \"" + replace +
          "\"\n");
    init();
    text_xlate_vram_upload(320, 0, 64, 64);
    EXPECT_EQ(gr_vram_read(330, 10), 0xABCD);
    EXPECT_EQ(gr_vram_read(380, 10), 0x1234) << "a patch reaching past the upload is not applied";
}

}  // namespace
