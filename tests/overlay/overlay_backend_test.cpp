// The gcc tier's compiler: a portable toolchain folder's own file, or a shared compiler store
// verified against its SHA256SUMS.txt (made here by sha256sum, whose -c reads it back) and the
// 65-byte marker; and the compile tier chosen from preference, environment and availability.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <vector>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "overlay/autocompile.h"
#include "overlay/overlay_backend.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_worker.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using namespace cvx::overlay;

namespace {

// The file with its folders made first.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    cvx_test::write_text(p, text);
}

// Runs a shell command and returns what it printed, trailing newline included. A non-zero exit is
// recorded with EXPECT, as ASSERT cannot be used in a function that returns a value, so the caller
// still gets the text.
std::string sh(const std::string& cmd) {
    std::string out;
    EXPECT_EQ(cvx_test::run_command(cmd, &out), 0) << cmd << "\n" << out;
    return out;
}

class CompilerStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The held store lock outlives a single resolve call, so state left by one test would
        // reach the next; it is cleared on both sides.
        overlay_compiler_store_reset_for_tests();
        tc = dir.path() / "toolchain";
        fs::create_directories(tc);
    }
    void TearDown() override { overlay_compiler_store_reset_for_tests(); }

    // A store with bin/clang and lib/rt.a; `sums_edit` may rewrite the list before its digest
    // becomes the identity. Returns the configured compiler path.
    std::string make_store(const std::string& sums_edit = "") {
        // The store is built under a neutral name first, since its final name holds the digest of
        // a list that does not exist yet.
        staging = dir.path() / "staging";
        fs::remove_all(staging);
        fs::create_directories(staging / "bin");
        fs::create_directories(staging / "lib");
        put(staging / "bin" / "clang", "#!/bin/sh\necho clang\n");
        put(staging / "lib" / "rt.a", "archive");
        sh("cd '" + staging.string() + "' && sha256sum bin/clang lib/rt.a > SHA256SUMS.txt && sha256sum -c SHA256SUMS.txt");
        // An edit made here is covered by the digest taken next, so folder name and marker still
        // agree with the list. The resolver must then refuse the list for its form or content, not
        // for a digest that differs.
        if (!sums_edit.empty()) sh("cd '" + staging.string() + "' && " + sums_edit);
        identity = sh("sha256sum '" + (staging / "SHA256SUMS.txt").string() + "' | cut -c1-64");
        // cut leaves a newline after the 64 digits; dropping it lets the digest serve in a folder
        // name.
        identity.resize(64);
        store = dir.path() / ("overlay-clang-" + identity);
        // Equal content gives an equal digest and so the same folder name. A test that calls this
        // again must clear the earlier store, damaged or not, because a rename onto a non-empty
        // folder fails.
        fs::remove_all(store);
        fs::rename(staging, store);
        put(tc / "compiler-store.sha256", identity + "\n");
        return (store / "bin" / "clang").string();
    }
    // Gives the error text of a resolve that must fail. The fallback text matches no expected
    // message, so an unexpected success shows up in the comparison; exceptions other than
    // runtime_error go on to the test.
    std::string failure(const std::string& compiler) {
        try {
            resolve_overlay_compiler_path(tc, compiler);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no failure";
    }
    static std::string names(const fs::path& p) {
        return "shared overlay compiler unavailable or corrupt: " + p.string() +
               "; repair or reinstall the shared compiler store, or rebuild as portable";
    }
    cvx_test::TempDir dir;
    fs::path tc, staging, store;
    std::string identity;
};

TEST_F(CompilerStore, PortableToolchainNamesAnExistingFile) {
    EXPECT_EQ(resolve_overlay_compiler_path(tc, ""), fs::path());
    put(tc / "bin" / "gcc", "x");
    // Path equality compares the written elements, so the dot segments must have been folded away
    // in the answer.
    EXPECT_EQ(resolve_overlay_compiler_path(tc, "bin/../bin/gcc"), tc / "bin" / "gcc");
    fs::create_directories(tc / "bin" / "cc");
    EXPECT_EQ(resolve_overlay_compiler_path(tc, "bin/cc"), fs::path()) << "a folder is no compiler";
    // Without a marker, a compiler that cannot be found gives an empty path, not an exception.
    EXPECT_EQ(resolve_overlay_compiler_path(tc, "/nowhere/gcc"), fs::path());
}

