// The native kernel's service table from guest programs and from direct calls: the C library,
// the user heap, setjmp/longjmp, rand, printf and the console, the interrupt-chain and thread
// services, the GPU functions and LoadExec's name checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/native_inline.h"
#include "disc/disc_fixture.h"
#include "kernel/native_fixture.h"
#include "kernel/mod_disc_files.h"

namespace {

using nk_test::NativeKernel;

TEST_F(NativeKernel, LibraryProgramPrintsItsResults) {
    const std::string out = run_program("nk_lib");
    EXPECT_EQ(out,
              "malloc 8 78 8\n"
              "realloc 78 78 big 90\n"
              "merged 8\n"
              "str 13 nanativeernel 1\n"
              "longjmp 7 after 1\n"
              "rand 41c6\n"
              "[   ab|ab   |ab|-42|7|4000000000|beef|BEEF|10|Z|00001234|000000ab|+5|-1|-32768|%|   9]\n"
              "<NULL>\n");
    EXPECT_EQ(r(0xB050), 0x41C67EA6u) << "the seed word after srand(1) and one rand";
}

TEST_F(NativeKernel, HeapBlockSizesAndRepeatedRelease) {
    const uint32_t heap = 0x80100000u;
    ASSERT_EQ(call(0xA0, 0x39, heap, 0x1000), 1);
    struct Case {
        uint32_t n, taken;
    };
    for (const Case& c : {Case{0, 8}, Case{1, 16}, Case{8, 16}, Case{9, 24}}) {
        ASSERT_EQ(call(0xA0, 0x39, heap, 0x1000), 1);
        ASSERT_EQ(call(0xA0, 0x33, c.n), 1);
        EXPECT_EQ(v0(), heap + 8) << c.n;
        EXPECT_EQ(psx_read_word(heap + 4), c.taken) << c.n;
        EXPECT_EQ(psx_read_word(0x8000B054u), heap + c.taken) << "the rest is the free list's head";
    }
    // Two adjacent blocks released merge into one free block; a second release is ignored.
    ASSERT_EQ(call(0xA0, 0x39, heap, 0x1000), 1);
    call(0xA0, 0x33, 16);
    const uint32_t a = v0();
    call(0xA0, 0x33, 16);
    const uint32_t b = v0();
    call(0xA0, 0x33, 16);  // keeps b away from the tail
    call(0xA0, 0x34, a);
    call(0xA0, 0x34, b);
    EXPECT_EQ(psx_read_word(0x8000B054u), a - 8);
    EXPECT_EQ(psx_read_word(a - 8 + 4), 48u);
    const uint32_t head = psx_read_word(a - 8);
    call(0xA0, 0x34, b);
    EXPECT_EQ(psx_read_word(a - 8), head);
    EXPECT_EQ(psx_read_word(a - 8 + 4), 48u);
    // An allocation larger than the heap fails without touching it.
    ASSERT_EQ(call(0xA0, 0x33, 0x2000), 1);
    EXPECT_EQ(v0(), 0u);
    // calloc whose product overflows 32 bits.
    ASSERT_EQ(call(0xA0, 0x37, 0x10000, 0x10000), 1);
    EXPECT_EQ(v0(), 0u);
}

TEST_F(NativeKernel, ConsoleStringPaddingAndDescriptorWrites) {
    for (uint32_t i = 0; i < 600; ++i) psx_write_byte(0x80100000u + i, static_cast<uint8_t>('a' + i % 26));
    psx_write_byte(0x80100600u, 0);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(call(0xA0, 0x03, 1, 0x80100000u, 600), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(v0(), 600u);
    EXPECT_EQ(out.size(), 600u);
    EXPECT_EQ(out.substr(0, 3), "abc");
    // A string running to the end of RAM without its zero byte fails the call.
    const uint32_t last = 0x80000000u + g_psx_ram_size - 4;
    psx_write_word(last, 0x41414141u);
    cpu.gpr[29] = 0x801FFF00u;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call(0xB0, 0x3F, last), 0);
    ::testing::internal::GetCapturedStdout();
}

// A zero-terminated string in guest RAM.
void put_string(uint32_t addr, const std::string& text) {
    for (size_t i = 0; i <= text.size(); ++i)
        psx_write_byte(addr + static_cast<uint32_t>(i), i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

TEST_F(NativeKernel, PrintfRefusesBadConversions) {
    struct Case {
        const char* fmt;
        bool ok;
    };
    const Case cases[] = {{"%d\n", true}, {"%q\n", false}, {"%", false}, {"%-+ #0-+d", true}, {"%-+ #0-+ d", false},
                          {"%99999999d", false}, {"%99999999999d", false}, {"%n", false}, {"%ld%lx", true}};
    for (const Case& c : cases) {
        const uint32_t fmt = 0x80100000u;
        put_string(fmt, c.fmt);
        cpu.gpr[29] = 0x801FFF00u;
        ::testing::internal::CaptureStdout();
        const int r = call(0xA0, 0x3F, fmt, 5, 6);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r != 0, c.ok) << c.fmt;
    }
}

// What printf prints for formats the console takes as well: flags after the width too.
TEST_F(NativeKernel, PrintfTakesFlagsAfterTheWidthAsTheConsoleDoes) {
    const struct {
        const char* fmt;
        const char* out;
    } cases[] = {
        {"[%2-d]", "[5 ]"}, {"[%4-x]", "[5   ]"}, {"[%3+d]", "[ +5]"}, {"[%-2d]", "[5 ]"}, {"[%2d]", "[ 5]"},
    };
    for (const auto& c : cases) {
        const uint32_t fmt = 0x80100000u;
        put_string(fmt, c.fmt);
        cpu.gpr[29] = 0x801FFF00u;
        ::testing::internal::CaptureStdout();
        const int r = call(0xA0, 0x3F, fmt, 5);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out) << c.fmt;
        EXPECT_EQ(r, 1) << c.fmt;
        EXPECT_EQ(v0(), std::strlen(c.out)) << c.fmt;
    }
}

// One printf call prints at most 1 MiB: a format whose padding would pass it fails before any
// padding is built (100,000 conversions of width 8,388,608 once took 2 GB of host memory).
TEST_F(NativeKernel, PrintfOutputOfOneCallIsBounded) {
    const struct {
        std::string fmt;
        bool ok;
        size_t printed;
    } cases[] = {
        {"%1048576d", true, 1048576},
        {"%1048577d", false, 0},
        {"x%1048576d", false, 0},
        {"%.1048577d", false, 0},
        {"%600000d%600000d", false, 0},
        {"%8388608d%8388608d%8388608d", false, 0},
        {"%1048576s", true, 1048576},
    };
    for (const auto& c : cases) {
        const uint32_t fmt = 0x80100000u;
        put_string(fmt, c.fmt);
        psx_write_byte(0x80100100u, 0);
        cpu.gpr[29] = 0x801FFF00u;
        ::testing::internal::CaptureStdout();
        const int r = call(0xA0, 0x3F, fmt, c.fmt.back() == 's' ? 0x80100100u : 5u, 5, 5);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r != 0, c.ok) << c.fmt;
        EXPECT_EQ(out.size(), c.printed) << c.fmt;
    }
}

