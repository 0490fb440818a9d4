// The start-from scan over saves trees a python script writes from the slot, thumbnail and replay
// layouts, the code-generator header parse, and the environment hand-over of the chosen entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher/start_from_scan.h"
#include "launcher_fixture.h"
#include "platform/env.h"

namespace {

namespace fs = std::filesystem;
using namespace launcher_test;

constexpr uint32_t kHash = 0x43565831u;  // the hash the fixture's states and replays carry
constexpr int64_t kT0 = 1706745540;      // 2024-01-31 23:59:00 UTC

class StartScan : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    tree_ = new cvx_test::TempDir;
    const auto made = run_tool({"/usr/bin/python3",
                                std::string(CVX_SOURCE_DIR) + "/tests/launcher/fixtures/make_start_tree.py",
                                tree_->path().string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    write_header(tree_->path() / "hdr_match" / "overlay_toolchain" / "include", "0x43565831u");
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }
  static void write_header(const fs::path& dir, const std::string& value) {
    fs::create_directories(dir);
    write_text(dir / "overlay_codegen_hash.h", "#pragma once\n#ifndef PSX_OVERLAY_CODEGEN_HASH_H\n"
                                               "#define PSX_OVERLAY_CODEGEN_HASH " + value + "\n#endif\n");
  }

  struct Scan {
    std::vector<LauncherStartEntry> entries;
    LauncherStartScanStatus status{};
    const LauncherStartEntry* by_label(const std::string& label) const {
      for (const auto& e : entries)
        if (label == e.label) return &e;
      return nullptr;
    }
    const LauncherStartEntry* by_file(const std::string& name) const {
      for (const auto& e : entries)
        if (fs::path(e.path).filename() == name) return &e;
      return nullptr;
    }
  };
  static Scan scan(const std::string& tree, bool with_header = true, int capacity = 48) {
    Scan s;
    s.entries.resize(48);
    std::memset(&s.status, 0xAB, sizeof s.status);
    const std::string saves = (tree_->path() / tree / "saves").string();
    const std::string hdr = (tree_->path() / (with_header ? "hdr_match" : "nowhere")).string();
    const int n = psx_start_scan_for_disc(saves.c_str(), hdr.c_str(), nullptr, s.entries.data(), capacity, &s.status);
    s.entries.resize(static_cast<size_t>(n));
    return s;
  }

  static Scan scan_disc(const std::string& tree, const PsxStartDisc& disc) {
    Scan s;
    s.entries.resize(48);
    const std::string saves = (tree_->path() / tree / "saves").string();
    const std::string hdr = (tree_->path() / "hdr_match").string();
    const int n = psx_start_scan_for_disc(saves.c_str(), hdr.c_str(), &disc, s.entries.data(), 48, &s.status);
    s.entries.resize(static_cast<size_t>(n));
    return s;
  }

  static cvx_test::TempDir* tree_;
};
cvx_test::TempDir* StartScan::tree_ = nullptr;

TEST_F(StartScan, SlotNamesHeadsAndSidecars) {
  const Scan s = scan("names");
  ASSERT_EQ(s.entries.size(), 5u);
  EXPECT_EQ(s.status.hash_known, 1u);
  EXPECT_EQ(s.status.not_listed_foreign, 0u);  // refused files are not counted anywhere
  EXPECT_EQ(s.status.not_listed_old_states, 0u);

  struct Row {
    const char* file;
    int slot, disc, build;
    const char* label;
    int thumb_w;  // 0: listed without a thumbnail
  };
  const Row rows[] = {
      {"state_1A2B3C4D_slot03.pst", 3, 0, 1, "Slot 3", 128},
      {"state_1A2B3C4D_disc2_slot00.pst", 0, 2, 2, "Slot 0", 0},  // sidecar magic "PSTX"
      {"state_1A2B3C4D_slot01.pst", 1, 0, 1, "Slot 1", 0},        // sidecar one byte short
      {"state_1A2B3C4D_slot02.pst", 2, 0, 1, "Slot 2", 0},        // sidecar 513 wide
      {"state_1A2B3C4D_slot04.pst", 4, 0, 1, "Slot 4", 0},        // no sidecar
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].file);
    const LauncherStartEntry& e = s.entries[i];  // newest first
    EXPECT_EQ(fs::path(e.path).filename(), rows[i].file);
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.slot, rows[i].slot);
    EXPECT_EQ(e.disc, rows[i].disc);
    EXPECT_EQ(e.build, rows[i].build);
    EXPECT_STREQ(e.label, rows[i].label);
    EXPECT_EQ(e.mtime, kT0 + 10 - static_cast<int64_t>(i));
    EXPECT_EQ(e.frames, 0u);
    EXPECT_EQ(e.thumb_width, rows[i].thumb_w);
    if (rows[i].thumb_w) {
      EXPECT_EQ(fs::path(e.thumb_path).filename(), "state_1A2B3C4D_slot03.thumb");
      EXPECT_EQ(e.thumb_offset, 12u);
      EXPECT_EQ(e.thumb_height, 96);
    } else {
      EXPECT_STREQ(e.thumb_path, "");
    }
  }
  // Without the header no entry has a verdict.
  const Scan bare = scan("names", false);
  EXPECT_EQ(bare.status.hash_known, 0u);
  ASSERT_EQ(bare.entries.size(), 5u);
  for (const auto& e : bare.entries) EXPECT_EQ(e.build, 0) << e.path;
}