TEST_F(CompilerStore, VerifiedStoreGivesTheConfiguredCompilerAndHoldsItsLock) {
    const std::string compiler = make_store();
    EXPECT_EQ(resolve_overlay_compiler_path(tc, compiler), fs::path(compiler));
    std::string lock;
    ASSERT_TRUE(overlay_compiler_store_locked(&lock));
    EXPECT_EQ(lock, store.string() + ".lock");
    // A cooperating writer cannot take the store while it is in use.
    const int fd = ::open(lock.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file description, so this second open conflicts even within one
    // process. LOCK_NB makes the refusal return at once; a blocking request would hang the test.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    // A second verification keeps the one lock.
    EXPECT_EQ(resolve_overlay_compiler_path(tc, compiler), fs::path(compiler));
}

TEST_F(CompilerStore, EveryBrokenPieceIsNamed) {
    struct Case {
        const char* what;
        std::string sums_edit;
        std::function<std::string(const std::string& compiler)> act;  // returns the compiler path to resolve
        // A function rather than a path, because store is known only once make_store has run for
        // the case.
        std::function<fs::path()> named;
    };
    const fs::path marker = tc / "compiler-store.sha256";
    const std::vector<Case> cases = {
        {"one flipped byte in the compiler", "",
         [&](const std::string& s) {
             // The length is unchanged, so only the digest can tell this file from the listed one.
             put(store / "bin" / "clang", "#!/bin/sh\necho clanG\n");
             return s;
         },
         [&] { return store / "bin" / "clang"; }},
        {"marker of 66 bytes", "",
         [&](const std::string& s) {
             put(marker, identity + "\r\n");
             return s;
         },
         [&] { return marker; }},
        {"store named with other digits", "",
         [&](const std::string&) {
             // A well-formed name whose digits are not the marker's. The message names the store
             // folder, not the compiler inside it.
             const fs::path other = dir.path() / ("overlay-clang-" + std::string(64, 'a')) / "bin" / "clang";
             return other.string();
         },
         [&] { return dir.path() / ("overlay-clang-" + std::string(64, 'a')); }},
        {"relative compiler", "", [&](const std::string&) { return std::string("bin/clang"); },
         [&] { return tc / "compiler.txt"; }},
        {"empty compiler", "", [&](const std::string&) { return std::string(); }, [&] { return tc / "compiler.txt"; }},
        {"list not ascending", "sort -r -k2 SHA256SUMS.txt > s && mv s SHA256SUMS.txt",
         [&](const std::string& s) { return s; }, [&] { return store / "SHA256SUMS.txt"; }},
        {"one blank between digest and path", "sed -i 's/  lib/ lib/' SHA256SUMS.txt",
         [&](const std::string& s) { return s; }, [&] { return store / "SHA256SUMS.txt"; }},
        {"a path with ..", "sed -i 's#  lib/rt.a#  lib/../lib/rt.a#' SHA256SUMS.txt",
         [&](const std::string& s) { return s; }, [&] { return store / "SHA256SUMS.txt"; }},
        {"compiler not listed", "sed -i '/bin\\/clang/d' SHA256SUMS.txt", [&](const std::string& s) { return s; },
         [&] { return store / "SHA256SUMS.txt"; }},
        {"list changed after the marker was made", "",
         [&](const std::string& s) {
             // The added line has the right shape and sorts after lib/rt.a, so the form of the
             // list stays valid; what no longer fits is its digest against the marker.
             std::ofstream(store / "SHA256SUMS.txt", std::ios::app) << std::string(64, 'c') << "  zz\n";
             return s;
         },
         [&] { return store / "SHA256SUMS.txt"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        overlay_compiler_store_reset_for_tests();
        // The store is complete before act damages it, and the next round rebuilds store and
        // marker, so the cases do not affect each other.
        const std::string compiler = c.act(make_store(c.sums_edit));
        EXPECT_EQ(failure(compiler), names(c.named()));
    }
}

TEST_F(CompilerStore, WorkerPassesStoreFailuresThrough) {
    autocompile_reset_for_tests();
    overlay_loader_reset_for_tests();
    make_store();
    const fs::path exe = dir.path() / "exe";
    fs::create_directories(exe / "overlay_toolchain");
    // Only the marker is copied, with no compiler.txt beside it. The marker alone selects the
    // shared store, so the missing compiler setting is an error that names compiler.txt in this
    // folder.
    fs::copy_file(tc / "compiler-store.sha256", exe / "overlay_toolchain" / "compiler-store.sha256");
    OverlayWorkerInputs in;
    in.exe_dir = exe;
    in.project_root = dir.path();
    in.serial = "SLUS00000";
    testing::internal::CaptureStdout();
    try {
        overlay_worker_run(in);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), names(exe / "overlay_toolchain" / "compiler.txt"));
    }
    testing::internal::GetCapturedStdout();
    autocompile_reset_for_tests();
    overlay_loader_reset_for_tests();
}

TEST(OverlayBackend, ChoiceFromPreferenceEnvironmentAndAvailability) {
    struct Case {
        const char* preference;
        const char* env;
        int gcc_available;
        int expected;
    };
    // The environment wins over the preference when it holds a known choice: tcc with auto in the
    // environment and gcc available gives gcc. Unknown or empty environment values are passed
    // over, so tcc with clang stays tcc. An unknown or missing preference acts as auto, which
    // takes gcc if available and tcc if not; an explicit gcc stays gcc even when unavailable.
    const Case cases[] = {
        {"gcc", nullptr, 0, OVERLAY_BACKEND_GCC},         {"tcc", nullptr, 1, OVERLAY_BACKEND_TCC},
        {"auto-no-gcc", nullptr, 1, OVERLAY_BACKEND_TCC}, {nullptr, nullptr, 1, OVERLAY_BACKEND_GCC},
        {"", nullptr, 0, OVERLAY_BACKEND_TCC},            {"auto", "tcc", 1, OVERLAY_BACKEND_TCC},
        {"tcc", "auto", 1, OVERLAY_BACKEND_GCC},          {"tcc", "clang", 1, OVERLAY_BACKEND_TCC},
        {"weird", nullptr, 1, OVERLAY_BACKEND_GCC},       {"gcc", "", 0, OVERLAY_BACKEND_GCC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preference ? c.preference : "(none)") + " / " + (c.env ? c.env : "(unset)"));
        // The variable lasts from one case to the next, so each case either sets or removes it.
        if (c.env) ::setenv("PSX_OVERLAY_BACKEND", c.env, 1);
        else ::unsetenv("PSX_OVERLAY_BACKEND");
        EXPECT_EQ(overlay_backend_resolve(c.preference, c.gcc_available), c.expected);
        EXPECT_EQ(overlay_backend_active(), c.expected);
    }
    ::unsetenv("PSX_OVERLAY_BACKEND");
    EXPECT_STREQ(overlay_backend_name(0), "auto");
    EXPECT_STREQ(overlay_backend_name(2), "auto");
    EXPECT_STREQ(overlay_backend_name(1), "gcc");
    EXPECT_STREQ(overlay_backend_name(3), "tcc");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
}

}  // namespace
