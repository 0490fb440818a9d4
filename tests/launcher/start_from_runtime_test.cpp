// The start-from road against the runtime's own files: a headless run of the demo disc saves a
// slot through the save-state code, the scan lists it as made by this build, and a session
// started with the hand-over's PSX_LOAD_SLOT stages that slot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "support/program_run.h"
#include "launcher/start_from_scan.h"
#include "launcher_fixture.h"
#include "platform/env.h"
#include "state/boot_state.h"

namespace {

namespace fs = std::filesystem;
using namespace launcher_test;

TEST(StartFromRuntime, SlotSavedByTheRuntimeIsListedAndStaged) {
  const char* exe = std::getenv("CORVANTIX_EXE");
  if (!exe || !*exe) GTEST_SKIP() << "needs the built program (CORVANTIX_EXE)";
  const fs::path disc = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";
  ASSERT_TRUE(fs::exists(disc));
  cvx_test::TempDir dir;
  const fs::path saves = dir / "saves";
  // A copy of the program alone, as a player unpacks it: no game.toml beside it (the build
  // folder holds the demo's).
  const std::string copy = cvx_test::install_program(dir / "bin").string();
  auto run = [&](const std::string& env, int frames) {
    return sh(env + " " + copy + " --no-launcher --headless --memcard-dir " + saves.string() + " --disc " +
              disc.string() + " --exit-at-frame " + std::to_string(frames) + " 2>&1");
  };
  run("CORVANTIX_TEST_SAVE_AT=30:3", 35);
  // The demo boots without a game configuration: its names carry the disc token.
  const fs::path slot = cvx_test::slot_file_in(saves / "openbios", 3);
  ASSERT_FALSE(slot.empty());
  EXPECT_EQ(slot.filename().string().rfind("state_80010000_id", 0), 0u) << slot;

  // The header beside the "executable" (the base folder) names this build's hash.
  const fs::path inc = dir / "overlay_toolchain" / "include";
  fs::create_directories(inc);
  char line[96];
  std::snprintf(line, sizeof line, "#define PSX_OVERLAY_CODEGEN_HASH 0x%08Xu\n", BOOT_STATE_CODEGEN_HASH);
  write_text(inc / "overlay_codegen_hash.h", line);

  TessilLauncherCGameInfo gi = psx_info();
  host_keeps_paths(&gi);
  TessilLauncherCSettings s{};
  auto m = new_model();
  launcher_model_init(m.get(), &s, &gi, nullptr);
  psx_start_from_load(m.get(), dir.path().c_str(), nullptr);
  ASSERT_EQ(launcher_model_start_count(m.get()), 1);
  const LauncherStartEntry* e = launcher_model_start_entry(m.get(), 0);
  EXPECT_EQ(e->kind, 1);
  EXPECT_EQ(e->slot, 3);
  EXPECT_EQ(e->disc, 0);
  EXPECT_EQ(e->build, 1);
  EXPECT_STREQ(e->label, "Slot 3");  // the number of its file, slot03
  if (!cvx_test::slot_file_in(saves / "openbios", 3, "thumb").empty()) {
    EXPECT_EQ(e->thumb_width, 128);
    EXPECT_EQ(e->thumb_height, 96);
  }

  const auto saved = cvx::platform::env_get("PSX_LOAD_SLOT");
  launcher_model_select_start(m.get(), 0);
  psx_start_from_apply(m.get(), 0);
  const auto value = cvx::platform::env_get("PSX_LOAD_SLOT");
  psx_start_from_apply(m.get(), 1);
  if (saved) cvx::platform::env_set("PSX_LOAD_SLOT", saved->c_str());
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, "3");

  const std::string out = run("PSX_LOAD_SLOT=" + *value, 5);
  EXPECT_NE(out.find("PSX_LOAD_SLOT=3 staged"), std::string::npos) << out;
  EXPECT_EQ(out.find("PSX_LOAD_SLOT=3 ignored"), std::string::npos) << out;
  EXPECT_EQ(out.find("PSX_LOAD_SLOT=3 could not be staged"), std::string::npos) << out;
}

}  // namespace
