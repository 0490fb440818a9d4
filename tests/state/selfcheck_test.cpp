// The rollback self-check: its generator and part comparison, and whole windows through the
// built program on the demo disc (a deterministic machine passes, an injected fault shows as one
// cold mismatch, a failed reload leaves the machine as an uninterrupted run would have it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "state/selfcheck_internal.h"
#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// A copy of the program as built, in a folder of its own: what a run writes beside the program
// never lands in the build's folder.
std::string exe() { return cvx_test::program_as_built(); }
const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

int run(const std::string& env, const fs::path& dir, const std::string& args, std::string* err) {
    return cvx_test::run_command(env + " timeout 300 " + exe() + " --no-launcher --headless --memcard-dir " +
                                     (dir / "cards").string() + " --disc " + kDemo.string() + " " + args +
                                     " 2>&1 >/dev/null",
                                 err);
}

TEST(Selfcheck, MashGeneratorAndPartComparison) {
    uint32_t state = 0xC0FFEE;
    EXPECT_EQ(psx_selfcheck_xorshift(&state), 0xf89b3e70u);
    EXPECT_EQ(psx_selfcheck_xorshift(&state), 0x75fb4a9au);
    EXPECT_EQ(psx_selfcheck_xorshift(&state), 0x89a89d0eu);
    uint32_t zero = 0;
    EXPECT_EQ(psx_selfcheck_xorshift(&zero), 0xA5A5A5A5u);

    // Words 0..15 are pads, 16..22 the core parts (21 mod, 22 core digest: not compared), 23..27
    // av, aux, cd, spad, dma, 28..32 the SIO parts (the fifth not compared).
    const struct {
        std::initializer_list<int> words;
        int count;
        const char* parts;
    } cases[] = {
        {{}, 0, ""},
        {{3, 21, 22, 32}, 0, ""},
        {{19}, 1, "ram"},
        {{16, 17, 18, 19, 20, 23, 24, 25, 26, 27, 28, 29, 30, 31}, 14,
         "cpu,clk,tim,ram,dirty,av,aux,cd,spad,dma,sioR,sioP,sioM,sioT"},
    };
    for (const auto& c : cases) {
        uint32_t a[33] = {}, b[33] = {};
        for (int w : c.words) b[w] = 1;
        char parts[128] = "stale";
        EXPECT_EQ(psx_selfcheck_parts_diff(a, b, parts, sizeof parts), c.count);
        EXPECT_STREQ(parts, c.parts);
    }
}

TEST(Selfcheck, AmbientLineCarriesEveryFieldInOrder) {
    // Distinct values in every field, with the widths that overflow a narrower format: 64-bit
    // counters above 2^32, PCs printed as eight hex digits with their leading zeros.
    SelfcheckAmbient a{};
    a.dirty_resume = 0x00012340;
    a.irq_resume = 0x80045678;
    a.irq_chk_pc = 0xBFC00180;
    a.irq_chk_cyc = 0x100000001ull;
    a.tot_chk = 5000000000ull;
    a.fast_m = 4294967295u;
    a.code_gen = 7;
    a.stores = 0x200000003ull;
    a.irqctx = 11;
    a.ls_sup = 1;
    a.ls_mode = -1;
    a.idle_skip = 0;
    a.ovl = 3;
    a.txt_div = 2;
    a.kb_clean = 40;
    a.kb_mism = 9;
    char line[512];
    const int n = psx_selfcheck_format_ambient(line, sizeof line, 4, 2, "present", a);
    EXPECT_STREQ(line,
                 "corvantix: selfcheck win#4 load ambient pre pass=2 via=present dirty_resume=00012340 irq_resume=80045678 "
                 "irq_chk_pc=bfc00180 irq_chk_cyc=4294967297 tot_chk=5000000000 fast_m=4294967295 code_gen=7 "
                 "stores=8589934595 irqctx=11 ls_sup=1 ls_mode=-1 idle_skip=0 ovl=3 txt_div=2 kb_clean=40 kb_mism=9\n");
    EXPECT_EQ(n, static_cast<int>(std::string(line).size()));
}

