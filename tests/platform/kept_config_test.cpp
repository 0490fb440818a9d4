// A configuration file the start did not take is kept as it is by every writer that would
// replace it (the player's settings, the binding files), said once with what makes it taken; a
// file the write door replaces gets a mode the configuration door takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "base/bind_files.h"
#include "base/ini_kv.h"
#include "config/user_settings.h"
#include "platform/atomic_file.h"
#include "platform/config_door.h"
#include "platform/kept_config.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& p, const std::string& text, mode_t mode) {
  std::ofstream(p, std::ios::binary) << text;
  ::chmod(p.c_str(), mode);
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each writer that replaces a configuration file of the player's.
bool write_settings(const fs::path& p, bool* kept) {
  CorvantixV4::UserSettings s;
  s.has_volume = true;
  s.volume = 10;
  return CorvantixV4::save_user_settings(p, s, nullptr, kept);
}
bool write_bindings(const fs::path& p, bool*) { return cvx::bindings::replace_whole_file(p.string(), "[pad]\n"); }

}  // namespace

TEST(KeptConfig, WritersKeepAFileTheStartDidNotTakeAndSayItOnce) {
  struct Case {
    const char* name;
    mode_t mode;
    bool folder_refused;  // the game.toml beside it was refused
    const char* remedy;   // empty: the file is taken and replaced
    unsigned mode_after;
  };
  const Case cases[] = {
      {"taken", 0644, false, "", 0644},
      {"taken and private", 0600, false, "", 0600},
      {"writable by every user", 0666, false, "chmod 644 ", 0666},
      {"private but writable by every user", 0602, false, "chmod 600 ", 0602},
      {"beside a refused game.toml", 0644, true, "make the game.toml beside it taken", 0644},
  };
  struct Writer {
    const char* file;
    bool (*write)(const fs::path&, bool*);
  };
  const Writer writers[] = {{"settings.toml", write_settings}, {"input.ini", write_bindings}};
  for (const Case& c : cases) {
    for (const Writer& w : writers) {
      SCOPED_TRACE(std::string(c.name) + ", " + w.file);
      cvx_test::TempDir dir;
      const fs::path target = dir / w.file;
      const std::string before = "# the player's own\n";
      put(target, before, c.mode);
      if (c.folder_refused) cvx::platform::refuse_config_folder(dir.path().string());
      testing::internal::CaptureStderr();
      bool kept = false;
      const bool first = w.write(target, &kept);
      const bool second = w.write(target, &kept);
      const std::string said = testing::internal::GetCapturedStderr();
      const bool keep = *c.remedy != '\0';
      EXPECT_EQ(first, !keep);
      EXPECT_EQ(second, !keep);
      EXPECT_EQ(slurp(target) == before, keep);
      EXPECT_EQ(mode_of(target), c.mode_after);
      if (keep) {
        EXPECT_EQ(count(said, "kept as it is"), 1u) << said;
        EXPECT_NE(said.find(c.remedy), std::string::npos) << said;
        if (w.write == write_settings) EXPECT_TRUE(kept);
      } else {
        EXPECT_EQ(said.find("kept as it is"), std::string::npos) << said;
        EXPECT_TRUE(cvx::platform::kept_config_reason(target.string()).empty());
      }
    }
  }
}

// The write door itself (for files no start reads) drops the group and other write bits: what it
// writes is a file the configuration door takes.
TEST(KeptConfig, TheWriteDoorGivesAModeTheConfigurationDoorTakes) {
  const struct {
    mode_t before, after;
  } cases[] = {{0666, 0644}, {0664, 0644}, {0640, 0640}, {0600, 0600}, {0622, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before));
    cvx_test::TempDir dir;
    const fs::path target = dir / "launcher-window.ini";
    put(target, "old", c.before);
    ASSERT_TRUE(cvx::platform::replace_file_contents(target.string(), "new"));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(mode_of(target), c.after);
  }
}

namespace {

// Every road that replaces a configuration file, each as the program calls it: the write door's
// plain replacement (launcher-window.ini, mods/state.toml, the migration), the sidecar writer
// (disc.cfg, bios.cfg), the player's settings, the binding files and the one-key INI writer
// (config.ini's Hotkeys). None of them asks the keep rule itself.
struct Road {
  const char* name;
  bool (*write)(const fs::path&, const std::string&);
};
const Road kRoads[] = {
    {"plain replacement", [](const fs::path& p, const std::string& t) {
       return cvx::platform::replace_file_contents(p.string(), t);
     }},
    {"configuration replacement", [](const fs::path& p, const std::string& t) {
       return cvx::platform::replace_config_file(p.string(), t);
     }},
    {"settings.toml writer", [](const fs::path& p, const std::string&) {
       CorvantixV4::UserSettings s;
       s.has_volume = true;
       s.volume = 10;
       return CorvantixV4::save_user_settings(p, s);
     }},
    {"binding file writer", [](const fs::path& p, const std::string& t) {
       return cvx::bindings::replace_whole_file(p.string(), t);
     }},
    {"one-key INI writer", [](const fs::path& p, const std::string&) {
       return launcher_ini_kv_write(p.c_str(), "KeyMap", "Rewind", "F2") == 1 && !cvx::platform::last_write_kept();
     }},
};

}  // namespace

