// Kernel calls that programs built with the console's SDKs make (qsort and bsearch calling back
// into the program, strncat, the string searches and conversions, the A0 table's console
// output, entries the console answers with a bare return), from a guest run in the real
// program: the console's answers, and the guest runs to its end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/guest_disc_run.h"
#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

TEST(KernelCallsProgram, SdkLibraryCallsAnswerAsTheConsoleKernel) {
    const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("nk_lib_more");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* line : {"qsort -250 -7 0 2 3 5 17 19 42 64 88 1000 calls yes\n", "bsearch 9 -1\n",
                             "cat native-kernel\n", "search 3 7 3 3 3 5\n", "absent 1 1\n", "tok one two three 1\n",
                             "conv 123 -31 493 Q q 7 15 9999999\n", "end !\n", "p\nputs line\n", "plain 0 0\n",
                             "rcnt 1 58 1000 low 1 40 0 0\n"})
        EXPECT_TRUE(cvx_test::contains(r.output, line)) << line << "\n" << r.output;
    EXPECT_FALSE(cvx_test::contains(r.output, "FATAL")) << r.output;
}

// The set-up calls and the rest of the library: each line is the console kernel's answers (see
// tests/guest/nk_kernel_setup.c for the calls behind each).
TEST(KernelCallsProgram, SetupAndInputCallsReturnAsOnTheConsole) {
    const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("nk_kernel_setup");
    EXPECT_EQ(r.status, 0) << r.output;
    struct Line {
        const char* what;
        const char* text;
    };
    for (const Line& l : {
             Line{"atob: value, the character after the digits, its offset", "atob -42 x 5\n"},
             Line{"lsearch: the first equal element after 2 calls; none after all 6 more", "lsearch 1 2 -1 8\n"},
             Line{"getc/getchar in both tables: no input; gets: an empty line", "input -1 -1 -1 -1 1 0 1\n"},
             Line{"SetConf: 8 events, 2 threads, the stack; CD events first; one thread free",
                  "setconf 224 384 801fff00 5 f1000005 ff000001 ffffffff\n"},
             Line{"the opened event takes the free slot", "after 6\n"},
             Line{"SetConf that does not fit changes nothing", "unfit 224 384\n"},
             Line{"SetMemSize 8, a bad size refused, back to 2; GetSystemInfo as A0:9D",
                  "memsize 0 8192 -1 8 0 2048 1\n"},
             Line{"exception vector and call vector put back", "vectors 3c1a8001 0 0\n"},
             Line{"devices, card find mode, bare-return C0 entries", "devices 1 0 0\n"},
         })
        EXPECT_TRUE(cvx_test::contains(r.output, l.text)) << l.what << "\n" << r.output;
    EXPECT_FALSE(cvx_test::contains(r.output, "FATAL")) << r.output;
}

// A child executable for nk_exec: its text at 0x80100000 stores a0, a1, gp and sp at 0x80003000
// and returns 77; gp 0x80108000, 16 bytes of bss at 0x80100800, a stack of 0x100 at 0x80180000.
std::string write_child_exe(const std::filesystem::path& path) {
    const uint32_t code[] = {0x3C088000u, 0xAD043000u, 0xAD053004u, 0xAD1C3008u,
                             0xAD1D300Cu, 0x03E00008u, 0x2402004Du, 0};
    std::vector<uint8_t> f(2048 + 2048, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(f.data(), "PS-X EXE", 8);
    put(0x10, 0x80100000u);
    put(0x14, 0x80108000u);
    put(0x18, 0x80100000u);
    put(0x1C, 2048);
    put(0x28, 0x80100800u);
    put(0x2C, 16);
    put(0x30, 0x80180000u);
    put(0x34, 0x100);
    for (size_t i = 0; i < sizeof code / 4; ++i) put(2048 + 4 * i, code[i]);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return path.string();
}

TEST(KernelCallsProgram, LoadExecAndExitRunAsOnTheConsole) {
    cvx_test::TempDir dir;
    const std::string child = write_child_exe(dir / "child.exe");
    const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("nk_exec", "", "", "--file-from CHILD.EXE=" + child);
    EXPECT_EQ(r.status, 0) << r.output;
    struct Line {
        const char* what;
        const char* text;
    };
    for (const Line& l : {
             Line{"LoadTest: 0 for a missing file; the entry, text and stack address; no text loaded",
                  "loadtest 0 80100000 80100000 80180000 0\n"},
             Line{"Load, then Exec: the child ran with 11, 22, its gp and stack top; the caller's sp and gp back",
                  "exec 1 3c088000 1 11 16 80108000 80180100 1\n"},
             Line{"Exec cleared the child's bss", "bss 0 0\n"},
             Line{"the program ran to exit", "before exit\n"},
         })
        EXPECT_TRUE(cvx_test::contains(r.output, l.text)) << l.what << "\n" << r.output;
    EXPECT_FALSE(cvx_test::contains(r.output, "after exit")) << r.output;
    EXPECT_FALSE(cvx_test::contains(r.output, "FATAL")) << r.output;
}

// Save management on the card in port 1 of the real program: rename, delete and undelete, with
// the card file left whole.
TEST(KernelCallsProgram, SavesAreRenamedDeletedAndUndeleted) {
    cvx_test::TempDir dir;
    const cvx_test::GuestDiscRun r =
        cvx_test::run_guest_disc("nk_card_manage", "", "--memcard-dir " + (dir / "cards").string());
    EXPECT_EQ(r.status, 0) << r.output;
    struct Line {
        const char* what;
        const char* text;
    };
    for (const Line& l : {
             Line{"two saves", "made: FIRST/2 SECOND/1\n"},
             Line{"renamed; not onto a name in use", "rename 1 taken 0\n"},
             Line{"deleted once; a second delete finds nothing", "delete 1 again 0\n"},
             Line{"the listing leaves it out", "deleted: SECOND/1\n"},
             Line{"an open does not find it", "open deleted -1\n"},
             Line{"undeleted with its blocks", "undelete 1\nundeleted: RENAMED/2 SECOND/1\n"},
             Line{"no undelete beside a save of the same name", "undelete in use 0\n"},
         })
        EXPECT_TRUE(cvx_test::contains(r.output, l.text)) << l.what << "\n" << r.output;
    EXPECT_FALSE(cvx_test::contains(r.output, "FATAL")) << r.output;
    std::string report;
    int cards = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "cards"))
        if (e.path().extension() == ".mcd" && ++cards)
            EXPECT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/sio/check_memcard.py " + e.path().string(),
                                            &report),
                      0)
                << report;
    EXPECT_GT(cards, 0);
}

}  // namespace
