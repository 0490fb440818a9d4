// keybinds.ini: the PlayStation keyboard store, its golden file and the round trip with the
// runtime's own reader and writer.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/bind_files.h"
#include "bindings/kb_adapter.h"
#include "bindings_fixture.h"
#include "host/keyboard_bindings.h"

namespace {

using namespace bindings_test;

class PsxBindsTest : public BindingsTest {
protected:
    std::string file() const { return path("keybinds.ini"); }
    int get(int p, int i, int slot = 0) { return tui_psx_binds_get_slot(file().c_str(), p, i, slot); }

    // The runtime reads the folder's keybinds.ini; every code must equal the store's.
    void expect_runtime_agrees() {
        psx_keybinds_reset_all();
        psx_keybinds_init((dir.path().string() + "/").c_str());
        for (int p = 0; p < 5; ++p)
            for (int i = 0; i < 24; ++i) {
                // The runtime's rows are its own order; both name the same keys.
                int row = -1;
                for (int r = 0; r < psx_keybinds_button_count(); ++r)
                    if (std::strcmp(psx_keybinds_button_name(r), kPsxKbKeyName[i]) == 0) row = r;
                ASSERT_GE(row, 0) << kPsxKbKeyName[i];
                EXPECT_EQ(psx_keybinds_get_button(p + 1, row), get(p, i, 0)) << p << " " << kPsxKbKeyName[i];
                EXPECT_EQ(psx_keybinds_get_button_alt(p + 1, row), get(p, i, 1)) << p << " " << kPsxKbKeyName[i];
            }
        psx_keybinds_reset_all();
    }
};

TEST_F(PsxBindsTest, FreshStoreWritesTheGoldenFile) {
    tui_psx_binds_init(file().c_str());
    EXPECT_EQ(read_text(file()), golden("keybinds_fresh.ini"));
    configparser_reads(file());
    for (int p = 0; p < 5; ++p) EXPECT_EQ(tui_psx_binds_is_default(file().c_str(), p), 1);
    EXPECT_EQ(tui_psx_binds_check_saved(file().c_str()), 1);
    expect_runtime_agrees();
}

TEST_F(PsxBindsTest, ReadingRules) {
    struct Case {
        const char* name;
        const char* text;
        int player, input, primary, alt;
        bool rewritten;  // the load rewrote the file
    };
    const std::string overlong = "[player1]\ncross = K\ncircle = " + std::string(300, 'J') + "\n";
    const Case cases[] = {
        {"old format: only up under player 1 resets all", "[player1]\nup = W\n", 0, 0, 82, 0, true},
        {"player 2 all None gets the defaults",
         "[player1]\ncross = K\n[player2]\nup=None\ndown=None\nleft=None\nright=None\ntriangle=None\ncircle=None\n"
         "cross=None\nsquare=None\nl1=None\nl2=None\nr1=None\nr2=None\nl3=None\nr3=None\nstart=None\nselect=None\n"
         "ls_up=None\nls_down=None\nls_left=None\nls_right=None\nrs_up=None\nrs_down=None\nrs_left=None\nrs_right=None\n",
         1, 6, 27, 0, false},
        {"primary and mouse alternate", "[player1]\ncross = X, Mouse1\n", 0, 6, 27, 513, false},
        {"keys lower-cased, aliases", "[player1]\nCROSS = lshift , rmb\n", 0, 6, 225, 515, false},
        {"player 6 ignored", "[player1]\ncross = K\n[player6]\ncross = J\n", 4, 6, 27, 0, false},
        {"40-character name reads 0", "[player1]\ncross = ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ\n", 0, 6, 0, 0, false},
        {"unknown name reads 0", "[player1]\ntriangle = Frobnicate\n", 0, 4, 0, 0, false},
        {"header in upper case selects nothing", "[player1]\ncross = K\n[PLAYER2]\ncross = J\n", 1, 6, 27, 0, false},
        {"overlong line dropped whole",
         overlong.c_str(), 0, 5, 22, 0, false},
        {"semicolon comment", "[player1]\n; cross = J\ncircle = K\n", 0, 6, 27, 0, false},
        {"damaged file: defaults", "\x7f\x45\x4c\x46 not an ini file\n\xff\xfe", 0, 6, 27, 0, true},
    };
    const std::string bad = file() + ".bad";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tui_psx_binds_forget();
        std::remove(bad.c_str());
        write_text(file(), c.text);
        tui_psx_binds_init(file().c_str());
        EXPECT_EQ(get(c.player, c.input, 0), c.primary);
        EXPECT_EQ(get(c.player, c.input, 1), c.alt);
        EXPECT_EQ(read_text(file()) != c.text, c.rewritten);
        // A file the store rewrites whole is kept beside the new one, as it was.
        std::FILE* kept = std::fopen(bad.c_str(), "rb");
        EXPECT_EQ(kept != nullptr, c.rewritten);
        if (kept) {
            std::fclose(kept);
            EXPECT_EQ(read_text(bad), c.text);
        }
        // ...and the launcher is given a sentence naming both files, once.
        const std::string notice = cvx::bindings::take_refused_file_notice();
        EXPECT_EQ(!notice.empty(), c.rewritten) << notice;
        if (c.rewritten) EXPECT_NE(notice.find("The old file was kept as " + bad + "."), std::string::npos) << notice;
        EXPECT_EQ(cvx::bindings::take_refused_file_notice(), "");
    }
    std::remove(bad.c_str());
}