TEST_F(StartScan, ReferenceStateDecidesFolderAndContentId) {
  const Scan s = scan("foreign");
  ASSERT_EQ(s.entries.size(), 2u);
  EXPECT_EQ(s.entries[0].path, (tree_->path() / "foreign/saves/openbios/state_AAAA0001_slot00.pst").string());
  EXPECT_EQ(fs::path(s.entries[1].path).filename(), "state_AAAA0001_slot01.pst");
  EXPECT_EQ(s.status.not_listed_foreign, 3u);
}

TEST_F(StartScan, TheReferenceStateDecidesTheDiscOfNamesThatCarryOne) {
  const Scan s = scan("discs");
  ASSERT_EQ(s.entries.size(), 2u);
  EXPECT_EQ(fs::path(s.entries[0].path).filename(), "state_80010000_id9d87713d_slot03.pst");
  EXPECT_EQ(s.entries[0].slot, 3);
  EXPECT_EQ(s.entries[0].disc, 0);
  EXPECT_EQ(fs::path(s.entries[1].path).filename(), "state_80010000_id9d87713d_disc2_slot01.pst");
  EXPECT_EQ(s.entries[1].disc, 2);
  EXPECT_EQ(s.entries[1].slot, 1);
  EXPECT_EQ(s.status.not_listed_foreign, 3u)
      << "the other disc's, the untagged state and the other disc's state under this disc's name";
}

TEST_F(StartScan, OnlyTheNewestTwentyFourOfEachKind) {
  const Scan s = scan("many");
  ASSERT_EQ(s.entries.size(), 48u);
  EXPECT_EQ(s.status.not_listed_old_states, 6u);
  EXPECT_EQ(s.status.not_listed_old_replays, 2u);
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(s.entries[static_cast<size_t>(i)].kind, 1) << i;
    EXPECT_EQ(s.entries[static_cast<size_t>(24 + i)].kind, 2) << i;
  }
  // Equal times: ascending path.
  EXPECT_EQ(fs::path(s.entries[0].path).filename(), "state_5EED0000_disc1_slot00.pst");
  EXPECT_EQ(fs::path(s.entries[1].path).filename(), "state_5EED0000_disc1_slot01.pst");
  EXPECT_EQ(s.entries[0].mtime, s.entries[1].mtime);
  for (size_t i = 2; i < 24; ++i) EXPECT_GT(s.entries[i - 1].mtime, s.entries[i].mtime) << i;
  EXPECT_EQ(fs::path(s.entries[23].path).filename(), "state_5EED0000_disc2_slot11.pst");
  EXPECT_EQ(fs::path(s.entries[24].path).filename(), "m00-boot-20240131-235959Z.psxrpl");
  EXPECT_EQ(fs::path(s.entries[47].path).filename(), "m23-boot-20240131-235959Z.psxrpl");

  // The caller's capacity bounds what is written; the counters stay the scan's.
  const Scan few = scan("many", true, 5);
  EXPECT_EQ(few.entries.size(), 5u);
  EXPECT_EQ(few.status.not_listed_old_states, 6u);
}