TEST(Selfcheck, DeterministicWindowPassesAndAnInjectedFaultIsOneColdMismatch) {
    cvx_test::TempDir dir;
    std::string err;
    ASSERT_EQ(run("PSX_RB_SELFCHECK=1", dir.path(), "--capture-to 1100", &err), 0) << err;
    EXPECT_NE(err.find("corvantix: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32; "
                       "restore-drift 0/32 (pass=1 fail=0)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("corvantix: selfcheck win#1 snap boundary=900 "), std::string::npos) << err;
    // The reload's ambient line names every field, for the warm-up and the counted passes.
    for (const char* head : {"load ambient pre pass=0 via=", "load ambient pre pass=1 via=", "load ambient pre pass=3 via="}) {
        const size_t at = err.find(std::string("corvantix: selfcheck win#1 ") + head);
        ASSERT_NE(at, std::string::npos) << head << "\n" << err;
        const std::string line = err.substr(at, err.find('\n', at) - at);
        size_t from = 0;
        for (const char* field : {" dirty_resume=", " irq_resume=", " irq_chk_pc=", " irq_chk_cyc=", " tot_chk=",
                                  " fast_m=", " code_gen=", " stores=", " irqctx=", " ls_sup=", " ls_mode=",
                                  " idle_skip=0 ", " ovl=", " txt_div=", " kb_clean=", " kb_mism="}) {
            const size_t f = line.find(field, from);
            ASSERT_NE(f, std::string::npos) << field << " in " << line;
            from = f + 1;
        }
    }
    // Every counted reload restores the same machine.
    for (const char* pass : {"replay#2", "replay#3"}) {
        const size_t at = err.find(std::string("corvantix: selfcheck win#1 ") + pass + " begin pc=0x");
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_NE(err.find("post_load MATCH parts=- ", at), std::string::npos) << err.substr(at, 200);
    }

    ASSERT_EQ(run("PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_FAULT=1", dir.path(), "--capture-to 1100", &err), 0) << err;
    EXPECT_NE(err.find("corvantix: selfcheck win#1 COLD idx=16 parts=ram "), std::string::npos) << err;
    EXPECT_NE(err.find("corvantix: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=1/32; "
                       "restore-drift 0/32 (pass=1 fail=0)\n"),
              std::string::npos)
        << err;

    // Mashed input is recorded and fed again: the window still passes and counts its edges.
    ASSERT_EQ(run("PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_MASH=1 PSX_RB_SELFCHECK_MASH_RATE=100", dir.path(),
                  "--capture-to 1100", &err),
              0)
        << err;
    EXPECT_NE(err.find("selfcheck enabled interval=600 span=32 fault=0 prime=1 mash=1 rate=100 seed=12648430\n"),
              std::string::npos)
        << err;
    const size_t pass = err.find("corvantix: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32; "
                                 "restore-drift 0/32 (pass=1 fail=0) mash_edges=");
    EXPECT_NE(pass, std::string::npos) << err;

    for (const char* off : {"PSX_RB_SELFCHECK=0", "PSX_RB_SELFCHECK=", "PSX_RB_SELFCHECK=0x"}) {
        ASSERT_EQ(run(off, dir.path(), "--capture-to 5", &err), 0) << err;
        EXPECT_EQ(err.find("selfcheck enabled"), std::string::npos) << off;
    }
}

TEST(Selfcheck, FailedReloadRestoresTheMachine) {
    cvx_test::TempDir dir;
    std::string err;
    const std::string window = " --capture-from 900 --capture-to 1000";
    ASSERT_EQ(run("CORVANTIX_TEST_SELFCHECK_FAIL_RELOAD=1 PSX_RB_SELFCHECK=1", dir.path(),
                  "--capture-out " + (dir / "checked").string() + window, &err),
              0)
        << err;
    EXPECT_NE(err.find("corvantix: selfcheck win#1 aborted (snap load failed)\n"), std::string::npos) << err;
    ASSERT_EQ(run("", dir.path(), "--capture-out " + (dir / "plain").string() + window, &err), 0) << err;
    EXPECT_EQ(cvx_test::run_command("diff -r " + (dir / "checked").string() + " " + (dir / "plain").string()), 0)
        << "the frames after a failed reload differ from an uninterrupted run";
}

}  // namespace