// A damaged file that cannot be copied aside (something else sits at its .bad name) is not
// written over: the player's only copy stays, the defaults are used for this run, and the
// notice says the file was left alone.
TEST_F(PsxBindsTest, DamagedFileThatCannotBeKeptIsNotReplaced) {
    const std::string text = "\x7f\x45\x4c\x46 not an ini file\n";
    // Every name a copy could be kept under (".bad", ".bad.1" ... ".bad.999") is taken by a folder.
    const std::filesystem::path bad = file() + ".bad";
    std::filesystem::create_directory(bad);
    for (int n = 1; n < 1000; ++n) std::filesystem::create_directory(file() + ".bad." + std::to_string(n));
    write_text(file(), text);
    tui_psx_binds_forget();
    tui_psx_binds_init(file().c_str());
    EXPECT_EQ(read_text(file()), text);
    EXPECT_EQ(get(0, 6, 0), 27);  // Cross on X, the default
    const std::string notice = cvx::bindings::take_refused_file_notice();
    EXPECT_NE(notice.find("The file was left as it is"), std::string::npos) << notice;
    std::filesystem::remove(bad);
    for (int n = 1; n < 1000; ++n) std::filesystem::remove(file() + ".bad." + std::to_string(n));
}

TEST_F(PsxBindsTest, MouseAlternateWritesBackTheSameValue) {
    write_text(file(), "[player1]\ncross = X, Mouse1\n");
    tui_psx_binds_init(file().c_str());
    tui_psx_binds_save(file().c_str());
    EXPECT_NE(read_text(file()).find("\ncross     = X, Mouse1\n"), std::string::npos);
    expect_runtime_agrees();
}

TEST_F(PsxBindsTest, SlotsNeverHoldTheSameKey) {
    const char* f = file().c_str();
    const std::string keep = file();
    tui_psx_binds_init(keep.c_str());
    tui_psx_binds_set_slot(keep.c_str(), 0, 6, 1, 27);  // alternate X while the primary is X
    EXPECT_EQ(get(0, 6, 0), 0);
    EXPECT_EQ(get(0, 6, 1), 27);
    tui_psx_binds_set(keep.c_str(), 0, 6, 27);  // primary X takes it back from the alternate
    EXPECT_EQ(get(0, 6, 0), 27);
    EXPECT_EQ(get(0, 6, 1), 0);
    // The adapter's apply with the same code in both slots leaves the alternate set.
    const TuiKbAdapter* a = tui_psx_kb_adapter("psx");
    ASSERT_NE(a, nullptr);
    int32_t values[48];
    for (int i = 0; i < 24; ++i) values[2 * i] = kPsxDefaults[i], values[2 * i + 1] = 0;
    values[2 * 6] = values[2 * 6 + 1] = 44;
    a->apply(a, keep.c_str(), 2, values);
    EXPECT_EQ(get(2, 6, 0), 0);
    EXPECT_EQ(get(2, 6, 1), 44);
    EXPECT_EQ(tui_psx_binds_default_key(4, 14, 0), 40);
    EXPECT_EQ(tui_psx_binds_default_key(4, 14, 1), 0);
    EXPECT_EQ(tui_psx_binds_get(keep.c_str(), 5, 0), 0);
    EXPECT_EQ(tui_psx_binds_get(keep.c_str(), 0, 24), 0);
    EXPECT_EQ(tui_psx_binds_check_saved(keep.c_str()), 1);
    configparser_reads(keep);
    expect_runtime_agrees();
    (void)f;
}