// The configuration door notes what it refused this run, and the write door keeps such a file on
// every road, even after the player mends its mode while the program runs (a record that never
// read it must not replace it); the change lasts for the run: while the file is still refused, the
// next read through the door is given it (once mended, the file is read as it is). Said once per
// file.
TEST(KeptConfig, AFileRefusedThisRunIsKeptOnEveryRoadWhateverItsModeBecomes) {
  for (const Road& road : kRoads) {
    for (const bool mended : {false, true}) {
      SCOPED_TRACE(std::string(road.name) + (mended ? ", mode mended after the start" : ""));
      cvx_test::TempDir dir;
      const fs::path target = dir / "config.ini";
      const std::string before = "# the player's own\n[KeyMap]\nRewind = F8\n";
      put(target, before, 0666);
      std::string text;
      ASSERT_EQ(cvx::platform::read_config_text_said(target.string(), 1 << 20, &text),
                cvx::platform::ConfigRead::kNotTaken);
      if (mended) ::chmod(target.c_str(), 0644);
      testing::internal::CaptureStderr();
      const bool first = road.write(target, "[KeyMap]\nRewind = F2\n");
      const bool second = road.write(target, "[KeyMap]\nRewind = F2\n");
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_FALSE(first);
      EXPECT_FALSE(second);
      EXPECT_EQ(slurp(target), before);
      EXPECT_EQ(mode_of(target), mended ? 0644u : 0666u);
      EXPECT_EQ(count(said, "kept as it is"), 1u) << said;
      EXPECT_NE(said.find(mended ? "start the program again" : "chmod 644 "), std::string::npos) << said;
      // What the road meant to write is what this run reads there from now on.
      ASSERT_EQ(cvx::platform::read_config_text_said(target.string(), 1 << 20, &text), cvx::platform::ConfigRead::kOk);
      if (mended) EXPECT_EQ(text, before);
      else EXPECT_NE(text.find(road.write == kRoads[2].write ? "volume = 10" : "Rewind = F2"), std::string::npos) << text;
      EXPECT_EQ(slurp(target), before);
    }
  }
}

// A file the door took is replaced on every road; a link at it is replaced by the program's own
// file (the file it led to is left as it was), said once.
TEST(KeptConfig, ALinkAtATakenFileIsReplacedWithALineThatSaysSo) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    cvx_test::TempDir dir;
    fs::create_directory(dir / "mine");
    const fs::path real = dir / "mine" / "config.ini";
    const fs::path link = dir / "config.ini";
    put(real, "[KeyMap]\nRewind = F8\n", 0644);
    fs::create_symlink(real, link);
    std::string text;
    ASSERT_EQ(cvx::platform::read_config_text_said(link.string(), 1 << 20, &text), cvx::platform::ConfigRead::kOk);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(road.write(link, "[KeyMap]\nRewind = F2\n"));
    EXPECT_TRUE(road.write(link, "[KeyMap]\nRewind = F2\n"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("kept as it is"), std::string::npos) << said;
    EXPECT_EQ(count(said, link.string() + " was a link (to " + real.string() + "): it is replaced by a file of its own"),
              1u)
        << said;
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_NE(slurp(link).find(road.write == kRoads[2].write ? "volume = 10" : "Rewind = F2"), std::string::npos);
    EXPECT_EQ(slurp(real), "[KeyMap]\nRewind = F8\n");
    EXPECT_EQ(mode_of(link), 0644u);
    // Nothing but the two names is left in either folder.
    size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) entries += e.is_regular_file() || e.is_symlink();
    EXPECT_EQ(entries, 2u);
  }
}

// The one caller whose record is the file itself: a writer that read the file after it was taken
// (the mode mended, then read again) may replace it, and the kept text gives way to the file; one
// that did not read it may not. A refused file that is gone is no file to keep.
TEST(KeptConfig, AWriterThatReadTheMendedFileMayReplaceIt) {
  cvx_test::TempDir dir;
  const fs::path target = dir / "settings.toml";
  put(target, "[audio]\nvolume = 40\n", 0666);
  std::string text;
  ASSERT_EQ(cvx::platform::read_config_text_said(target.string(), 1 << 20, &text), cvx::platform::ConfigRead::kNotTaken);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cvx::platform::replace_config_file(target.string(), "[audio]\nvolume = 1\n"));
  ASSERT_EQ(cvx::platform::read_config_text_said(target.string(), 1 << 20, &text), cvx::platform::ConfigRead::kOk);
  EXPECT_EQ(text, "[audio]\nvolume = 1\n");  // the run's kept text, not the file
  // The player mends it; a writer whose record never read it still keeps it, whatever it claims.
  ::chmod(target.c_str(), 0644);
  EXPECT_FALSE(cvx::platform::replace_config_file(target.string(), "x", nullptr, /*read_it=*/true));
  EXPECT_FALSE(cvx::platform::replace_config_file(target.string(), "x"));
  EXPECT_EQ(slurp(target), "[audio]\nvolume = 40\n");
  // Read again through the door (the file as it is), then replaced from that record.
  ASSERT_EQ(cvx::platform::read_config_text_said(target.string(), 1 << 20, &text), cvx::platform::ConfigRead::kOk);
  EXPECT_EQ(text, "[audio]\nvolume = 40\n");
  EXPECT_TRUE(cvx::platform::replace_config_file(target.string(), "[audio]\nvolume = 41\n", nullptr, true));
  EXPECT_EQ(slurp(target), "[audio]\nvolume = 41\n");
  // Refused again: no kept text stands in for it any more.
  ::chmod(target.c_str(), 0666);
  EXPECT_EQ(cvx::platform::read_config_text_said(target.string(), 1 << 20, &text), cvx::platform::ConfigRead::kNotTaken);

  const fs::path gone = dir / "europe-selection.toml";
  put(gone, "disc = 'theirs'\n", 0666);
  ASSERT_EQ(cvx::platform::read_config_text_said(gone.string(), 1 << 20, &text), cvx::platform::ConfigRead::kNotTaken);
  fs::remove(gone);
  EXPECT_TRUE(cvx::platform::replace_config_file(gone.string(), "disc = 'mine'\n"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp(gone), "disc = 'mine'\n");
}
