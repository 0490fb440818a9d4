// input.ini: the gamepad binding store and the round trip with the runtime's input.ini reader.
#include "bindings/bindings_internal.h"
#include "bindings_fixture.h"
#include "host/input_config.h"

namespace {

using namespace bindings_test;

// Exercises the gamepad store on input.ini: what loading rewrites, how pads are named, placed and
// deleted, and what happens at the size limits or when a write fails. After most changes the
// runtime loads the same file and its maps are compared with the store's answers, source by
// source. The store keeps its contents in memory and writes the file as changes are made. A pad
// without its own binding falls back to the shared [mapping] section for its label.
const char* const kGuidA = "030000005e0400008e02000014010000";
const char* const kGuidB = "03000000de280000ff11000001000000";

class PadBindsTest : public BindingsTest {
protected:
    std::string file() const { return path("input.ini"); }
    // Keeps the path in a member, because c_str() on the temporary from file() would dangle. The
    // pointer is good until the next call of f().
    const char* f() { file_ = file(); return file_.c_str(); }
    std::string source(const char* guid, int b) {
        char out[48];
        tui_pad_binds_source(&kPsxPadSpec, f(), guid, b, out, sizeof out);
        return out;
    }
    std::string label(const char* guid, int b) {
        char out[32];
        tui_psx_pad_binds_label(f(), guid, b, out, sizeof out);
        return out;
    }

    // The runtime reads the same file to the same per-pad sources and the same deadzone.
    void expect_runtime_agrees(const std::vector<std::string>& guids, int deadzone) {
        // Takes the folder, not the file, and fills the global controller_* variables read below.
        load_input_config(dir.path());
        EXPECT_EQ(controller_deadzone, deadzone);
        // Order counts: the same sources in another order are a mismatch.
        auto same = [](const std::vector<InputSource>& a, const std::vector<InputSource>& b) {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i].kind != b[i].kind || a[i].index != b[i].index) return false;
            return true;
        };
        for (int b = 0; b < 24; ++b) {
            const auto& entry = controller_map[static_cast<size_t>(b)];
            // The runtime's table and the launcher's spec may list the buttons in different
            // orders, so they are paired by name. If a name is missing, mine stays -1 and the
            // assertion leaves this helper, though not the calling test.
            int mine = -1;
            for (int k = 0; k < 24; ++k)
                if (std::string(kPsxPadSpec.keys[k]) == entry.name) mine = k;
            ASSERT_GE(mine, 0);
            // The launcher's text goes through the runtime's own parser, so both sides are
            // compared as kind and index, not as spelling.
            EXPECT_TRUE(same(entry.sources, parse_source_list(source(nullptr, mine)))) << entry.name;
            for (const auto& g : guids) {
                const auto it = controller_maps_by_guid.find(g);
                ASSERT_NE(it, controller_maps_by_guid.end()) << g;
                EXPECT_TRUE(same(it->second[static_cast<size_t>(b)].sources, parse_source_list(source(g.c_str(), mine))))
                    << g << " " << entry.name;
            }
        }
        // Catches extra pads in the runtime's map, such as a section left behind after a delete.
        EXPECT_EQ(controller_maps_by_guid.size(), guids.size());
    }
    std::string file_;
};

TEST_F(PadBindsTest, MissingFileGetsTheSeedAndDefaults) {
    tui_psx_pad_binds_init(f());
    EXPECT_EQ(read_text(file()), golden("input_fresh.ini"));
    configparser_reads(file());
    expect_runtime_agrees({}, 3277);
}