TEST_F(StartScan, ReplayNames) {
  const Scan s = scan("replays");
  const std::map<std::string, bool> names = {
      {"run_01-boot-20240131-235959Z.psxrpl", true},   {"x-boot-20240131-235959Z-2.psxrpl", true},
      {"x-boot-20240131-235959Z-42.psxrpl", true},     {"-boot-20240131-235959Z.psxrpl", false},
      {"a.b-boot-20240131-235959Z.psxrpl", false},     {"x-boot-20240131-235959Z-0.psxrpl", false},
      {"x-boot-20240131-235959Z-07.psxrpl", false},    {"x-boot-2024013-235959Z.psxrpl", false},
      {"x-boot-20240131-235959Z-123.psxrpl", false},   {"x-boot-20240131-235959Z.psxrp", false},
      {"x-boot-20240131-235959z.psxrpl", false},       {"x-boot-20240131_235959Z.psxrpl", false},
  };
  for (const auto& [name, listed] : names) EXPECT_EQ(s.by_file(name) != nullptr, listed) << name;
}

TEST_F(StartScan, ReplayContents) {
  const Scan s = scan("replays");
  auto c = [&](const std::string& key) { return s.by_file("c_" + key + "-boot-20240131-235959Z.psxrpl"); };
  // Refused files.
  for (const char* key : {"long", "short", "both", "neither", "tag305", "tag1ff", "overrun", "version", "frames0",
                          "magic", "empty"})
    EXPECT_EQ(c(key), nullptr) << key;

  struct Row {
    const char* key;
    const char* label;
    int power_on, build, thumb_w;
  };
  const std::string ninety_five(95, 'N');
  const Row rows[] = {
      {"name97", "Replay from power-on", 1, 0, 0},    // too long a name keeps the default label
      {"name96", ninety_five.c_str(), 1, 0, 0},       // labels hold 95 bytes
      {"namectl", "Replay from power-on", 1, 0, 0},   // a control byte drops the name
      {"named", "Boss rush \xE2\x9C\x93", 1, 0, 0},
      {"anchor", "Replay", 0, 0, 0},
      {"same", "Replay from power-on", 1, 1, 0},
      {"other", "Replay from power-on", 1, 2, 0},
      {"midline", "Replay from power-on", 1, 0, 0},   // "codegen=" not at a line start
      {"thumb", "Replay from power-on", 1, 0, 4},
      {"badthumb", "Replay from power-on", 1, 0, 0},  // length disagrees with its size
      {"bigthumb", "Replay from power-on", 1, 0, 0},  // 257 wide
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    const LauncherStartEntry* e = c(r.key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, 2);
    EXPECT_EQ(e->slot, -1);
    EXPECT_EQ(e->disc, 0);
    EXPECT_STREQ(e->label, r.label);
    EXPECT_EQ(e->from_power_on, r.power_on);
    EXPECT_EQ(e->build, r.build);
    EXPECT_EQ(e->frames, 60u);
    EXPECT_EQ(e->thumb_width, r.thumb_w);
  }
  const LauncherStartEntry* t = c("thumb");
  EXPECT_STREQ(t->thumb_path, t->path);
  EXPECT_EQ(t->thumb_height, 3);
  EXPECT_EQ(t->thumb_offset, 28u + 8u + 8u + 4u);  // after the power-on entry and the thumbnail's own heads
  const LauncherStartEntry* f = c("frames3600");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->frames, 3600u);
  EXPECT_EQ(f->mtime, kT0);

  // Without the header a replay that names its hash has no verdict either.
  const Scan bare = scan("replays", false);
  EXPECT_EQ(bare.by_file("c_other-boot-20240131-235959Z.psxrpl")->build, 0);
}