// Counts that run past the end of the memory they start in: copies and fills are refused (the
// unavailable stop, as for a bad pointer) instead of walking 4 GiB of mirrors inside one call;
// searches and compares stop at that end. The charge grows with the bytes moved.
TEST_F(NativeKernel, LibraryCountsPastTheEndOfMemory) {
    const uint32_t ram_end = 0x80200000u;  // 2 MiB
    const struct {
        const char* name;
        uint32_t fn, a0, a1, a2;
        bool ok;
    } cases[] = {
        {"memset huge", 0x2B, 0x80100000u, 0, 0xFFFFFFFFu, false},
        {"memset to the end of RAM", 0x2B, 0x80100000u, 0, ram_end - 0x80100000u, true},
        {"memset one past the end", 0x2B, 0x80100000u, 0, ram_end - 0x80100000u + 1, false},
        {"memset scratchpad", 0x2B, 0x1F800000u, 0, 0x400, true},
        {"memset past the scratchpad", 0x2B, 0x1F800000u, 0, 0x401, false},
        {"memcpy huge", 0x2A, 0x80100000u, 0x80110000u, 0xFFFFFFFFu, false},
        {"memcpy from ROM", 0x2A, 0x80100000u, 0xBFC00000u, 0x100, true},
        {"memmove huge", 0x2C, 0x80100000u, 0x80110000u, 0x80000000u, false},
        {"strncpy huge", 0x1A, 0x80100000u, 0x80110000u, 0xFFFFFFFFu, false},
        {"strncpy to the end", 0x1A, 0x80100000u, 0x80110000u, 0x100, true},
        {"bcopy huge", 0x27, 0x80110000u, 0x80100000u, 0x7FFFFFFFu, false},
        {"bzero huge", 0x28, 0x80100000u, 0x7FFFFFFFu, 0, false},
        {"memchr huge finds nothing", 0x2E, 0x80100000u, 0x5A, 0xFFFFFFFFu, true},
        {"memcmp of one area with itself", 0x2D, 0x80100000u, 0x80100000u, 0xFFFFFFFFu, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int r = call(0xA0, c.fn, c.a0, c.a1, c.a2);
        EXPECT_EQ(r != 0, c.ok);
    }
    call(0xA0, 0x2B, 0x80100000u, 0x5A, 16);
    call(0xA0, 0x2E, 0x80100000u, 0x5A, 0xFFFFFFFFu);
    EXPECT_EQ(v0(), 0x80100000u);

    const auto charge = [&](uint32_t n) {
        psx_cyc_batch_flush();
        const uint64_t t0 = psx_get_cycle_count();
        EXPECT_EQ(call(0xA0, 0x2B, 0x80100000u, 0, n), 1);
        psx_cyc_batch_flush();
        return psx_get_cycle_count() - t0;
    };
    const uint64_t small = charge(16), big = charge(0x40000);
    EXPECT_GE(big - small, 0x40000u / 4 - 16);
}

TEST_F(NativeKernel, InterruptChainsAndAcknowledgeSwitches) {
    ASSERT_EQ(call(0xC0, 0x00, 1), 1);
    EXPECT_EQ(r(0xE008), 0xB530u) << "vblank node pushed last";
    EXPECT_EQ(r(0xB530), 0xB520u);
    EXPECT_EQ(r(0xB500), 0u);
    ASSERT_EQ(call(0xC0, 0x03, 1, 0xB520), 1);
    EXPECT_EQ(v0(), 0xB520u);
    EXPECT_EQ(r(0xB530), 0xB510u);
    ASSERT_EQ(call(0xC0, 0x03, 1, 0xB520), 1);
    EXPECT_EQ(v0(), 0u) << "a node not in the chain changes nothing";
    EXPECT_EQ(call(0xC0, 0x02, 4, 0xB520), 0) << "priority above 3";
    EXPECT_EQ(call(0xC0, 0x02, 2, 0xB522), 0) << "misaligned node";
    // A chain that loops back on itself is refused rather than walked forever.
    w(0xB510, 0xB530);
    EXPECT_EQ(call(0xC0, 0x03, 1, 0xB560), 0);
    EXPECT_EQ(call(0xC0, 0x0D, 11, 1), 0);
    ASSERT_EQ(call(0xC0, 0x0D, 10, 1), 1);
    EXPECT_EQ(r(0xB01C + 40), 1u);
    w(0xB010, 1);
    ASSERT_EQ(call(0xC0, 0x0A, 2, 0), 1);
    EXPECT_EQ(v0(), 1u);
    EXPECT_EQ(r(0xB010), 0u);
}

TEST_F(NativeKernel, ThreadTable) {
    w(0x110, 0xE100);
    w(0x114, 2 * 192);
    w(0xE100, 0x4000);
    w(0xE100 + 192, 0x1000);
    ASSERT_EQ(call(0xB0, 0x0E, 0x80012345u, 0x801F0000u, 0x80030000u), 1);
    EXPECT_EQ(v0(), 0xFF000001u);
    EXPECT_EQ(r(0xE100 + 192 + 0x88), 0x80012345u);
    EXPECT_EQ(r(0xE100 + 192 + 8 + 29 * 4), 0x801F0000u);
    ASSERT_EQ(call(0xB0, 0x0E, 1, 2, 3), 1);
    EXPECT_EQ(v0(), 0xFFFFFFFFu) << "full table";
    ASSERT_EQ(call(0xB0, 0x0F, 0xFF000001u), 1);
    ASSERT_EQ(call(0xB0, 0x10, 0xFF000001u), 1);
    EXPECT_EQ(v0(), 0u) << "a free block is not switched to";
    EXPECT_EQ(call(0xB0, 0x0F, 0xFF000005u), 0) << "index beyond the table";
}

TEST_F(NativeKernel, GpuImageLoadProgramsTheDmaBlock) {
    cpu.gpr[29] = 0x801FFF00u;
    psx_write_word(0x801FFF10u, 0x80100000u);
    psx_write_word(0x1F8010F0u, 0);
    ASSERT_EQ(call(0xA0, 0x47, 0, 0, 16, 16), 1) << "the GPU image load did not start its DMA";
    // 8 blocks of 16 words went: BCR keeps the block size with the count spent, as on the
    // console, and MADR has moved past the 512 bytes.
    EXPECT_EQ(psx_read_word(0x1F8010A4u), 0x00000010u);
    EXPECT_EQ(psx_read_word(0x1F8010A0u), 0x00100200u);
    EXPECT_NE(psx_read_word(0x1F8010F0u) & 0x800u, 0u);
}

TEST_F(NativeKernel, LoadExecRefusesBadNames) {
    // Each is refused before the disc is consulted; none may change the CPU state.
    const char* names[] = {"cdrom0:\\X.EXE;1", "cdrom:\\X.EXE;2", "cdrom:\\..\\X.EXE", "cdrom:\\A\\.\\X",
                           "cdrom:", "cdrom:\\\\", "disk:\\ABCDEFG", "cdrom:\\X.EXE;1x"};
    for (const char* n : names) {
        size_t i = 0;
        for (; n[i]; ++i) psx_write_byte(0x80100000u + static_cast<uint32_t>(i), static_cast<uint8_t>(n[i]));
        psx_write_byte(0x80100000u + static_cast<uint32_t>(i), 0);
        cpu.pc = 0x1234;
        EXPECT_EQ(call(0xA0, 0x51, 0x80100000u, 0, 0), 0) << n;
        EXPECT_EQ(cpu.pc, 0x1234u) << n;
    }
}

TEST_F(NativeKernel, LoadExecEntersAnExecutableFromTheDisc) {
    cvx_test::TempDir dir;
    const std::string exe = CVX_GUEST_DIR "/nk_lib.exe";
    ASSERT_GT(disc_test::make_disc(dir.path(), "--file-from 'GAME/NEXT.EXE=" + exe + "'"), 0u);
    psx_mod_set_disc_image((dir / "disc.iso").c_str());
    const auto bytes = cvx_test::read_file(exe);
    struct Case {
        const char* name;
        uint32_t base, offset, sp;
    };
    for (const Case& c : {Case{"cdrom:\\GAME\\NEXT.EXE;1", 0x801F0000u, 0xFF00u, 0x801FFF00u},
                          Case{"CdRom:/GAME/NEXT.EXE", 0, 0, 0x12345678u}}) {
        size_t i = 0;
        for (; c.name[i]; ++i) psx_write_byte(0x80100000u + static_cast<uint32_t>(i), static_cast<uint8_t>(c.name[i]));
        psx_write_byte(0x80100000u + static_cast<uint32_t>(i), 0);
        for (uint32_t a = 0x80010000u; a < 0x80012000u; a += 4) psx_write_word(a, 0);
        cpu.gpr[29] = cpu.gpr[30] = 0x12345678u;
        ASSERT_EQ(call(0xA0, 0x51, 0x80100000u, c.base, c.offset), PSX_NATIVE_SVC_PC_CHANGED) << c.name;
        EXPECT_EQ(cpu.pc, 0x80010000u);
        EXPECT_EQ(cpu.gpr[29], c.sp) << "stack base 0 keeps the caller's sp";
        EXPECT_EQ(cpu.gpr[30], c.sp);
        EXPECT_EQ(cpu.gpr[31], 0x8000A104u);
        EXPECT_EQ(cpu.gpr[4], 1u);
        for (uint32_t off = 0; off < 64; off += 4) {
            const uint32_t want = bytes[2048 + off] | (bytes[2049 + off] << 8) | (bytes[2050 + off] << 16) |
                                  (static_cast<uint32_t>(bytes[2051 + off]) << 24);
            ASSERT_EQ(psx_read_word(0x80010000u + off), want) << off;
        }
    }
    // A file that is not on the disc, and a name that walks out of the root, are refused.
    const char* missing = "cdrom:\\GAME\\NONE.EXE;1";
    size_t i = 0;
    for (; missing[i]; ++i) psx_write_byte(0x80100000u + static_cast<uint32_t>(i), static_cast<uint8_t>(missing[i]));
    psx_write_byte(0x80100000u + static_cast<uint32_t>(i), 0);
    EXPECT_EQ(call(0xA0, 0x51, 0x80100000u, 0, 0), 0);
    psx_mod_set_disc_image(nullptr);
}

}  // namespace