TEST_F(PadBindsTest, LoadRewritesOnlyWhatNeedsIt) {
    struct Case {
        const char* name;
        const char* text;
        bool rewritten;
        const char* must_contain;
    };
    // The third row names only "up", so "down" keeps its default dpdown. Both directions would
    // then share one input, which is what triggers the repair to dpup.
    const Case cases[] = {
        {"no ls_/rs_ lines: rewritten, [controller] kept",
         "[controller]\nenabled = false\ndeadzone = 5000\n[mapping]\nup = dpup\n", true,
         "[controller]\nenabled = false\ndeadzone = 5000\n[mapping]\nup        = dpup\n"},
        {"current file left alone", "[mapping]\nls_up = lefty-\n", false, "ls_up = lefty-"},
        {"up on dpdown while down is dpdown is healed", "[mapping]\nup = dpdown\nls_up = lefty-\n", true,
         "up        = dpup\n"},
        {"none and disabled both write none", "[mapping]\nl3 = disabled\nr3 = NONE\nls_up = lefty-\n[mapping.x]\nup = dpdown\n",
         true, "l3        = none\nr3        = none\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(file(), c.text);
        tui_psx_pad_binds_init(f());
        // Loading alone would leave the last row's file as it is, since it has an ls_ line.
        // Remembering a new pad makes the store write everything out.
        if (c.rewritten) tui_psx_pad_binds_remember(f(), "zz", "", -1);  // force a write for the last case
        const std::string after = read_text(file());
        EXPECT_EQ(after != c.text, c.rewritten);
        EXPECT_NE(after.find(c.must_contain), std::string::npos) << after;
        configparser_reads(file());
    }
    // The store still holds the last row, where l3 (button 12) was disabled. Its source is
    // unbound, yet its label shows the default.
    EXPECT_EQ(source(nullptr, 12), "");
    EXPECT_EQ(label(nullptr, 12), "leftstick");  // unbound shared source shows the default
}

TEST_F(PadBindsTest, PadSectionsNamesAndPlaces) {
    write_text(file(),
               "[controller]\ndevice = 0\n[gamepads]\n" + std::string(kGuidA) + " = Pad A\n[MAPPING." +
                   "030000005E0400008E02000014010000]\ndeadzone = 250\ncross = b\nls_up = lefty-\n");
    tui_psx_pad_binds_init(f());
    // The section spells the GUID in upper case and [gamepads] in lower case, but they count as
    // one pad.
    ASSERT_EQ(tui_psx_pad_binds_known_count(f()), 1);
    EXPECT_EQ(source(kGuidA, 6), "b");
    // 250 is capped at 100. A pad the store does not know gets 10.
    EXPECT_EQ(tui_psx_pad_binds_deadzone(f(), kGuidA), 100);
    EXPECT_EQ(tui_psx_pad_binds_deadzone(f(), "unknown"), 10);

    // "Gamepad" never replaces a name; a custom name survives the controller's own name.
    tui_psx_pad_binds_remember(f(), kGuidA, "Gamepad", -1);
    char name[64];
    tui_psx_pad_binds_name(f(), kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "Pad A");
    tui_psx_pad_binds_rename(f(), kGuidA, "My pad");
    tui_psx_pad_binds_remember(f(), kGuidA, "Xbox 360 Controller", 30);
    tui_psx_pad_binds_name(f(), kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "My pad");
    EXPECT_EQ(tui_psx_pad_binds_deadzone(f(), kGuidA), 30);

    // Bindings by SDL numbers; unknown button number unbinds.
    tui_psx_pad_binds_set(f(), kGuidB, 4, 1, 3, 0);     // triangle: y
    tui_psx_pad_binds_set(f(), kGuidB, 16, 2, 1, -1);   // ls_up: lefty-
    tui_psx_pad_binds_set(f(), kGuidB, 9, 2, 4, 1);     // l2: lefttrigger+
    tui_psx_pad_binds_set(f(), kGuidB, 5, 1, 99, 0);    // circle: no such button
    EXPECT_EQ(source(kGuidB, 4), "y");
    EXPECT_EQ(source(kGuidB, 16), "lefty-");
    EXPECT_EQ(source(kGuidB, 9), "lefttrigger+");
    EXPECT_EQ(source(kGuidB, 5), "");
    EXPECT_EQ(label(kGuidB, 5), "b");  // the shared source shows for an unbound pad source

    char g[40], n[64];
    ASSERT_EQ(tui_psx_pad_binds_known_at(f(), 1, g, sizeof g, n, sizeof n), 1);
    // Pad B was never named, so its name is made from the last eight characters of its GUID. The
    // GUID "abc" is too short for that and gets plain "Controller".
    EXPECT_STREQ(n, "Controller \xE2\x80\xA6" "01000000");
    tui_psx_pad_binds_remember(f(), "abc", "", -1);
    ASSERT_EQ(tui_psx_pad_binds_known_at(f(), 2, g, sizeof g, n, sizeof n), 1);
    EXPECT_STREQ(n, "Controller");
    const std::string text = read_text(file());
    // Sections and keys that the store does not manage, such as device = 0, are kept through all
    // the writes.
    EXPECT_NE(text.find("[controller]\ndevice = 0\n[gamepads]\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("abc = "), std::string::npos);  // unnamed pads are not listed
    EXPECT_NE(text.find("[mapping.abc]"), std::string::npos);
    configparser_reads(file());
    // Pad A's own deadzone of 30 does not change the runtime's general value.
    expect_runtime_agrees({kGuidA, kGuidB, "abc"}, 3277);

    // Deleting a pad frees its place for the next one.
    EXPECT_EQ(tui_psx_pad_binds_delete(f(), kGuidA), 1);
    // A second delete finds nothing and returns 0.
    EXPECT_EQ(tui_psx_pad_binds_delete(f(), kGuidA), 0);
    tui_psx_pad_binds_remember(f(), "0300new", "New", -1);
    ASSERT_EQ(tui_psx_pad_binds_known_at(f(), 0, g, sizeof g, n, sizeof n), 1);
    // The new pad fills place 0, which pad A had, while the others keep their places. Code that
    // holds a place number must not assume it stays with one pad.
    EXPECT_STREQ(g, "0300new");
    tui_psx_pad_binds_reset(f(), kGuidB);
    EXPECT_EQ(source(kGuidB, 4), "y");
    // Circle was unbound above; the reset gives it its default source again.
    EXPECT_EQ(source(kGuidB, 5), "b");
    expect_runtime_agrees({"0300new", kGuidB, "abc"}, 3277);
}

TEST_F(PadBindsTest, RuntimeDefaultFileIsAccepted) {
    // With no file present, the runtime writes its own default one, which the launcher then has to
    // accept.
    load_input_config(dir.path());
    const std::string runtime = read_text(file());
    ASSERT_FALSE(runtime.empty());
    tui_psx_pad_binds_init(f());
    EXPECT_EQ(read_text(file()), runtime);  // current format: not rewritten
    // Ties the two default tables together: a default changed on only one side fails here.
    for (int b = 0; b < 24; ++b) EXPECT_EQ(source(nullptr, b), kPsxPadSpec.defaults[b]);
    tui_psx_pad_binds_save_profile(f(), kGuidA, "Pad", 0, 40);
    expect_runtime_agrees({kGuidA}, 3277);
}

TEST_F(PadBindsTest, SixteenPadsAndLongInput) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(tui_psx_pad_binds_remember(f(), ("g" + std::to_string(i)).c_str(), "", -1), 1);
    const std::string full = read_text(file());
    // The store holds 16 pads. The 17th is refused with 0, and the file must not change.
    EXPECT_EQ(tui_psx_pad_binds_remember(f(), "g16", "", -1), 0);
    EXPECT_EQ(read_text(file()), full);
    // A GUID longer than the record keeps its first 39 characters and is found again by them.
    tui_pad_binds_forget_all();
    write_text(file(), "[mapping]\nls_up = lefty-\n[mapping." + std::string(60, 'a') + "]\ncross = y\n");
    // The GUID in the file and the one asked for are both cut to 39 characters, so they meet. Two
    // GUIDs that differ only after that point would count as one pad.
    EXPECT_EQ(source(std::string(60, 'a').c_str(), 6), "y");
    EXPECT_EQ(tui_psx_pad_binds_known_count(f()), 1);
}

TEST_F(PadBindsTest, SiblingPath) {
    // 1500 characters is far more than a small fixed path buffer would hold.
    const std::string long_folder = "/" + std::string(1500, 'f') + "/";
    const std::string long_base = long_folder + "keybinds.ini";
    const struct {
        const char* base;
        const char* name;
        std::string want;
    } cases[] = {
        {"/a/b/keybinds.ini", "input.ini", "/a/b/input.ini"},
        {"keybinds.ini", "input.ini", "input.ini"},
        {"C:\\x/y\\keybinds.ini", "input.ini", "C:\\x/y\\input.ini"},
        {"/a/", "", ""},
        {nullptr, "input.ini", "input.ini"},
        // However long the folder, the sibling is whole (a cut one would be another file).
        {long_base.c_str(), "input.ini", long_folder + "input.ini"},
    };
    for (const auto& c : cases) EXPECT_EQ(cvx::bindings::sibling_path(c.base, c.name), c.want) << c.want;
}

TEST_F(PadBindsTest, FailedWriteKeepsTheFirstFile) {
    tui_psx_pad_binds_init(f());
    const std::string first = read_text(file());
    {
        // The temporary cannot be written whole (the file-size limit stands in for a full disk).
        const cvx_test::FileSizeLimit full(8);
        // Returns 1 although the write failed: the result tells that the pad was taken into
        // memory, not that it reached the disk.
        EXPECT_EQ(tui_psx_pad_binds_remember(f(), kGuidA, "Pad", -1), 1);  // kept for the run
    }
    EXPECT_EQ(read_text(file()), first);
    // The failed temporary has to be removed as well, or one would be left beside input.ini.
    EXPECT_TRUE(bindings_test::temporaries_beside(file()).empty());
}

}  // namespace