TEST_F(PsxBindsTest, RuntimeDefaultFileReadsToTheSameCodesAndKeepsItsGunSection) {
    psx_keybinds_reset_all();
    psx_keybinds_init((dir.path().string() + "/").c_str());  // the runtime writes its default file
    psx_keybinds_set_button_alt(2, 4, 44);                  // player 2 cross: Space as second key
    psx_keybinds_save();
    psx_keybinds_reset_all();
    tui_psx_binds_init(file().c_str());
    EXPECT_EQ(get(1, 6, 1), 44);
    expect_runtime_agrees();
    // A change through the store keeps the runtime's [guncon] lines.
    const std::string before = read_text(file());
    const std::string gun = before.substr(before.find("[guncon]"));
    tui_psx_binds_set(file().c_str(), 3, 0, 26);
    const std::string after = read_text(file());
    ASSERT_NE(after.find("[guncon]"), std::string::npos);
    EXPECT_EQ(after.substr(after.find("[guncon]")), gun);
    expect_runtime_agrees();
}

TEST_F(PsxBindsTest, ProfilesLoadIntoAnyPlayer) {
    tui_psx_binds_init(file().c_str());
    tui_psx_binds_set(file().c_str(), 3, 4, 10);       // player 4 triangle: G
    tui_psx_binds_set_slot(file().c_str(), 3, 5, 1, 514);
    const std::string prof = path("mine.ini");
    ASSERT_EQ(tui_psx_binds_save_profile(file().c_str(), 3, prof.c_str()), 1);
    EXPECT_EQ(read_text(prof).find("# corvantix keyboard profile"), 0u);
    EXPECT_NE(read_text(prof).find("[player1]\nup        = Up\n"), std::string::npos);
    configparser_reads(prof);
    EXPECT_EQ(tui_psx_binds_matches_profile(file().c_str(), 0, prof.c_str()), 0);
    ASSERT_EQ(tui_psx_binds_load_profile(file().c_str(), 0, prof.c_str()), 1);
    EXPECT_EQ(get(0, 4), 10);
    EXPECT_EQ(get(0, 5, 1), 514);
    EXPECT_EQ(tui_psx_binds_matches_profile(file().c_str(), 0, prof.c_str()), 1);
    // Failures change nothing.
    write_text(path("old.ini"), "[player1]\nup = W\n");
    EXPECT_EQ(tui_psx_binds_load_profile(file().c_str(), 0, path("old.ini").c_str()), 0);
    EXPECT_EQ(tui_psx_binds_load_profile(file().c_str(), 0, path("none.ini").c_str()), 0);
    write_text(path("p3.ini"), "[player3]\ncross = J\n");
    EXPECT_EQ(tui_psx_binds_load_profile(file().c_str(), 1, path("p3.ini").c_str()), 0);
    EXPECT_EQ(tui_psx_binds_load_profile(file().c_str(), 2, path("p3.ini").c_str()), 1);
    EXPECT_EQ(get(2, 6), 13);
    EXPECT_EQ(tui_psx_binds_save_profile(file().c_str(), 0, ""), 0);
}

TEST_F(PsxBindsTest, HostDefaultsWriteKeyByKey) {
    write_text(file(), "# mine\n[player1]\ncross = K\n\n[extra]\nkeep = 1\n");
    int32_t rows[1][24];
    std::memcpy(rows[0], kPsxDefaults, sizeof rows[0]);
    rows[0][0] = 513;  // a mouse code is not a host default
    tui_psx_binds_host_defaults(rows, 1);
    EXPECT_EQ(tui_psx_binds_default_key(0, 0, 0), 0);
    EXPECT_EQ(tui_psx_binds_default_key(1, 0, 0), 82);
    tui_psx_binds_set(file().c_str(), 0, 6, 27);
    const std::string text = read_text(file());
    EXPECT_EQ(text.rfind("# mine\n[player1]\ncross = X\n", 0), 0u) << text;
    EXPECT_NE(text.find("[extra]\nkeep = 1\n"), std::string::npos);
    EXPECT_EQ(text.find("[player2]"), std::string::npos);
    EXPECT_EQ(tui_psx_binds_check_saved(file().c_str()), 1);
    tui_psx_binds_host_defaults(nullptr, 0);
}

TEST_F(PsxBindsTest, FailedWriteKeepsTheFirstFile) {
    tui_psx_binds_init(file().c_str());
    const std::string first = read_text(file());
    {
        // The temporary cannot be written whole (the file-size limit stands in for a full disk).
        const cvx_test::FileSizeLimit full(8);
        tui_psx_binds_set(file().c_str(), 0, 0, 26);
    }
    EXPECT_EQ(read_text(file()), first);
    EXPECT_TRUE(bindings_test::temporaries_beside(file()).empty());
    EXPECT_EQ(get(0, 0), 26);  // kept in memory for this run
    // What the run reads of the file is the kept text: the game obeys the change.
    EXPECT_EQ(tui_psx_binds_check_saved(file().c_str()), 1);
}

}  // namespace