TEST_F(StartScan, UnusableArgumentsStillReportTheHash) {
  LauncherStartEntry e[2];
  LauncherStartScanStatus st{9, 9, 9, 9};
  const std::string hdr = (tree_->path() / "hdr_match").string();
  const std::string saves = (tree_->path() / "names" / "saves").string();
  EXPECT_EQ(psx_start_scan_for_disc(nullptr, hdr.c_str(), nullptr, e, 2, &st), 0);
  EXPECT_EQ(st.hash_known, 1u);
  EXPECT_EQ(st.not_listed_foreign, 0u);
  EXPECT_EQ(psx_start_scan_for_disc("", hdr.c_str(), nullptr, e, 2, &st), 0);
  EXPECT_EQ(psx_start_scan_for_disc(saves.c_str(), hdr.c_str(), nullptr, nullptr, 2, &st), 0);
  EXPECT_EQ(psx_start_scan_for_disc(saves.c_str(), hdr.c_str(), nullptr, e, 0, &st), 0);
  EXPECT_EQ(psx_start_scan_for_disc(saves.c_str(), nullptr, nullptr, e, 2, nullptr), 2);
  EXPECT_EQ(psx_start_scan_for_disc((tree_->path() / "missing").c_str(), hdr.c_str(), nullptr, e, 2, &st), 0);
}

