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
