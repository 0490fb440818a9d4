// Keyboard profiles: names, the folder under the user's configuration folder, listing, save,
// load, rename and the profile in use, through the PlayStation adapter and a generic one.
#include <sys/stat.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "bindings/bindings_internal.h"
#include "bindings/kb_profiles.h"
#include "bindings/launcher_binds.h"
#include "bindings_fixture.h"
#include "launcher/launcher_model.h"

namespace {

using namespace bindings_test;

// Profiles are looked up through environment variables, so SetUp points XDG_CONFIG_HOME into the
// test's own folder. It also clears the two variables that would take precedence, or the tests
// would work on whatever folder those name.
class KbProfilesTest : public BindingsTest {
protected:
    void SetUp() override {
        BindingsTest::SetUp();
        unsetenv("CORVANTIX_KEYBOARD_PROFILES_DIR");
        unsetenv("TESSIL_UI_KEYBOARD_PROFILES_DIR");
        setenv("XDG_CONFIG_HOME", path("xdg").c_str(), 1);
        m = new_model(&kSystemProfilePsx);
        // More players than the adapter has keyboard profiles for, so that the limit met later is
        // the adapter's and not the model's.
        m->players = 8;
        launcher_binds_load(m.get(), path("config.ini").c_str(), path("keybinds.ini").c_str());
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        BindingsTest::TearDown();
    }
    // The folder is not created here. Tests that need files in it beforehand make it themselves,
    // and saving creates it otherwise.
    std::string folder() const { return path("xdg") + "/corvantix/keyboard-profiles"; }
    std::unique_ptr<LauncherModel> m;
};

TEST_F(KbProfilesTest, NameRules) {
    // 0 is accepted, 1 is malformed and 2 is the reserved name Default in any case. The first two
    // names are 32 and 33 characters long, which fixes the limit at 32. Windows device names are
    // refused alone or before a dot, as in con.txt, but COM10 and conx pass because the part
    // before the dot must match whole.
    const struct { const char* name; int result; } cases[] = {
        {"ABCDEFGHIJABCDEFGHIJABCDEFGHIJAB", 0}, {"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABC", 1}, {"", 1},
        {" lead", 1}, {"trail ", 1}, {".lead", 1}, {"trail.", 1}, {"CON", 1}, {"con.txt", 1}, {"Com1", 1},
        {"LPT9.x", 1}, {"nul", 1}, {"COM10", 0}, {"conx", 0}, {"default", 2}, {"DEFAULT", 2},
        {"a:b", 1}, {"a/b", 1}, {"a,b", 1}, {"a*b", 1}, {"a\\b", 1}, {"caf\xC3\xA9", 1}, {"My (2)+_-.x", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(tui_kbp_check_name(c.name), c.result) << c.name;
}

TEST_F(KbProfilesTest, FolderRules) {
    namespace cb = cvx::bindings;
    const TuiKbAdapter* psx = tui_psx_kb_adapter("psx");
    const TuiKbAdapter* ps2 = tui_psx_kb_adapter("ps2");
    EXPECT_EQ(cb::kbp_folder(psx), folder());
    // The two systems use different base folders, and just the second adds its own id as a
    // subfolder.
    EXPECT_EQ(cb::kbp_folder(ps2), path("xdg") + "/tessil-ui/keyboard-profiles/ps2");
    setenv("TESSIL_UI_KEYBOARD_PROFILES_DIR", "/p", 1);
    // The variable replaces the base folder, and the id is still appended to it. The other
    // system's variable, tested next, is the complete folder.
    EXPECT_EQ(cb::kbp_folder(ps2), "/p/ps2");
    setenv("CORVANTIX_KEYBOARD_PROFILES_DIR", "/q", 1);
    EXPECT_EQ(cb::kbp_folder(psx), "/q");
    unsetenv("CORVANTIX_KEYBOARD_PROFILES_DIR");
    unsetenv("TESSIL_UI_KEYBOARD_PROFILES_DIR");
    // With this gone as well, the lookup falls back to .config under HOME.
    unsetenv("XDG_CONFIG_HOME");
    // Copied into a string because the pointer from getenv may not survive the setenv calls that
    // follow.
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(cb::kbp_folder(psx), "/home/someone/.config/corvantix/keyboard-profiles");
    // A home folder however long gives its folder whole; none gives none.
    const std::string long_home = "/" + std::string(2000, 'h');
    setenv("HOME", long_home.c_str(), 1);
    EXPECT_EQ(cb::kbp_folder(psx), long_home + "/.config/corvantix/keyboard-profiles");
    unsetenv("HOME");
    // An empty result means there is no folder at all, rather than a path built from the root or
    // the working folder.
    EXPECT_EQ(cb::kbp_folder(psx), "");
    setenv("HOME", home.c_str(), 1);
}

TEST_F(KbProfilesTest, ListingSavingAndRenaming) {
    std::filesystem::create_directories(folder());
    // Four of these are listed. The extension matches in any case, so c.INI counts. The name in
    // "bad name .ini" ends with a space and breaks the name rules, and x.txt has the wrong
    // extension.
    for (const char* f : {"b.ini", "A.ini", "c.INI", "Default.ini", "bad name .ini", "x.txt"})
        write_text(folder() + "/" + f, "[player1]\nup = W\n");
    // A folder with a fitting name must not be listed as a profile.
    std::filesystem::create_directory(folder() + "/dir.ini");
    // Each row holds a name of up to 32 characters and its terminator.
    char list[8][33];
    ASSERT_EQ(launcher_binds_kb_profile_list(m.get(), list, 8), 4);
    // Default leads the list and appears once although a Default.ini exists. The others are sorted
    // without regard to case, so A comes before b.
    EXPECT_STREQ(list[0], "Default");
    EXPECT_STREQ(list[1], "A");
    EXPECT_STREQ(list[2], "b");
    EXPECT_STREQ(list[3], "c");
    // The result is the number of rows filled, not the number of profiles found.
    EXPECT_EQ(launcher_binds_kb_profile_list(m.get(), list, 1), 1);

    // B and b are the same profile, so without the overwrite flag the save reports 3, name taken.
    EXPECT_EQ(launcher_binds_kb_profile_save_as(m.get(), 1, "B", 0), 3);
    EXPECT_EQ(launcher_binds_kb_profile_save_as(m.get(), 1, "B", 1), 0);
    // Overwriting keeps the spelling of the existing file. The new spelling is not used, so no
    // second file appears that differs just in case.
    EXPECT_TRUE(std::filesystem::exists(folder() + "/b.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder() + "/B.ini"));
    EXPECT_EQ(read_text(folder() + "/b.ini").rfind("# corvantix keyboard profile", 0), 0u);
    configparser_reads(folder() + "/b.ini");

    // A change of case alone is allowed, since the name it collides with is the profile's own.
    EXPECT_EQ(launcher_binds_kb_profile_rename(m.get(), "b", "B"), 0);
    EXPECT_TRUE(std::filesystem::exists(folder() + "/B.ini"));
    EXPECT_EQ(launcher_binds_kb_profile_rename(m.get(), "B", "A"), 3);
    EXPECT_EQ(launcher_binds_kb_profile_rename(m.get(), "Default", "Z"), 2);
    EXPECT_EQ(launcher_binds_kb_profile_rename(m.get(), "nope", "Z"), 4);
    EXPECT_EQ(launcher_binds_kb_profile_rename(m.get(), "B", "../up"), 1);
    // Finds c.INI, so deletion ignores the case of the extension as the listing does.
    EXPECT_EQ(launcher_binds_kb_profile_delete(m.get(), "c"), 0);
    EXPECT_EQ(launcher_binds_kb_profile_delete(m.get(), "c"), 4);
    EXPECT_EQ(launcher_binds_kb_profile_load(m.get(), 1, "zzz"), 4);
    EXPECT_EQ(launcher_binds_kb_profile_load(m.get(), 1, "A"), 5);  // old-format keys only
}

TEST_F(KbProfilesTest, SavedFromAnyPlayerLoadsIntoAny) {
    launcher_binds_set_button(m.get(), 4, 6, 44);  // player 4 cross: Space
    // Player numbers are left out of what a profile means: it is saved from player 4 here and
    // loaded into player 2 below.
    ASSERT_EQ(launcher_binds_kb_profile_save_as(m.get(), 4, "Space Cross", 0), 0);
    struct stat st {};
    ASSERT_EQ(stat(folder().c_str(), &st), 0);
    // The save created the folder, open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    char in_use[33];
    EXPECT_EQ(launcher_binds_kb_profile_in_use(m.get(), 4, in_use, sizeof in_use), 1);
    EXPECT_STREQ(in_use, "Space Cross");
    EXPECT_EQ(launcher_binds_kb_profile_in_use(m.get(), 2, in_use, sizeof in_use), 1);
    EXPECT_STREQ(in_use, "Default");
    // The stamp stands for one player's keys. Loading a profile that changes them must change it,
    // so a caller can notice without comparing the keys.
    const uint32_t before = launcher_binds_kb_keys_stamp(m.get(), 2);
    // The name is found in any case, but the name reported as in use is the one it was saved
    // under.
    EXPECT_EQ(launcher_binds_kb_profile_load(m.get(), 2, "space cross"), 0);
    EXPECT_NE(launcher_binds_kb_keys_stamp(m.get(), 2), before);
    EXPECT_STREQ(m->key_bind_text[1][6], "Space");
    EXPECT_EQ(launcher_binds_kb_profile_in_use(m.get(), 2, in_use, sizeof in_use), 1);
    EXPECT_STREQ(in_use, "Space Cross");
    EXPECT_EQ(launcher_binds_kb_profile_load(m.get(), 2, "Default"), 0);
    EXPECT_STREQ(m->key_bind_text[1][6], "X");
    // Player 5 is the last with profiles although the model has 8 players. Saving for player 6 is
    // refused with 6.
    EXPECT_EQ(launcher_binds_kb_profiles_supported(m.get(), 5), 1);
    EXPECT_EQ(launcher_binds_kb_profiles_supported(m.get(), 6), 0);
    EXPECT_EQ(launcher_binds_kb_profile_save_as(m.get(), 6, "x", 0), 6);
    EXPECT_EQ(std::filesystem::exists(folder() + "/Space Cross.ini.tmp"), false);
}

// A one-slot adapter without its own file operations takes the generic writer and reader.
int32_t g_keys[2][4];
// Path and slot are ignored: the keys live in g_keys, which outlasts a test, so a test must set
// the row it relies on.
int gget(const TuiKbAdapter*, const char*, int p, int b, int) { return g_keys[p][b]; }
// Both players share the defaults 4, 5, 6 and 7, distinct numbers that show which button was
// reset.
int gdef(const TuiKbAdapter*, int, int b, int) { return 4 + b; }
// Copies one full row, so v must point at four values.
void gapply(const TuiKbAdapter*, const char*, int p, const int32_t* v) { std::memcpy(g_keys[p], v, sizeof g_keys[p]); }
const char* const kIds[4] = {"up", "down", "a", "b"};
// The numbers are 2 players, 4 buttons and 1 slot, matching the size of g_keys. The ids serve as
// the key names in the file.
const TuiKbAdapter kGeneric = {"test", nullptr, nullptr, nullptr, 2, 4, 1, kIds, gget, gdef, gapply,
                               nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(KbProfilesTest, GenericFilesRoundTrip) {
    const std::string dirp = path("gen");
    // One value of each sort: a plain key (Up), a mouse code, an unbound input and a key with a
    // longer name (Space).
    int32_t keys[4] = {82, 513, 0, 44};
    std::memcpy(g_keys[0], keys, sizeof keys);
    ASSERT_EQ(tui_kbp_save_as(&kGeneric, dirp.c_str(), "one", "", 0, 0), 0);
    EXPECT_EQ(read_text(dirp + "/one.ini"),
              "# test keyboard profile: one player's keys. The file name is the\n"
              "# profile's name. Values are SDL key names, which name a key by its\n"
              "# place on the keyboard; \"None\" leaves an input unbound.\n\n[player1]\n"
              "up        = Up\ndown      = None\na         = None\nb         = Space\n");
    // Loaded into the other player from a file that says [player1]: a saved profile carries one
    // player's keys and is not tied to the player it came from.
    EXPECT_EQ(tui_kbp_load(&kGeneric, dirp.c_str(), "one", "", 1), 0);
    EXPECT_EQ(g_keys[1][0], 82);
    EXPECT_EQ(g_keys[1][1], 0);  // mouse codes are written as None outside the SNES adapter
    char name[33];
    EXPECT_EQ(tui_kbp_in_use(&kGeneric, dirp.c_str(), "", 1, name, sizeof name), 1);
    EXPECT_STREQ(name, "one");
    // W is scancode 26. Seeing 4 for up shows that the line under [player3] was not used, and that
    // a load also resets keys the file leaves out, since up was 82 before.
    write_text(dirp + "/p3.ini", "[player3]\nup = W\n[player2]\nb = Frob\n");
    EXPECT_EQ(tui_kbp_load(&kGeneric, dirp.c_str(), "p3", "", 1), 0);
    EXPECT_EQ(g_keys[1][3], 0);  // unknown name: unbound
    EXPECT_EQ(g_keys[1][0], 4);  // missing key: default
    // With [player3] as the sole section there is nothing to read, and the load reports 5 instead
    // of applying defaults.
    write_text(dirp + "/only3.ini", "[player3]\nup = W\n");
    EXPECT_EQ(tui_kbp_load(&kGeneric, dirp.c_str(), "only3", "", 1), 5);
}

}  // namespace

// Both writers replace a profile as every other player file is replaced: the new bytes go to a
// temporary of this process and are renamed over the old file, never written into it. A hard
// link taken before the replace still holds the old profile (a write in place would change both),
// nothing is left beside the profile, and a link planted at a temporary's name is not followed.
TEST_F(KbProfilesTest, ReplacingAProfileNeverWritesIntoTheOldFile) {
    const std::string gen = path("gen_atomic");
    // The same checks run over both writers. Each save passes the overwrite flag, because it is
    // called twice on the same name.
    const struct {
        const char* name;
        std::string file;
        std::function<int()> save;
    } writers[] = {
        {"PlayStation", folder() + "/mine.ini",
         [&] { return launcher_binds_kb_profile_save_as(m.get(), 1, "mine", 1); }},
        {"generic", gen + "/mine.ini", [&] { return tui_kbp_save_as(&kGeneric, gen.c_str(), "mine", "", 0, 1); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(w.save(), 0);
        const std::string first = read_text(w.file);
        ASSERT_FALSE(first.empty());
        // A second name for the same inode. Writing in place would change what is read through
        // both names, while a rename leaves this one on the old inode.
        const std::string kept = w.file + ".link";
        ASSERT_EQ(::link(w.file.c_str(), kept.c_str()), 0);
        // A link at a fixed temporary name beside the profile is not written through.
        const std::string victim = path("victim.txt");
        write_text(victim, "someone else's file\n");
        ASSERT_EQ(::symlink(victim.c_str(), (w.file + ".tmp").c_str()), 0);
        ASSERT_EQ(w.save(), 0);
        EXPECT_EQ(read_text(victim), "someone else's file\n");
        // lstat looks at the name itself. If the planted link had been renamed over the profile,
        // stat would follow it and still see a regular file.
        struct stat l {};
        ASSERT_EQ(::lstat(w.file.c_str(), &l), 0);
        EXPECT_TRUE(S_ISREG(l.st_mode));
        ::unlink((w.file + ".tmp").c_str());
        // No key changed between the saves, so the text is equal either way. Equal text cannot
        // prove a replacement, which is why the inode numbers are compared next.
        EXPECT_EQ(read_text(w.file), first);
        EXPECT_EQ(read_text(kept), first);
        struct stat a {}, b {};
        ASSERT_EQ(::stat(w.file.c_str(), &a), 0);
        ASSERT_EQ(::stat(kept.c_str(), &b), 0);
        EXPECT_NE(a.st_ino, b.st_ino) << "the profile was written in place";
        ::unlink(kept.c_str());
        // The planted link was removed above, so any name with .tmp still in the folder was left
        // by the writer.
        const std::string dir = w.file.substr(0, w.file.rfind('/'));
        for (const auto& e : std::filesystem::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}