// The entry's path is the file the session loads: a slot or replay whose path does not fit the
// record is left out with a line naming it whole, never listed with a cut path, which would load
// another file. The folder depth is chosen so that the slot just under the limit is listed.
TEST_F(StartScan, PathsTooLongForTheEntryAreLeftOutAndNamed) {
  const fs::path deep = tree_->path() / "deep" / std::string(200, 'd') / std::string(100, 'e');
  const fs::path saves = deep / "saves";
  fs::create_directories(saves);
  fs::copy(tree_->path() / "names" / "saves", saves, fs::copy_options::recursive);
  fs::copy(tree_->path() / "replays" / "saves" / "replays", saves / "replays", fs::copy_options::recursive);
  const std::string slot03 = (saves / "openbios" / "state_1A2B3C4D_slot03.pst").string();
  ASSERT_LT(slot03.size(), 512u);  // the short paths of the fixture fit
  // A folder that pushes every path past 511 bytes.
  const fs::path longer = deep / std::string(120, 'f');
  fs::create_directories(longer);
  fs::rename(saves, longer / "saves");
  const fs::path long_saves = longer / "saves";
  const std::string long_slot = (long_saves / "openbios" / "state_1A2B3C4D_slot03.pst").string();
  ASSERT_GE(long_slot.size(), 512u);

  std::vector<LauncherStartEntry> out(48);
  const std::string hdr = (tree_->path() / "hdr_match").string();
  testing::internal::CaptureStderr();
  const int n = psx_start_scan_for_disc(long_saves.c_str(), hdr.c_str(), nullptr, out.data(), 48, nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(n, 0);
  for (const std::string& named :
       {long_slot, (long_saves / "replays" / "c_named-boot-20240131-235959Z.psxrpl").string()}) {
    EXPECT_NE(said.find(" " + named + " is too long (511 bytes at most); it is not taken\n"), std::string::npos)
        << said;
  }
  EXPECT_NE(said.find("the save state path "), std::string::npos) << said;
  EXPECT_NE(said.find("the replay path "), std::string::npos) << said;

  // Moved back under the limit, the same files are listed whole.
  fs::rename(long_saves, saves);
  testing::internal::CaptureStderr();
  const int back = psx_start_scan_for_disc(saves.c_str(), hdr.c_str(), nullptr, out.data(), 48, nullptr);
  testing::internal::GetCapturedStderr();
  ASSERT_GT(back, 0);
  bool listed = false;
  for (int i = 0; i < back; ++i) listed = listed || out[static_cast<size_t>(i)].path == slot03;
  EXPECT_TRUE(listed);
}

TEST(StartCodegenHeader, Parse) {
  cvx_test::TempDir dir;
  struct Case {
    const char* text;
    std::optional<uint32_t> hash;
  };
  const Case cases[] = {
      {"#define PSX_OVERLAY_CODEGEN_HASH 0x43565831u\n", 0x43565831u},
      {"#define PSX_OVERLAY_CODEGEN_HASH\t0XdeadBEEF\n", 0xDEADBEEFu},
      {"#define PSX_OVERLAY_CODEGEN_HASH   7\n", 7u},  // blanks count towards the three characters
      {"#define PSX_OVERLAY_CODEGEN_HASH 43565831\n", 0x43565831u},
      {"#define PSX_OVERLAY_CODEGEN_HASH 7\n", std::nullopt},  // one digit after one blank
      {"#define PSX_OVERLAY_CODEGEN_HASH 0x\n", std::nullopt},
      {"#define PSX_OVERLAY_CODEGEN_HASH 0x1FFFFFFFF\n", std::nullopt},  // wider than the hash
      {"#define PSX_OVERLAY_CODEGEN_HASH -0x10\n", std::nullopt},
      {"#define PSX_OVERLAY_CODEGEN_HASH=0x12345678\n", std::nullopt},
      {"#ifndef PSX_OVERLAY_CODEGEN_HASH_H\n#define PSX_OVERLAY_CODEGEN_HASHX 0x1\n"
       "#define PSX_OVERLAY_CODEGEN_HASH 0x00ABCDEFu\n",
       0x00ABCDEFu},
      {"no such word\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(dir / "overlay_codegen_hash.h", c.text);
    uint32_t v = 0;
    EXPECT_EQ(psx_start_codegen_hash(dir.path().c_str(), &v), c.hash ? 1 : 0);
    if (c.hash) {
      EXPECT_EQ(v, *c.hash);
    }
  }
  // Only the first 2,047 bytes are read.
  write_text(dir / "overlay_codegen_hash.h", std::string(2040, '/') + "\n#define PSX_OVERLAY_CODEGEN_HASH 0x1234u\n");
  uint32_t v = 0;
  EXPECT_EQ(psx_start_codegen_hash(dir.path().c_str(), &v), 0);

  // The toolchain's include folder comes first; a useless header there falls back to the folder.
  write_text(dir / "overlay_codegen_hash.h", "#define PSX_OVERLAY_CODEGEN_HASH 0x11111111u\n");
  fs::create_directories(dir / "overlay_toolchain" / "include");
  write_text(dir / "overlay_toolchain" / "include" / "overlay_codegen_hash.h",
             "#define PSX_OVERLAY_CODEGEN_HASH 0x22222222u\n");
  EXPECT_EQ(psx_start_codegen_hash(dir.path().c_str(), &v), 1);
  EXPECT_EQ(v, 0x22222222u);
  write_text(dir / "overlay_toolchain" / "include" / "overlay_codegen_hash.h", "// generated\n");
  EXPECT_EQ(psx_start_codegen_hash(dir.path().c_str(), &v), 1);
  EXPECT_EQ(v, 0x11111111u);
  EXPECT_EQ(psx_start_codegen_hash(nullptr, &v), 0);
  EXPECT_EQ(psx_start_codegen_hash(dir.path().c_str(), nullptr), 0);
}

// ---- Hand-over ----------------------------------------------------------------------------

std::unique_ptr<LauncherModel> handover_model(bool playstation = true) {
  TessilLauncherCGameInfo gi = playstation ? psx_info() : cart_info();
  host_keeps_paths(&gi);
  TessilLauncherCSettings s{};
  auto m = new_model();
  launcher_model_init(m.get(), &s, &gi, nullptr);
  return m;
}

LauncherStartEntry make_entry(int kind, int slot, const std::string& path) {
  LauncherStartEntry e;
  std::memset(&e, 0, sizeof e);
  e.kind = kind;
  e.slot = slot;
  std::snprintf(e.label, sizeof e.label, kind == 1 ? "Slot %d" : "Replay", slot + 1);
  std::snprintf(e.path, sizeof e.path, "%s", path.c_str());
  return e;
}

std::string env_text(const char* name) {
  const auto v = cvx::platform::env_get(name);
  return v ? *v : "(unset)";
}

class StartHandover : public ::testing::Test {
protected:
  void SetUp() override {
    saved_slot_ = cvx::platform::env_get("PSX_LOAD_SLOT");
    saved_replay_ = cvx::platform::env_get("PSX_REPLAY_FILE");
    m_ = handover_model();
    entries_ = {make_entry(1, 0, "/s/openbios/state_1_slot00.pst"), make_entry(1, 7, "/s/openbios/state_1_slot07.pst"),
                make_entry(2, -1, "/s/replays/r-boot-20240131-235959Z.psxrpl")};
    launcher_model_set_start_entries(m_.get(), entries_.data(), 3, nullptr);
    // Whatever an earlier test handed over is taken back first.
    psx_start_from_apply(m_.get(), 1);
    cvx::platform::env_unset("PSX_LOAD_SLOT");
    cvx::platform::env_unset("PSX_REPLAY_FILE");
  }
  void TearDown() override {
    psx_start_from_apply(m_.get(), 1);
    restore("PSX_LOAD_SLOT", saved_slot_);
    restore("PSX_REPLAY_FILE", saved_replay_);
  }
  static void restore(const char* name, const std::optional<std::string>& v) {
    if (v) cvx::platform::env_set(name, v->c_str());
    else cvx::platform::env_unset(name);
  }
  // Applies with `select` selected (-1 power on) and returns "slot|replay".
  std::string apply(int select, int clear = 0) {
    launcher_model_select_start(m_.get(), select);
    psx_start_from_apply(m_.get(), clear);
    return env_text("PSX_LOAD_SLOT") + "|" + env_text("PSX_REPLAY_FILE");
  }

  std::unique_ptr<LauncherModel> m_;
  std::vector<LauncherStartEntry> entries_;
  std::optional<std::string> saved_slot_, saved_replay_;
};

TEST_F(StartHandover, EnvironmentBeforeAndAfter) {
  const std::string replay = "/s/replays/r-boot-20240131-235959Z.psxrpl";
  struct Step {
    const char* what;
    const char* user_slot;  // set as the player's own variable before this step, when not null
    int select, clear;
    std::string expect;
  };
  const Step steps[] = {
      {"nothing set, clear", nullptr, -1, 1, "(unset)|(unset)"},
      {"Slot 1", nullptr, 0, 0, "0|(unset)"},
      {"replay after a slot removes the slot", nullptr, 2, 0, "(unset)|" + replay},
      {"power on removes the replay", nullptr, -1, 0, "(unset)|(unset)"},
      {"the player's slot survives power on", "5", -1, 0, "5|(unset)"},
      {"and clear", nullptr, 1, 1, "5|(unset)"},
      {"and a replay", nullptr, 2, 0, "5|" + replay},
      {"a slot overwrites it", nullptr, 1, 0, "7|(unset)"},
      {"and power on then removes it", nullptr, -1, 0, "(unset)|(unset)"},
  };
  for (const Step& s : steps) {
    if (s.user_slot) cvx::platform::env_set("PSX_LOAD_SLOT", s.user_slot);
    EXPECT_EQ(apply(s.select, s.clear), s.expect) << s.what;
  }
}

TEST_F(StartHandover, RecordReplayAndTheLongestPath) {
  // "Record replay" on: the entry point syncs the choice back to power on before applying.
  launcher_model_select_start(m_.get(), 2);
  m_->settings.record_replay = 1;
  launcher_model_start_sync(m_.get());
  psx_start_from_apply(m_.get(), 0);
  EXPECT_EQ(env_text("PSX_REPLAY_FILE"), "(unset)");

  // The longest path an entry holds (511 bytes; the scan lists no longer replay) crosses whole.
  m_->settings.record_replay = 0;
  const std::string longest = "/" + std::string(510, 'a');
  LauncherStartEntry e = make_entry(2, -1, longest);
  launcher_model_set_start_entries(m_.get(), &e, 1, nullptr);
  EXPECT_EQ(apply(0), "(unset)|" + longest);
}

TEST_F(StartHandover, VarsMirrorApplyWithoutTouchingTheEnvironment) {
  PsxStartFromVars v;
  launcher_model_select_start(m_.get(), 2);
  psx_start_from_vars(m_.get(), 1, &v);
  EXPECT_STREQ(v.load_slot.name, "PSX_LOAD_SLOT");
  EXPECT_STREQ(v.replay_file.name, "PSX_REPLAY_FILE");
  EXPECT_STREQ(v.load_slot.value, "");
  EXPECT_STREQ(v.replay_file.value, "");
  psx_start_from_vars(m_.get(), 0, &v);
  EXPECT_STREQ(v.load_slot.value, "");
  EXPECT_STREQ(v.replay_file.value, "/s/replays/r-boot-20240131-235959Z.psxrpl");
  launcher_model_select_start(m_.get(), 1);
  psx_start_from_vars(m_.get(), 0, &v);
  EXPECT_STREQ(v.load_slot.value, "7");
  EXPECT_STREQ(v.replay_file.value, "");
  EXPECT_EQ(env_text("PSX_LOAD_SLOT"), "(unset)");
  EXPECT_EQ(env_text("PSX_REPLAY_FILE"), "(unset)");
}

TEST_F(StartScan, LoadFillsTheModelOnlyForThePlayStation) {
  const fs::path base = tree_->path() / "names";
  // The header sits in the base folder's toolchain include folder, the saves in base/saves.
  write_header(base / "overlay_toolchain" / "include", "0x43565831u");
  auto m = handover_model();
  psx_start_from_load(m.get(), base.c_str(), nullptr);
  ASSERT_EQ(launcher_model_start_count(m.get()), 5);
  EXPECT_EQ(launcher_model_start_selected(m.get()), -1);
  EXPECT_EQ(m->start_status.hash_known, 1u);
  EXPECT_EQ(launcher_model_start_entry(m.get(), 0)->build, 1);

  psx_start_from_load(m.get(), base.c_str(), (tree_->path() / "foreign" / "saves").c_str());
  EXPECT_EQ(launcher_model_start_count(m.get()), 2);
  EXPECT_EQ(m->start_status.not_listed_foreign, 3u);

  auto other = handover_model(false);
  psx_start_from_load(other.get(), base.c_str(), nullptr);
  EXPECT_EQ(other->start_count, 0);
  fs::remove_all(base / "overlay_toolchain");
}

}  // namespace

// With the dashboard's disc known, only its slots are listed, however new another disc's are; a
// disc with no slot file lists none.
TEST_F(StartScan, TheDashboardDiscDecidesWhichSlotsAreListed) {
  struct Case {
    PsxStartDisc disc;
    std::vector<std::string> files;
    uint32_t foreign;
  };
  const Case cases[] = {
      {{0xea311237u, 0}, {"state_80010000_idea311237_slot03.pst"}, 4},
      {{0x9d87713du, 0}, {"state_80010000_id9d87713d_slot03.pst", "state_80010000_id9d87713d_disc2_slot01.pst"}, 3},
      {{0, 0x80010000u}, {"state_80010000_slot04.pst"}, 4},
      {{0x12345678u, 0}, {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disc.disc_tag);
    const Scan s = scan_disc("discs", c.disc);
    std::vector<std::string> files;
    for (const auto& e : s.entries)
      if (e.kind == 1) files.push_back(fs::path(e.path).filename().string());
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(s.status.not_listed_foreign, c.foreign);
  }
}
