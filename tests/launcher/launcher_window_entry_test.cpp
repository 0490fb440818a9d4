// The window entry without a window: launcher-window.ini, the netplay hand-off and its status
// file, the platform's fit and metrics math, the picture probe, the UI script parser and boot
// timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_window_entry.h"
#include "launcher_fixture.h"
#include "platform/env.h"

using launcher_test::InTempDir;
namespace fs = std::filesystem;

TEST(LauncherWindowIni, DimensionTable) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {{"1100", 1100}, {" +1280\r\n", 1280}, {"200", 200},   {"16384 \t", 16384},
                        {"199", 0},     {"1280x", 0},         {"16385", 0},   {"", 0},
                        {"-300", 0},    {"99999999999999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(launcher_window_dimension(c.text), c.value) << c.text;
}

TEST_F(InTempDir, WindowIniReadWrite) {
  TessilLauncherCGameInfo gi{};
  const std::string config = at("config.ini");
  gi.key_binds_path = config.c_str();
  const std::string ini = cvx::launcher::window_ini_path(&gi);
  EXPECT_EQ(ini, at("launcher-window.ini"));
  gi.key_binds_path = "config.ini";
  EXPECT_EQ(cvx::launcher::window_ini_path(&gi), "launcher-window.ini");
  EXPECT_EQ(cvx::launcher::window_ini_path(nullptr), "");
  const std::string deep = std::string(1004, 'd') + "/config.ini";
  gi.key_binds_path = deep.c_str();
  EXPECT_EQ(cvx::launcher::window_ini_path(&gi), "");

  int w = 0, h = 0;
  launcher_test::write_text(ini, "logical_width=1280\n");
  cvx::launcher::window_ini_read(ini, &w, &h);
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 880);
  launcher_test::write_text(ini, "logical_width=900\nlogical_height=700\nlogical_width=1000\n");
  cvx::launcher::window_ini_read(ini, &w, &h);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 700);

  ASSERT_TRUE(cvx::launcher::window_ini_write(ini, 1100, 880));
  EXPECT_EQ(launcher_test::read_text(ini),
            "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");
  EXPECT_FALSE(cvx::launcher::window_ini_write(ini, 16385, 880));
  EXPECT_EQ(launcher_test::read_text(ini),
            "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");
  // The file is replaced, never rewritten in place: a hard link to the old file keeps its bytes.
  fs::create_hard_link(ini, at("old-link"));
  ASSERT_TRUE(cvx::launcher::window_ini_write(ini, 900, 600));
  EXPECT_NE(launcher_test::read_text(at("old-link")), launcher_test::read_text(ini));
  for (const auto& e : fs::directory_iterator(dir())) EXPECT_NE(e.path().extension(), ".tmp");
}

namespace {

struct FakeNetplay {
  int refuse = 0;
  std::string refuse_text;
  int settle = 1;
  const char* last_error = nullptr;
  int released = 0;
  size_t record_size = 0;
};

TessilLauncherCNetplayCallbacks table_for(FakeNetplay* f) {
  TessilLauncherCNetplayCallbacks t{};
  t.user = f;
  t.accept_record = [](void* u, const char* record, char* error, int32_t cap) -> int32_t {
    auto* f = static_cast<FakeNetplay*>(u);
    f->record_size = std::strlen(record);
    if (!f->refuse) return 0;
    std::snprintf(error, static_cast<size_t>(cap), "%s", f->refuse_text.c_str());
    return 1;
  };
  t.settle = [](void* u, TessilLauncherCNetplayLaunch* out) -> int32_t {
    auto* f = static_cast<FakeNetplay*>(u);
    out->valid = static_cast<uint32_t>(f->settle);
    out->slot = 1;
    out->session = 77;
    return f->settle;
  };
  t.release = [](void* u) { static_cast<FakeNetplay*>(u)->released++; };
  t.last_error = [](void* u) { return static_cast<FakeNetplay*>(u)->last_error; };
  return t;
}

class Handoff : public InTempDir {
protected:
  int run(TessilLauncherCGameInfo* gi) {
    cvx::platform::env_set("TESSIL_NETPLAY_LAUNCH", record_.c_str());
    testing::internal::CaptureStderr();
    const int rc = tessil_launcher_run_window(nullptr, settings_.get(), gi, nullptr, "/d/game.cue", out_, sizeof out_);
    err_ = testing::internal::GetCapturedStderr();
    return rc;
  }
  std::string status() const { return launcher_test::read_text(record_ + ".status"); }
  void SetUp() override {
    InTempDir::SetUp();
    record_ = at("match.rec");
    launcher_test::write_text(record_, "record");
    settings_ = std::make_unique<TessilLauncherCSettings>();
    std::memset(settings_.get(), 0, sizeof *settings_);
  }
  std::string record_, err_;
  std::unique_ptr<TessilLauncherCSettings> settings_;
  char out_[64] = "untouched";
};

}  // namespace

