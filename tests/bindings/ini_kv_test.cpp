// The single-key INI writer over small fixture files.
#include <sys/stat.h>

#include "base/ini_kv.h"
#include "platform/config_door.h"
#include "platform/kept_config.h"
#include "bindings_fixture.h"

namespace {

using namespace bindings_test;

// One edit and the exact bytes the file must hold afterwards. The section and key are given in the
// caller's spelling, which may differ in case from the file's.
struct KvCase {
    const char* name;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    // May be null, which writes the key with nothing after the equals sign.
    const char* value;
    const char* after;
};

// The rows fix the order of choice: a live line in the first matching section, then a commented
// line for the same key, then a new line before that section's closing blank lines, then a new
// section at the end of the file. Matching ignores case. The key is written in the caller's
// spelling, while the header keeps its own, so turbo=Tab under [keymap] becomes Turbo = F1 and
// [keymap] stays.
const KvCase kCases[] = {
    {"replaces the live line, keeps the rest", "# top\n[keymap]\n; note\nturbo=Tab\n\nReset = Ctrl+R\n[Other]\nx = 1\n",
     "KeyMap", "Turbo", "F1", "# top\n[keymap]\n; note\nTurbo = F1\n\nReset = Ctrl+R\n[Other]\nx = 1\n"},
    {"a longer key is not the key", "[KeyMap]\nTurboToggle = F9\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\nTurboToggle = F9\nTurbo = Tab\n"},
    {"commented line taken when no live one", "[KeyMap]\n# Turbo = Tab\nPause = P\n", "KeyMap", "Turbo", "F2",
     "[KeyMap]\nTurbo = F2\nPause = P\n"},
    {"live line wins over the comment", "[KeyMap]\n# Turbo = Tab\nTurbo\t= Q\n", "KeyMap", "Turbo", "F2",
     "[KeyMap]\n# Turbo = Tab\nTurbo = F2\n"},
    {"new key before the closing blank lines", "[KeyMap]\nPause = P\n\n\n[Video]\nScale = 2\n", "KeyMap", "Turbo",
     "Tab", "[KeyMap]\nPause = P\nTurbo = Tab\n\n\n[Video]\nScale = 2\n"},
    {"CRLF comes back as LF", "[KeyMap]\r\nPause = P\r\n", "KeyMap", "Pause", "F3", "[KeyMap]\nPause = F3\n"},
    {"missing section appended after an empty line", "[Video]\nScale = 2", "KeyMap", "Turbo", "Tab",
     "[Video]\nScale = 2\n\n[KeyMap]\nTurbo = Tab\n"},
    {"no extra empty line when the file ends with one", "[Video]\n\n", "KeyMap", "Turbo", "Tab",
     "[Video]\n\n[KeyMap]\nTurbo = Tab\n"},
    {"null value writes an empty value", "[KeyMap]\nTurbo = Tab\n", "KeyMap", "Turbo", nullptr,
     "[KeyMap]\nTurbo = \n"},
    {"key of another section untouched", "[Video]\nTurbo = 1\n[KeyMap]\n", "KeyMap", "Turbo", "Tab",
     "[Video]\nTurbo = 1\n[KeyMap]\nTurbo = Tab\n"},
    {"all-blank section: right after the header", "[KeyMap]\n\n\n[B]\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\nTurbo = Tab\n\n\n[B]\n"},
    {"missing file", nullptr, "KeyMap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
    {"empty file", "", "KeyMap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
    {"header without a closing bracket", "[KeyMap\nTurbo = 1\n", "KeyMap", "Turbo", "2", "[KeyMap\nTurbo = 2\n"},
    {"only the first of two same-named sections", "[KeyMap]\nA = 1\n[KeyMap]\nTurbo = 1\n", "KeyMap", "Turbo", "2",
     "[KeyMap]\nA = 1\nTurbo = 2\n[KeyMap]\nTurbo = 1\n"},
};

class IniKvTest : public BindingsTest {};

TEST_F(IniKvTest, TableOfEdits) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("config.ini");
        // All rows share one path, so the result of the row before must go first. A row with a
        // null before needs the file to be absent.
        std::filesystem::remove(file);
        if (c.before) write_text(file, c.before);
        EXPECT_EQ(launcher_ini_kv_write(file.c_str(), c.section, c.key, c.value), 1);
        // The whole file is compared, so a stray change to any other line fails the row.
        EXPECT_EQ(read_text(file), c.after);
        // The broken header is the input's own: configparser refuses it before and after.
        if (std::string(c.before ? c.before : "").rfind("[KeyMap\n", 0) != 0) configparser_reads(file);
        // A successful write must also have cleared its temporary, which was renamed or removed.
        EXPECT_FALSE(std::filesystem::exists(cvx::bindings::temp_path_for(file)));
    }
}

TEST_F(IniKvTest, UnreadableExistingFileIsRefusedAndKept) {
    // A directory standing at the path.
    // The folder stays; the change lasts for the run, where the run's readers find it.
    const std::string folder = path("config.ini");
    // A file cannot be renamed over a folder, so the edit has no way to reach the disk at this
    // path.
    std::filesystem::create_directory(folder);
    // A result of 1 means that the change holds for this run. It does not promise that the change
    // is on disk.
    EXPECT_EQ(launcher_ini_kv_write(folder.c_str(), "KeyMap", "Turbo", "Tab"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::string run_text;
    EXPECT_TRUE(cvx::platform::kept_config_text(folder, &run_text));
    EXPECT_NE(run_text.find("Turbo = Tab"), std::string::npos) << run_text;

    // A file that cannot be read (through the test seam: the suite runs as root).
    const std::string file = path("other.ini");
    const std::string text = "[Video]\nScale = 2\n[KeyMap]\nPause = P\n";
    write_text(file, text);
    // One read is made to fail. The file exists but its text is unknown, and writing just the new
    // key would lose the Video section and Pause, so the edit is refused with 0.
    cvx::bindings::test_fail_reads(1);
    EXPECT_EQ(launcher_ini_kv_write(file.c_str(), "KeyMap", "Turbo", "Tab"), 0);
    EXPECT_EQ(read_text(file), text);
    // The single failure is used up by now, so the same call goes through. The refusal leaves
    // nothing behind that blocks a later edit.
    EXPECT_EQ(launcher_ini_kv_write(file.c_str(), "KeyMap", "Turbo", "Tab"), 1);
}

TEST_F(IniKvTest, FailedReplaceLeavesTheFileAndNoTemporary) {
    const std::string file = path("config.ini");
    // A first write puts a good file in place, so that there is something the failed replace could
    // damage.
    ASSERT_EQ(launcher_ini_kv_write(file.c_str(), "KeyMap", "Turbo", "Tab"), 1);
    const std::string first = read_text(file);
    {
        // The temporary cannot be written whole (the file-size limit stands in for a full disk).
        const cvx_test::FileSizeLimit full(8);
        // Not written, but kept for the run (said once, where the change is made).
        EXPECT_EQ(launcher_ini_kv_write(file.c_str(), "KeyMap", "Turbo", "F1"), 1);
    }
    // The disk still holds Tab, while the configuration reader two lines further on answers F1:
    // readers that go through it see the kept change, plain file readers do not.
    EXPECT_EQ(read_text(file), first);
    EXPECT_TRUE(bindings_test::temporaries_beside(file).empty());
    EXPECT_NE(cvx::platform::read_config_file(file, 1 << 20).text.find("Turbo = F1"), std::string::npos);
    // The notice names the file by its full path. The reason in brackets comes from the system, so
    // the check stops at the opening bracket.
    EXPECT_NE(cvx::platform::config_unwritten_take_unshown().find(file + " could not be written ("), std::string::npos);
}

}  // namespace
