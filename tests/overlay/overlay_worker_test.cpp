// The start-up overlay worker's pieces: where the capture store goes (environment, env files
// in the project and up the executable's folders, the fallback), the toolchain folder's
// argument list, and a whole run that starts the loader and configures autocompile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/bios_dispatch.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_worker.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using namespace cvx::overlay;

namespace {

void write(const fs::path& p, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    ::chmod(p.c_str(), mode);
}

class OverlayWorker : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("PSX_OVERLAY_CAPTURES");
        ::unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
        exe = dir.path() / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "h" / "exe";
        project = dir.path() / "project";
        fs::create_directories(exe);
        fs::create_directories(project);
    }
    cvx_test::TempDir dir;
    fs::path exe, project;
};

TEST_F(OverlayWorker, CaptureStoreFromEnvironmentAndEnvFiles) {
    EXPECT_EQ(choose_capture_store(project, exe, "SLUS1"), exe / "overlay_captures.json") << "nothing set: default";

    // The fourth ancestor's file is found (exe and 7 ancestors are searched), the eighth's not.
    write(dir.path() / "a" / ".corvantix.env", "PSX_OVERLAY_CAPTURES=far.json\n");
    EXPECT_EQ(choose_capture_store(project, exe, "SLUS1"), exe / "overlay_captures.json");
    write(exe.parent_path().parent_path().parent_path().parent_path() / ".corvantix.env",
          "# comment\nPSX_OVERLAY_CAPTURES = \"near.json\"\n");
    EXPECT_EQ(choose_capture_store(project, exe, "SLUS1"), exe.parent_path().parent_path().parent_path().parent_path() / "near.json");

    // The project's .env comes first; single quotes are stripped; its folder is the base.
    write(project / ".env", "OTHER=1\nPSX_OVERLAY_CAPTURE_ROOT='caps'\n");
    EXPECT_EQ(choose_capture_store(project, exe, "SLUS1"), project / "caps" / "SLUS1" / "overlay_captures.json");
    // A group-writable env file is not trusted.
    ::chmod((project / ".env").c_str(), 0664);
    EXPECT_EQ(choose_capture_store(project, exe, "SLUS1"), exe.parent_path().parent_path().parent_path().parent_path() / "near.json");

    // The environment wins over every file; relative to the project root.
    ::setenv("PSX_OVERLAY_CAPTURES", "env/store.json", 1);
    EXPECT_EQ(choose_capture_store(project, exe, "SLUS1"), project / "env" / "store.json");
    // A folder that cannot be made (a file is in the way) falls back to the default.
    write(project / "blocked", "x");
    ::setenv("PSX_OVERLAY_CAPTURES", "blocked/store.json", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(choose_capture_store(project, exe, "SLUS1"), exe / "overlay_captures.json");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot create overlay capture store"), std::string::npos);
    ::unsetenv("PSX_OVERLAY_CAPTURES");
}

TEST_F(OverlayWorker, ToolchainCommandIsAnArgumentListInItsOrder) {
    ToolchainPaths p;
    p.python = "/t/python/python";
    p.folder = "/t";
    p.capture_store = "/s/overlay captures.json";
    p.reriduiler = "/t/corvantix-game";
    p.include = "/t/include";
    p.cache_root = "/x/cache";
    p.compiler = "/c/gcc";
    p.tcc = "/t/tcc/tcc";
    const int32_t saved = g_psx_cps_mode;
    g_psx_cps_mode = 1;
    const std::vector<std::string> gcc = build_toolchain_autocompile_command(p, "gcc");
    EXPECT_EQ(gcc, (std::vector<std::string>{"/t/python/python", "/t/compile_overlays.py", "--captures",
                                             "/s/overlay captures.json", "--game-toml", "game.toml", "--reriduiler",
                                             "/t/corvantix-game", "--runtime-include", "/t/include", "--project-root", "/t",
                                             "--out-dir", "/x/cache", "--cps", "--compiler", "gcc", "--gcc", "/c/gcc"}));
    g_psx_cps_mode = 0;
    p.game_config_arg = "my game.toml";
    const std::vector<std::string> tcc = build_toolchain_autocompile_command(p, "tcc");
    EXPECT_EQ(std::vector<std::string>(tcc.begin() + 4, tcc.end()),
              (std::vector<std::string>{"--game-toml", "my game.toml", "--reriduiler", "/t/corvantix-game", "--runtime-include",
                                        "/t/include", "--project-root", "/t", "--out-dir", "/x/cache", "--compiler", "tcc",
                                        "--tcc", "/t/tcc/tcc"}));
    g_psx_cps_mode = saved;
}

TEST_F(OverlayWorker, RunStartsTheLoaderAndConfiguresAutocompile) {
    autocompile_reset_for_tests();
    overlay_loader_reset_for_tests();
    OverlayWorkerInputs in;
    in.exe_dir = exe;
    in.project_root = project;
    in.serial = "SLUS00000";
    in.native_block = {0x80100000u, 0x80100010u, 0x80100020u};
    in.gcc_command = "sh -c true";
    testing::internal::CaptureStdout();
    overlay_worker_run(in);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_overlay_loader_active, 1);
    EXPECT_EQ(overlay_loader_native_block_list(nullptr, 0), 3);
    EXPECT_NE(out.find("seeded with 3 entries"), std::string::npos) << out;
    EXPECT_NE(out.find("overlay autocompile enabled (gcc)"), std::string::npos) << out;
    EXPECT_EQ(autocompile_configured(), 1);
    EXPECT_NE(code_provider_active(), nullptr);

    // A relative compiler selection that does not exist fails the worker.
    autocompile_reset_for_tests();
    overlay_loader_reset_for_tests();
    write(exe / "overlay_toolchain" / "compiler.txt", "bin/gcc \r\n");
    testing::internal::CaptureStdout();
    try {
        overlay_worker_run(in);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "bundled overlay compiler is missing: " + (exe / "overlay_toolchain" / "bin/gcc").string());
    }
    testing::internal::GetCapturedStdout();
    autocompile_reset_for_tests();
    overlay_loader_reset_for_tests();
}

}  // namespace