TEST_F(Handoff, WithoutNetplayTableFailsAndOpensNoWindow) {
  TessilLauncherCGameInfo gi = launcher_test::psx_info();
  EXPECT_EQ(run(&gi), 1);
  EXPECT_EQ(status(),
            "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate itself; "
            "update the game\"}\n");
  EXPECT_NE(err_.find("netplay handoff: this build of the game"), std::string::npos);
  // The variable was consumed.
  EXPECT_EQ(cvx::platform::env_get("TESSIL_NETPLAY_LAUNCH").value_or("unset"), "");
  EXPECT_STREQ(out_, "untouched");
}

// A record in a folder past a thousand bytes: it is read and its status written beside it whole
// (a record path cut to 1,023 bytes wrote the status as a stray file in another folder).
TEST_F(Handoff, ALongRecordPathIsHeldWhole) {
  namespace fs = std::filesystem;
  fs::path deep = dir();
  for (int i = 0; i < 5; ++i) deep /= std::string(220, static_cast<char>('p' + i));
  fs::create_directories(deep);
  fs::remove(record_);  // the fixture's short one
  record_ = (deep / "match.rec").string();
  launcher_test::write_text(record_, "record");
  ASSERT_GT(record_.size(), 1100u);
  for (const bool with_table : {false, true}) {
    SCOPED_TRACE(with_table);
    FakeNetplay fake;
    auto table = table_for(&fake);
    TessilLauncherCGameInfo gi = launcher_test::psx_info();
    if (with_table) gi.netplay = &table;
    fs::remove(record_ + ".status");
    EXPECT_EQ(run(&gi), with_table ? 0 : 1);
    EXPECT_EQ(status(), with_table ? "{\"ok\":true}\n" : "{\"ok\":false,\"why\":\"this build of the game cannot start a "
                                                           "match it did not negotiate itself; update the game\"}\n");
    if (with_table) EXPECT_NE(err_.find("netplay handoff: " + record_ + " -> session 77"), std::string::npos) << err_;
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir()))
      if (!e.is_directory()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{record_, record_ + ".status"}));
  }
}

TEST_F(Handoff, SuccessWritesTwelveBytesAndTheMatch) {
  FakeNetplay fake;
  auto table = table_for(&fake);
  TessilLauncherCGameInfo gi = launcher_test::psx_info();
  gi.netplay = &table;
  EXPECT_EQ(run(&gi), 0);
  EXPECT_EQ(status(), "{\"ok\":true}\n");
  EXPECT_NE(err_.find("netplay handoff: " + record_ + " -> session 77, slot 1\n"), std::string::npos);
  EXPECT_STREQ(out_, "/d/game.cue");
  EXPECT_EQ(fake.released, 1);
  TessilLauncherCNetplayLaunch kept;
  std::memcpy(&kept, settings_->netplay_launch, sizeof kept);
  EXPECT_EQ(kept.valid, 1u);
  EXPECT_EQ(kept.session, 77u);
}

TEST_F(Handoff, FailureTexts) {
  FakeNetplay fake;
  auto table = table_for(&fake);
  TessilLauncherCGameInfo gi = launcher_test::psx_info();
  gi.netplay = &table;

  launcher_test::write_text(record_, "");
  EXPECT_EQ(run(&gi), 1);
  EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the launch record " + record_ + " is empty or too large\"}\n");
  launcher_test::write_text(record_, std::string(4194305, 'r'));
  EXPECT_EQ(run(&gi), 1);
  EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the launch record " + record_ + " is empty or too large\"}\n");
  launcher_test::write_text(record_, std::string(4194304, 'r'));
  EXPECT_EQ(run(&gi), 0);
  EXPECT_EQ(fake.record_size, 4194304u);

  launcher_test::write_text(record_, "rec");
  fake.refuse = 1;
  EXPECT_EQ(run(&gi), 1);
  EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the game refused the launch record\"}\n");
  fake.refuse_text = "bad \"quote\" back\\slash\ttab";
  EXPECT_EQ(run(&gi), 1);
  EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"bad \\\"quote\\\" back\\\\slash tab\"}\n");

  fake.refuse = 0;
  fake.settle = 0;
  fake.last_error = "no peer";
  EXPECT_EQ(run(&gi), 1);
  EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the game could not settle the match: no peer\"}\n");
}

