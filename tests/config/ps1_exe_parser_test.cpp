/*
 * Exercises the PS-X EXE reader through both of its entrances, a path on disc and a byte buffer,
 * along with validation of a parsed image, the guard record in the header and the bound that
 * static analysis puts on the code. Most images are synthetic: make_exe builds one in memory, a
 * test varies a size, an address or a few bytes, and both the result and the exact message are
 * compared. Two tests use programs from the cross toolchain instead. The error string carries
 * warnings as well as refusals, so success is judged by the returned optional.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/ps1_exe_parser.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using Corvantix::PS1ExeHeader;
using Corvantix::PS1ExeParser;
using Corvantix::PS1Executable;

namespace {

// Stores v least significant byte first whatever the host's byte order: 0x80010000 at 0x10 becomes
// 00 00 01 80. There is no bounds check, so b must already hold off + 4 bytes.
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A header plus `size` bytes of code (0x11 filler unless told otherwise), `extra` trailing bytes.
std::vector<uint8_t> make_exe(uint32_t load, uint32_t entry, uint32_t size, size_t body = SIZE_MAX,
                              uint8_t fill = 0x11) {
    // SIZE_MAX means "as many bytes as the header declares". Any other body makes the declared and
    // real lengths disagree, which is how truncated and overlong images are made.
    if (body == SIZE_MAX) body = size;
    std::vector<uint8_t> b(2048 + body, fill);
    // The fill covers the header as well, so it is zeroed again here; fields not written below,
    // BSS and guard record included, therefore stay zero.
    std::memset(b.data(), 0, 2048);
    std::memcpy(b.data(), "PS-X EXE", 8);
    put32(b, 0x10, entry);
    put32(b, 0x18, load);
    put32(b, 0x1C, size);
    put32(b, 0x30, 0x801FFFF0);
    return b;
}

std::vector<uint8_t> file_bytes(const fs::path& p) { return cvx_test::read_file(p); }

TEST(Ps1ExeParser, ReadsTheCrossBuiltGuestProgram) {
    const auto guest = cvx_test::load_guest_exe("fill_table");
    const fs::path path = fs::path(CVX_GUEST_DIR) / "fill_table.exe";
    std::string error;
    const auto exe = PS1ExeParser::parse_file(path, error);
    // ASSERT rather than EXPECT, because the optional is dereferenced straight after and an empty
    // one would be undefined behaviour.
    ASSERT_TRUE(exe.has_value()) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(exe->header.entry_pc, guest.pc);
    EXPECT_EQ(exe->header.load_address, guest.text_addr);
    EXPECT_EQ(exe->header.code_size, guest.text_size);
    EXPECT_EQ(exe->header.stack_base, 0x801FFFF0u);
    EXPECT_EQ(exe->header.initial_gp, guest.gp);
    EXPECT_EQ(exe->code, guest.text);
    EXPECT_EQ(exe->analysis_guard, 0u);

    // The buffer reader gives the same record, header bytes included.
    const auto bytes = file_bytes(path);
    const auto again = PS1ExeParser::parse_buffer(bytes, error);
    ASSERT_TRUE(again.has_value());
    // Comparing raw bytes also covers parts of the header that no field check above looks at. It
    // holds only while PS1ExeHeader keeps the file's own layout.
    EXPECT_EQ(std::memcmp(&again->header, bytes.data(), 2048), 0);
    EXPECT_EQ(again->code, exe->code);
}

// The smallest image is the header plus one 4-byte instruction, 2048 + 4 = 2052 bytes. One byte
// less is reported as too small, not as a mismatch with the declared size.
TEST(Ps1ExeParser, SizeLimitsOfFilesAndBuffers) {
    cvx_test::TempDir dir;
    std::string error;
    auto small = make_exe(0x80010000, 0x80010000, 4);
    small.pop_back();  // 2051 bytes
    ASSERT_EQ(small.size(), 2051u);
    EXPECT_FALSE(PS1ExeParser::parse_buffer(small, error));
    EXPECT_EQ(error, "Buffer too small: 2051 bytes (minimum 2052 bytes)");
    cvx_test::write_file(dir / "small.exe", small);
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "small.exe", error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");

    const auto ok = make_exe(0x80010000, 0x80010000, 4);
    cvx_test::write_file(dir / "ok.exe", ok);
    // The string still holds the last refusal; without this the check for an empty message would
    // depend on the parser clearing it.
    error.clear();
    const auto exe = PS1ExeParser::parse_file(dir / "ok.exe", error);
    ASSERT_TRUE(exe.has_value()) << error;
    EXPECT_EQ(exe->code, std::vector<uint8_t>(4, 0x11));
    EXPECT_EQ(error, "");

    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "missing.exe", error));
    EXPECT_EQ(error, "Failed to open file: " + (dir / "missing.exe").string());
}

TEST(Ps1ExeParser, TrailingBytesAreIgnoredWithANote) {
    cvx_test::TempDir dir;
    // Declares 8 bytes but carries 13: 2061 on disc against 2056 declared, so 5 are left over.
    auto bytes = make_exe(0x80010000, 0x80010000, 8, 8 + 5);
    cvx_test::write_file(dir / "long.exe", bytes);
    for (int from_file = 0; from_file < 2; ++from_file) {
        std::string error;
        testing::internal::CaptureStderr();
        const auto exe = from_file ? PS1ExeParser::parse_file(dir / "long.exe", error)
                                   : PS1ExeParser::parse_buffer(bytes, error);
        // Capture has to end before ASSERT_TRUE can return from the test, or stderr would stay
        // redirected for whatever runs next.
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(exe.has_value()) << error;
        EXPECT_EQ(exe->code.size(), 8u);
        EXPECT_EQ(err, "corvantix: PS-X EXE is 2061 bytes on disc; header declares 2056 (2048 + 8). Using the "
                       "header-declared program length and ignoring 5 trailing bytes.\n");
    }
}

// Truncated files and headers whose sizes lie: refused with the size message, and a file is never
// read past what its (checked) header allows.
TEST(Ps1ExeParser, TruncatedAndLyingHeadersAreRefused) {
    cvx_test::TempDir dir;
    // `size` goes into the header, `body` is what really follows it. 0x800000 is exactly 8 MiB, so
    // it passes the window limit and fails only for want of bytes, while 0x800001 is stopped by
    // the limit. 0xFFFFF800 + 2048 wraps to 0 in 32 bits, so a total summed in that width would
    // look tiny; the size must be judged before or in a wider type.
    struct Case {
        uint32_t size;
        size_t body;
        const char* message;
    } cases[] = {
        {0x1000, 0x800, "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 4096"},
        {0x800000, 4, "File size mismatch: header specifies 8390656 bytes total (2048 + 8388608), got 2052"},
        {0xFFFFFFFFu, 4, "Suspicious file size: 4294967295 bytes (> 8 MiB main-RAM window)"},
        {0xFFFFF800u, 4, "Suspicious file size: 4294965248 bytes (> 8 MiB main-RAM window)"},
        {0x800001, 4, "Suspicious file size: 8388609 bytes (> 8 MiB main-RAM window)"},
        {0, 4, "Invalid file size: 0 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Address 0 is valid KUSEG RAM, and even 0x800000 bytes from there end exactly at the
        // segment's limit, so nothing but the size is at fault.
        const auto bytes = make_exe(0x00000000, 0x00000000, c.size, c.body);
        std::string error;
        EXPECT_FALSE(PS1ExeParser::parse_buffer(bytes, error));
        EXPECT_EQ(error, c.message);
        cvx_test::write_file(dir / "t.exe", bytes);
        // Both readers must give the same text here, so a leftover message from the first would
        // hide a second that wrote none.
        error.clear();
        EXPECT_FALSE(PS1ExeParser::parse_file(dir / "t.exe", error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(Ps1ExeParser, HeaderChecks) {
    // `ok` and `message` are independent: the last two rows parse successfully and still leave a
    // warning. Ranges are half-open, so with 4 bytes at 0x80010000 the entry 0x80010004 is already
    // outside. For the RAM limit, 0x807FF000 + 0x1000 = 0x80800000 is accepted and 0x1001 bytes,
    // ending at 0x80800001, are not.
    struct Case {
        uint32_t load, entry, size;
        bool ok;
        const char* message;
    } cases[] = {
        // The code may end exactly at the 8 MiB limit of its segment, not one byte beyond.
        {0x807FF000, 0x807FF000, 0x1000, true, ""},
        {0xA07FF000, 0xA07FF000, 0x1000, true, ""},
        {0x007FF000, 0x007FF000, 0x1000, true, ""},
        {0x807FF000, 0x807FF000, 0x1001, false, "Load region overflows RAM: 0x807FF000-0x80800001 (beyond 0x80800000)"},
        {0xA07FF000, 0xA07FF000, 0x1001, false, "Load region overflows RAM: 0xA07FF000-0xA0800001 (beyond 0xA0800000)"},
        {0x80800000, 0x80800000, 4, false,
         "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {0x1F000000, 0x1F000000, 4, false,
         "Invalid load address 0x1F000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {0x80010000, 0xBFC00000, 4, false,
         "Invalid entry point 0xBFC00000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        // Same physical byte, different segments: still one image, one segment.
        {0x80010000, 0xA0010000, 4, false,
         "Entry point 0xA0010000 (KSEG1) and load address 0x80010000 (KSEG0) are in different segments; an image "
         "has one link segment"},
        {0x80010000, 0x00010000, 4, false,
         "Entry point 0x00010000 (KUSEG) and load address 0x80010000 (KSEG0) are in different segments; an image "
         "has one link segment"},
        {0x80010000, 0x80010004, 4, true,
         "Warning: Entry point 0x80010004 is outside loaded range [0x80010000, 0x80010004). This may indicate "
         "overlay-based loading."},
        {0x80010000, 0x8000FFFC, 4, true,
         "Warning: Entry point 0x8000FFFC is outside loaded range [0x80010000, 0x80010004). This may indicate "
         "overlay-based loading."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto bytes = make_exe(c.load, c.entry, c.size);
        std::string error;
        const auto exe = PS1ExeParser::parse_buffer(bytes, error);
        EXPECT_EQ(exe.has_value(), c.ok);
        EXPECT_EQ(error, c.message);
    }

    auto bad = make_exe(0x80010000, 0x80010000, 4);
    // Only the last of the eight magic bytes differs, so a check of a shorter prefix would let
    // this through.
    std::memcpy(bad.data(), "PS-X EXF", 8);
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_buffer(bad, error));
    EXPECT_EQ(error, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'");
}

// A program with a real BSS, compiled by the cross toolchain: mkpsxexe pads the image to 2 KiB, so
// the BSS begins inside the zero padding of the code.
TEST(Ps1ExeParser, BssOverlappingCodeMustCoverOnlyZeros) {
    cvx_test::TempDir dir;
    {
        // The enclosing block closes the stream, which flushes the source to disc before the
        // compiler reads it.
        std::ofstream src(dir / "bss.c");
        // 300 ints of 4 bytes make the 1200-byte BSS asserted below. volatile keeps the optimiser
        // from dropping stores to a table that nothing reads.
        src << "static volatile int table[300];\n"
               "void __attribute__((section(\".text.start\"))) _start(void) {\n"
               "  for (int i = 0; i < 300; ++i) table[i] = i;\n  for (;;) {}\n}\n";
    }
    // Needs the MIPS cross compiler and python3 on the machine. The && keeps the packer from
    // running after a failed link, so that failure is the status the shell reports.
    const std::string cc = std::string("mipsel-linux-gnu-gcc -march=r3000 -mabi=32 -mfp32 -msoft-float -mno-abicalls "
                                       "-fno-pic -G0 -O2 -nostdlib -static -ffreestanding -fno-builtin -Wl,-T,") +
                           CVX_SOURCE_DIR + "/tests/guest/psx.ld -Wl,--build-id=none -o " + (dir / "bss.elf").string() +
                           " " + (dir / "bss.c").string() + " && python3 " + CVX_SOURCE_DIR + "/tools/mkpsxexe.py " +
                           (dir / "bss.elf").string() + " " + (dir / "bss.exe").string();
    ASSERT_EQ(cvx_test::run_command(cc), 0) << cc;

    auto bytes = file_bytes(dir / "bss.exe");
    std::string error;
    const auto exe = PS1ExeParser::parse_buffer(bytes, error);
    ASSERT_TRUE(exe.has_value()) << error;
    const uint32_t load = exe->header.load_address, size = exe->header.code_size;
    const uint32_t bss = exe->header.bss_address, bss_size = exe->header.bss_size;
    // Preconditions for the rest: if the linker placed the BSS elsewhere, the byte changed below
    // would miss the overlap and the refusal would prove nothing.
    ASSERT_EQ(bss_size, 1200u);
    ASSERT_GT(bss, load);
    ASSERT_LT(bss, load + size);  // inside the padded image

    // One non-zero byte in the tail that the BSS covers rejects the file.
    bytes[2048 + (bss - load) + 7] = 1;
    // The byte just set is the eighth of the BSS: 2048 skips the header, and bss - load is the
    // section's offset within the code.
    EXPECT_FALSE(PS1ExeParser::parse_buffer(bytes, error));
    char expect[160];
    std::snprintf(expect, sizeof expect, "BSS section [0x%08X, 0x%08X) overlaps non-zero code/data [0x%08X, 0x%08X)",
                  bss, bss + bss_size, load, load + size);
    EXPECT_EQ(error, expect);

    // A BSS that begins before the code is refused; one beyond the code is accepted.
    PS1Executable moved = *exe;
    // The copy comes from the parse made before that byte was set, so its tail is still zero and
    // only the address is wrong. At 1200 bytes long, the BSS also runs from 0x100 below the code
    // into it, yet the message is about where it begins.
    moved.header.bss_address = load - 0x100;
    EXPECT_FALSE(moved.validate(error));
    std::snprintf(expect, sizeof expect, "BSS section [0x%08X, 0x%08X) begins before code [0x%08X, 0x%08X)",
                  load - 0x100, load - 0x100 + bss_size, load, load + size);
    EXPECT_EQ(error, expect);
    // Touching is not overlapping: the code range ends just before load + size, so a BSS may start
    // there.
    moved.header.bss_address = load + size;
    EXPECT_TRUE(moved.validate(error));

    // validate ties the length of the code vector to header.code_size, so whoever shortens one
    // must change the other too. The BSS address keeps its accepted value, leaving the length as
    // the only fault.
    moved.code.pop_back();
    EXPECT_FALSE(moved.validate(error));
    EXPECT_EQ(error, "Code data size mismatch: header specifies " + std::to_string(size) + " bytes, got " +
                         std::to_string(size - 1));
}

TEST(Ps1ExeParser, AnalysisGuardDecoding) {
    // A count is taken when it is nonzero, a multiple of four, no more than 4096 and leaves room
    // for one instruction after it: 4096 fits in 4100 bytes of code but not in 4099. The other
    // rows decode to 0, the same as having no guard.
    struct Case {
        const char* marker;
        uint32_t count, code_size, expect;
    } cases[] = {
        {"CRVNGRD1", 4096, 4096 + 4, 4096},
        {"CRVNGRD1", 4096, 4096 + 3, 0},
        {"CRVNGRD1", 4, 8, 4},
        {"CRVNGRD1", 6, 100, 0},
        {"CRVNGRD1", 0, 100, 0},
        {"CRVNGRD1", 4100, 10000, 0},
        {"CRVNGRD2", 8, 100, 0},
    };
    for (const auto& c : cases) {
        PS1ExeHeader h{};
        std::memcpy(h.guard_marker, c.marker, 8);
        h.guard_bytes = c.count;
        EXPECT_EQ(Corvantix::decode_analysis_guard_bytes(h, c.code_size), c.expect) << c.count << " " << c.code_size;
    }

    // The parser decodes it at the header's offsets 0x7E0 / 0x7E8.
    auto bytes = make_exe(0x80010000, 0x80010000, 0x2000);
    std::memcpy(bytes.data() + 0x7E0, "CRVNGRD1", 8);
    // 0x40 is a multiple of four and far below the 0x2000 bytes of code, so it comes through
    // unchanged.
    put32(bytes, 0x7E8, 0x40);
    std::string error;
    const auto exe = PS1ExeParser::parse_buffer(bytes, error);
    ASSERT_TRUE(exe.has_value()) << error;
    EXPECT_EQ(exe->analysis_guard, 0x40u);
}

TEST(Ps1ExeParser, StaticAnalysisBound) {
    // A larger text_size is accepted only if it is the program size rounded up to 4 KiB, 0x2800 to
    // 0x3000, and then nothing is cut. A smaller one cuts the code, but must be page-aligned and
    // keep the entry: 0x2000 bytes from 0x80010000 stop just short of 0x80012000. After a refusal
    // size_after equals size, so the image must be left untouched.
    struct Case {
        uint32_t load, entry, size, text_size;
        bool ok;
        uint32_t size_after;
        const char* message;
    } cases[] = {
        {0x80010000, 0x80010000, 0x2800, 0x2800, true, 0x2800, ""},
        {0x80010000, 0x80010000, 0x2800, 0x3000, true, 0x2800, ""},  // canonical page-rounded reservation
        {0x80010000, 0x80010000, 0x2800, 0x4000, false, 0x2800,
         "game.text_size 0x4000 exceeds PS-X EXE size 0x2800 and is not its canonical page-rounded reservation"},
        {0x80010000, 0x80010000, 0x2800, 0x2000, true, 0x2000, ""},  // truncation
        {0x80010000, 0x80010000, 0x2800, 0x2400, false, 0x2800,
         "truncated game.text_size 0x2400 must be 4 KiB page-aligned"},
        {0x80010000, 0x80010000, 0x2800, 0, false, 0x2800, "game.text_size must be nonzero"},
        {0x80010000, 0x80010000, 0x2800, 0x2802, false, 0x2800, "game.text_size 0x2802 is not instruction-aligned"},
        {0x807FF000, 0x807FF000, 0x1000, 0x2000, false, 0x1000, "game.text_size 0x2000 extends past PS1 RAM"},
        {0x80010000, 0x80012000, 0x2800, 0x2000, false, 0x2800,
         "game.text_size 0x2000 excludes entry_pc 0x80012000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto bytes = make_exe(c.load, c.entry, c.size);
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(bytes, error);
        ASSERT_TRUE(exe.has_value()) << error;
        // make_exe writes no guard record, so a value is planted to see what the bound does to it.
        exe->analysis_guard = 16;
        std::string message;
        EXPECT_EQ(Corvantix::apply_static_analysis_bound(*exe, c.text_size, message), c.ok);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(exe->header.code_size, c.size_after);
        EXPECT_EQ(exe->code.size(), c.size_after);
        // Cutting the code drops the guard to 0; an accepted size that cuts nothing, or a refusal,
        // leaves it at 16.
        EXPECT_EQ(exe->analysis_guard, c.size_after != c.size ? 0u : 16u);
    }
}

}  // namespace
