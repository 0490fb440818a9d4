/*
 * Checks how the boot executable and the SYSTEM.CNF settings are read from a disc image. The tests
 * build small discs with make_disc, some with a crafted header or directory record, and run them
 * through boot(), which gathers all the outputs of psx_read_disc_boot_image in one Boot.
 * Executable, header and configuration are separate results: any of them can be absent while
 * another is present, so they are checked one by one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "disc/disc_boot_image.h"
#include "disc/iso_reader.h"
#include "disc_fixture.h"

using cvx_test::TempDir;
using disc_test::make_disc;

namespace {

struct Boot {
    // The returned buffer belongs to the caller and is released with free, not delete, hence the
    // custom deleter.
    std::unique_ptr<uint8_t, decltype(&std::free)> data{nullptr, &std::free};
    uint32_t size = 0;
    // A marker that no disc path equals, so a test can tell that a failed read left the path
    // untouched.
    std::string path = "unset";
    std::optional<PsxDiscBootHeader> header;
    std::optional<PsxDiscSystemConfig> config;
};

// Takes disc and hint in the opposite order to the function it calls. With records false both
// record pointers are null, which also switches off the fallback to PSX.EXE.
Boot boot(const std::string& disc, const std::string& hint = "", bool records = true) {
    Boot b;
    b.data.reset(psx_read_disc_boot_image(hint, disc, &b.size, &b.path, records ? &b.header : nullptr,
                                          records ? &b.config : nullptr));
    return b;
}

TEST(DiscBootImage, SystemCnfPathsAndSettings) {
    // Absent settings give 4, 16 and 0x801FFF00, and the first STACK wins over a later one. The
    // path is reported in the spelling of the BOOT line. If DATA/MAIN.EXE is not there, MAIN.EXE
    // in the root is taken; a BOOT file found nowhere does not fall back to PSX.EXE. The bad value
    // 4G costs the whole configuration but not the boot.
    const struct {
        const char* options;
        const char* want_path;  // null: no boot executable
        uint32_t tcb, event, stack;
        bool config;
    } cases[] = {
        {"", "ABCD_123.45", 4, 0x10, 0x801FFFF0, true},
        {"--exe TKQZ_605.19 --cnf 'boot = CDROM:\\tkqz_605.19;1\\nSTACK=0x801FFFF0 ; comment\\nSTACK=1\\n'",
         "tkqz_605.19", 4, 16, 0x801FFFF0, true},
        {"--exe DATA/MAIN.EXE --cnf 'BOOT=cdrom:\\DATA\\MAIN.EXE;1\\n'", "DATA/MAIN.EXE", 4, 16, 0x801FFF00, true},
        {"--exe MAIN.EXE --cnf 'BOOT=cdrom:\\DATA\\MAIN.EXE;1\\nTCB = 4G\\n'", "MAIN.EXE", 0, 0, 0, false},
        {"--exe PSX.EXE --cnf none", "PSX.EXE", 4, 16, 0x801FFF00, true},
        {"--exe PSX.EXE --cnf 'BOOT = cdrom:\\GONE.EXE;1\\n'", nullptr, 4, 16, 0x801FFF00, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        TempDir dir;
        ASSERT_GT(make_disc(dir.path(), c.options), 0u);
        Boot b = boot((dir / "disc.cue").string());
        // Comes before the check of the data, because a disc without its boot file still delivers
        // its configuration.
        ASSERT_EQ(c.config, b.config.has_value());
        if (c.config) {
            EXPECT_EQ(b.config->tcb, c.tcb);
            EXPECT_EQ(b.config->event, c.event);
            EXPECT_EQ(b.config->stack, c.stack);
        }
        if (!c.want_path) {
            EXPECT_EQ(b.data, nullptr);
            EXPECT_EQ(b.path, "unset");
            continue;
        }
        ASSERT_NE(b.data, nullptr);
        EXPECT_EQ(b.path, c.want_path);
        // The 2,048-byte header is not part of the returned data: size and contents cover the text
        // alone.
        ASSERT_EQ(b.size, 4096u);
        EXPECT_EQ(b.data.get()[0], 3);  // text byte i is i*7+3
        // 4095 * 7 + 3 is 28668, which cut to one byte is 252.
        EXPECT_EQ(b.data.get()[4095], static_cast<uint8_t>(4095 * 7 + 3));
        ASSERT_TRUE(b.header.has_value());
        EXPECT_EQ(b.header->initial_pc, 0x80010000u);
        EXPECT_EQ(b.header->initial_gp, 0x80020000u);
        EXPECT_EQ(b.header->text_size, 4096u);
        // This is the stack from the executable's header, which stays the same in the cases where
        // the configuration gives 0x801FFF00.
        EXPECT_EQ(b.header->stack_addr, 0x801FFFF0u);
    }
}

TEST(DiscBootImage, HintsAndTheMissingSystemCnf) {
    TempDir dir;
    ASSERT_GT(make_disc(dir.path(), "--exe PSX.EXE --cnf none --file GAMES/MAIN.EXE=4096"), 0u);
    const std::string disc = (dir / "disc.iso").string();
    // Without the configuration record PSX.EXE is not a fallback.
    EXPECT_EQ(boot(disc, "", false).data, nullptr);
    // Leading folders of the hint are dropped until the rest names a file on the disc, here
    // games/MAIN.EXE. Case is ignored in the search, but the result keeps the hint's spelling.
    Boot h = boot(disc, "C:/games/MAIN.EXE", false);
    ASSERT_NE(h.data, nullptr);
    EXPECT_EQ(h.path, "games/MAIN.EXE");
    EXPECT_EQ(h.size, 4096u - 2048);
    Boot direct = boot(disc, "/home/x/psx.exe", false);
    EXPECT_EQ(direct.path, "psx.exe");
    Boot dir_hint = boot(disc, "GAMES", false);  // a directory is no executable
    EXPECT_EQ(dir_hint.data, nullptr);
    EXPECT_EQ(boot("", "PSX.EXE").data, nullptr);
    EXPECT_EQ(boot((dir / "none.iso").string()).data, nullptr);
}

TEST(DiscBootImage, HeaderValidation) {
    // Writes the fields where the header keeps them: pc, gp, text address and text size from 0x10,
    // then bss and stack with their sizes from 0x28. The file holds 0x1000 bytes of text, so a
    // declared 0x2000 is more than it has.
    const auto header = [](uint32_t pc, uint32_t text, uint32_t size, uint32_t bss, uint32_t bss_size, uint32_t stack,
                           uint32_t stack_size) {
        std::vector<uint8_t> h(2048 + 0x1000);
        std::memcpy(h.data(), "PS-X EXE", 8);
        const uint32_t v[] = {pc, 0, text, size};
        std::memcpy(&h[0x10], v, sizeof v);
        const uint32_t w[] = {bss, bss_size, stack, stack_size};
        std::memcpy(&h[0x28], w, sizeof w);
        return h;
    };
    // The same memory is accepted through its 0x0, 0x8 and 0xA address ranges. 0xA0010FFC is the
    // last whole word of its text and passes, while a pc right at the end does not. Bss at
    // 0x807FFF00 with 0x200 bytes would end at 0x80800100, past 8 MiB.
    const struct {
        std::vector<uint8_t> exe;
        bool valid;
    } cases[] = {
        {header(0x80010000, 0x80010000, 0x1000, 0, 0, 0x801FFFF0, 0), true},
        {header(0xA0010FFC, 0xA0010000, 0x1000, 0, 0, 0, 0), true},
        {header(0x00010000, 0x00010000, 0x1000, 0x80011000, 0x100, 0, 0), true},
        {header(0x80011000, 0x80010000, 0x1000, 0, 0, 0, 0), false},   // pc past the text
        {header(0x80010002, 0x80010000, 0x1000, 0, 0, 0, 0), false},   // unaligned pc
        {header(0xC0010000, 0xC0010000, 0x1000, 0, 0, 0, 0), false},   // kseg2
        {header(0x807FF000, 0x807FF000, 0x2000, 0, 0, 0, 0), false},   // text past 8 MiB
        {header(0x80010000, 0x80010000, 0x2000, 0, 0, 0, 0), false},   // larger than the file
        {header(0x80010000, 0x80010000, 0x1000, 0x807FFF00, 0x200, 0, 0), false},
        {header(0x80010000, 0x80010000, 0x1000, 0, 0, 0x80800000, 0x10), false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        TempDir dir;
        disc_test::write_bytes(dir / "raw.exe", c.exe);
        ASSERT_GT(make_disc(dir.path(), "--exe GAME.EXE --cnf 'BOOT=cdrom:GAME.EXE;1\\n' --file-from GAME.EXE=" +
                                            (dir / "raw.exe").string()),
                  0u);
        Boot b = boot((dir / "disc.iso").string());
        ASSERT_NE(b.data, nullptr);  // returned even when the header is not valid
        EXPECT_EQ(b.header.has_value(), c.valid);
    }
}

TEST(DiscBootImage, LyingExecutableSizeIsRefused) {
    TempDir dir;
    ASSERT_GT(make_disc(dir.path()), 0u);
    std::vector<uint8_t> iso = disc_test::read_bytes(dir / "disc.iso");
    // Sector 16 is the volume descriptor, with the root directory's record at byte 156 and its
    // start sector two bytes further. Two bytes of that number are enough for a disc this small.
    const uint32_t root = iso[16 * 2048 + 158] | iso[16 * 2048 + 159] << 8;
    const std::string name = "ABCD_123.45;1";
    size_t rec = 0;
    // A directory record starts with its own length and has its name at byte 33; a length of 0
    // ends the list.
    for (size_t off = root * 2048u; iso[off] != 0; off += iso[off])
        if (std::memcmp(&iso[off + 33], name.data(), name.size()) == 0) rec = off;
    ASSERT_NE(rec, 0u);
    // The second size is a single byte above 8 MiB of text plus the header, so it tests the exact
    // limit.
    for (uint32_t size : {0xFFFFFF00u, (8u << 20) + 2048 + 1}) {
        // Byte 10 of the record is the little-endian file size; the big-endian copy after it keeps
        // the true value.
        std::memcpy(&iso[rec + 10], &size, 4);
        disc_test::write_bytes(dir / "lie.iso", iso);
        EXPECT_EQ(boot((dir / "lie.iso").string()).data, nullptr) << size;
    }
    // Within the limit but past the end of the image: only what the image holds comes back.
    const uint32_t size = 4u << 20;
    std::memcpy(&iso[rec + 10], &size, 4);
    disc_test::write_bytes(dir / "lie.iso", iso);
    Boot b = boot((dir / "lie.iso").string());
    ASSERT_NE(b.data, nullptr);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "lie.iso").string()));
    PS1::ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("ABCD_123.45", &e));
    // The file can reach at most from its first sector to the end of the image, less the
    // 2,048-byte header.
    EXPECT_EQ(b.size, (r.GetSectorCount() - e.lba) * 2048u - 2048u);
}

TEST(DiscBootImage, SystemCnfParse) {
    EXPECT_EQ(psx_parse_system_cnf("")->stack, 0x801FFF00u);
    // Values are hexadecimal, so 0A is 10 and 20 is 32. Leading zeros do not count towards the
    // 32-bit limit, and the bad second TCB does no harm because the first one already holds.
    auto c = psx_parse_system_cnf("BOOT=cdrom:X;1\r\n tcb = 0A\r\nEVENT=00000000020\nTCB=zz\n");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->tcb, 0xAu);
    EXPECT_EQ(c->event, 0x20u);
    // An empty value, one of nine digits that needs 33 bits, and a bare 0x each reject the whole
    // configuration instead of falling back to a default.
    EXPECT_FALSE(psx_parse_system_cnf("EVENT=\n").has_value());
    EXPECT_FALSE(psx_parse_system_cnf("STACK=100000000\n").has_value());
    EXPECT_FALSE(psx_parse_system_cnf("STACK=0x\n").has_value());
}

}  // namespace