TEST(LauncherHandoffStatus, InvalidUtf8BecomesQuestionMarks) {
  EXPECT_EQ(cvx::launcher::netplay_failure_status("p\xff\xc3(x\xe2\x82\xac"),
            "{\"ok\":false,\"why\":\"p??(x\xe2\x82\xac\"}\n");
}

TEST(LauncherPlatformMath, FirstFit) {
  struct Case {
    int uw, uh, w, h, fitted;
  };
  const Case cases[] = {{1280, 720, 820, 656, 1}, {1000, 700, 820, 636, 1}, {800, 600, 670, 536, 1},
                        {3000, 2000, 1100, 880, 0}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    EXPECT_EQ(launcher_platform_fit(1100, 880, c.uw, c.uh, &w, &h), c.fitted);
    EXPECT_EQ(w, c.w) << c.uw << "x" << c.uh;
    EXPECT_EQ(h, c.h) << c.uw << "x" << c.uh;
  }
}

TEST(LauncherPlatformMath, ForcedScale) {
  LauncherPlatform p{};
  for (const char* ignored : {"1", "5", "", "abc"}) {
    launcher_platform_compute_metrics(&p, 1500, 900, 1500, 900, 1.0f, ignored);
    EXPECT_EQ(p.display_scale, 1.0f) << ignored;
    EXPECT_EQ(p.logical_width, 1500);
    EXPECT_EQ(p.pixel_ratio, 1.0f);
  }
  launcher_platform_compute_metrics(&p, 1500, 900, 1500, 900, 1.0f, "1.5");
  EXPECT_EQ(p.display_scale, 1.5f);
  EXPECT_EQ(p.logical_width, 1000);
  EXPECT_EQ(p.logical_height, 600);
  EXPECT_FLOAT_EQ(p.pixel_ratio, 1.5f);
  launcher_platform_compute_metrics(&p, 800, 600, 1600, 1200, 0.0f, nullptr);
  EXPECT_EQ(p.display_scale, 1.0f);
}

namespace {
// A PNG signature and IHDR of the given size, with no image data: enough for the header probe.
std::string png_header(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {w, h}) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (i * 8)) & 0xFF);
  }
  s += std::string("\x08\x06\0\0\0", 5);
  s += std::string(4, '\0');  // CRC (the probe does not check it)
  return s;
}
}  // namespace

TEST_F(InTempDir, OversizePictureIsRefusedBeforeDecoding) {
  launcher_image_test_set_max_texture(8192);
  launcher_test::write_text(at("big.png"), png_header(4097, 4096));
  const int before = launcher_image_test_decode_count();
  int w = -1, h = -1;
  EXPECT_EQ(launcher_image_load_rgba(at("big.png").c_str(), &w, &h), nullptr);
  EXPECT_EQ(launcher_image_test_decode_count(), before);
  EXPECT_EQ(w, -1);
  launcher_image_test_set_max_texture(0);
}

TEST_F(InTempDir, ColourKeyToleranceZeroKeysOnlyTheExactColour) {
  // An uncompressed 3 x 1 TGA (BGR): the key colour, a colour one step away, the key again.
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 3;
  tga[14] = 1;
  tga[16] = 24;
  tga[17] = 0x20;  // top-left origin
  tga += std::string("\x10\x20\x30\x10\x20\x31\x10\x20\x30", 9);
  launcher_test::write_text(at("k.tga"), tga);
  launcher_image_test_set_max_texture(4096);
  int w = 0, h = 0;
  uint8_t* px = launcher_image_decode_limited(at("k.tga").c_str(), 0, &w, &h);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 3);
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(px[7], 255);
  EXPECT_EQ(px[11], 0);
  launcher_image_free(px);
  px = launcher_image_decode_limited(at("k.tga").c_str(), 1, &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[7], 0);
  launcher_image_free(px);
  launcher_image_test_set_max_texture(0);
}

TEST(LauncherScript, Parser) {
  cvx::platform::env_set("LNG_SCRIPT", "view:settings;;wait:3; shot:a.png;quit");
  testing::internal::CaptureStderr();
  launcher_debug_init();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] script: 4 commands\n");
  ASSERT_EQ(launcher_debug_command_count(), 4);
  EXPECT_STREQ(launcher_debug_command(2), "shot:a.png");

  std::string many;
  for (int i = 0; i < 70; ++i) many += "wait:0;";
  cvx::platform::env_set("LNG_SCRIPT", many.c_str());
  testing::internal::CaptureStderr();
  launcher_debug_init();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] script: 70 commands\n") << "every command is run, none dropped";
  EXPECT_EQ(launcher_debug_command_count(), 70);

  cvx::platform::env_set("LNG_SCRIPT", ";; ;");
  launcher_debug_init();
  EXPECT_EQ(launcher_debug_active(), 0);
  cvx::platform::env_unset("LNG_SCRIPT");
}

TEST(LauncherScript, StepsWaitsAndPendingMode) {
  auto m = launcher_test::new_model();
  cvx::platform::env_set("LNG_SCRIPT", "view:credits;wait:2;bogus;key:nosuchkey;click:5;view:settings");
  testing::internal::CaptureStderr();
  launcher_debug_init();
  EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));  // view:credits
  EXPECT_EQ(m->view, 6);
  EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));  // wait:2
  EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));  // skipped
  EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));  // skipped
  EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));  // bogus
  EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));  // unknown key
  EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));  // click with one coordinate: ignored
  // While a set-up job runs, a view command waits.
  EXPECT_FALSE(launcher_debug_step_pending(nullptr));
  EXPECT_EQ(m->view, 6);
  EXPECT_FALSE(launcher_debug_step(nullptr, m.get()));
  EXPECT_EQ(m->view, 1);
  // The script ended without "quit": the next step closes the launcher.
  EXPECT_TRUE(launcher_debug_step(nullptr, m.get()));
  EXPECT_EQ(m->exit_request, 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] unknown command: bogus\n"), std::string::npos);
  EXPECT_NE(err.find("[dbg] unknown key: nosuchkey\n"), std::string::npos);
  cvx::platform::env_unset("LNG_SCRIPT");
}

TEST(LauncherBootTiming, FirstNonEmptyVariableDecides) {
  struct Case {
    const char* psx;
    const char* lng;
    int on;
  };
  const Case cases[] = {{"0", "1", 0}, {"", "1", 1}, {nullptr, nullptr, 0}, {"yes", nullptr, 1}, {nullptr, "0", 0}};
  for (const Case& c : cases) {
    if (c.psx) cvx::platform::env_set("PSX_LAUNCHER_BOOT_TIMING", c.psx);
    else cvx::platform::env_unset("PSX_LAUNCHER_BOOT_TIMING");
    if (c.lng) cvx::platform::env_set("LNG_BOOT_TIMING", c.lng);
    else cvx::platform::env_unset("LNG_BOOT_TIMING");
    launcher_boot_timing_test_reset();
    testing::internal::CaptureStderr();
    launcher_boot_timing_mark(nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher_boot_timing_enabled(), c.on);
    EXPECT_EQ(err, c.on ? "[boot-timing] +    0.0 ms  total     0.0 ms  ?\n" : "");
  }
  cvx::platform::env_unset("PSX_LAUNCHER_BOOT_TIMING");
  cvx::platform::env_unset("LNG_BOOT_TIMING");
  launcher_boot_timing_test_reset();
}

// Environment writes and reads through the locked helper may meet on two threads (the hand-off
// removes TESSIL_NETPLAY_LAUNCH while a worker may read its own switches): every read sees a
// whole value, never a torn or freed one.
TEST(LauncherEnvironment, LockedWritesAndReadsOnTwoThreads) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const auto v = cvx::platform::env_get("CVX_ENV_RACE_PROBE");
      if (v && !v->empty() && *v != std::string(64, 'a') && *v != std::string(200, 'b')) ++bad;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    cvx::platform::env_set("CVX_ENV_RACE_PROBE", i % 2 ? std::string(64, 'a').c_str() : std::string(200, 'b').c_str());
    // Other variables come and go too, so the environment block itself is reallocated.
    cvx::platform::env_set(("CVX_ENV_RACE_" + std::to_string(i % 50)).c_str(), "x");
    if (i % 3 == 0) cvx::platform::env_set("CVX_ENV_RACE_PROBE", "");
    if (i % 7 == 0) cvx::platform::env_unset("CVX_ENV_RACE_PROBE");
  }
  stop = true;
  reader.join();
  for (int i = 0; i < 50; ++i) cvx::platform::env_unset(("CVX_ENV_RACE_" + std::to_string(i)).c_str());
  cvx::platform::env_unset("CVX_ENV_RACE_PROBE");
  EXPECT_EQ(bad.load(), 0);
  EXPECT_FALSE(cvx::platform::env_set("A=B", "x"));
  EXPECT_FALSE(cvx::platform::env_unset(""));
}
