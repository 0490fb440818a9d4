// Start-up's small decisions: the supersample text reader, the renderer choice, the environment
// overrides of the video switches, the CD speed text, and the disc-set check with its sentence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/launch_disc.h"
#include "host/start_refusal.h"
#include "host/video_options.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;

// The reader returns thousandths, with 0 for refused text. Digits past the third decimal are
// dropped before the range check, so 4.0001 becomes 4000 and passes, while 4.01 becomes 4010 and
// is over the maximum of 4000. One x in either case may end the text, but nothing may follow it,
// not even a space.
TEST(LaunchValues, SupersampleText) {
    const struct {
        const char* text;
        int milli;
    } cases[] = {{"2", 2000},   {"2.5x", 2500}, {"1.125", 1125}, {"4.0001", 4000}, {"4X", 4000}, {"1", 1000},
                 {"0.5", 0},    {"4.5", 0},     {"2,5", 0},      {"4.01", 0},      {"", 0},     {"x", 0},
                 {"2x ", 0},    {"101", 0},     {"-2", 0},       {".5", 0},        {"3.9999", 3999}, {"1x5", 0}};
    for (const auto& c : cases) EXPECT_EQ(psx_ss_parse_milli(c.text), c.milli) << c.text;
    EXPECT_EQ(psx_ss_parse_milli(nullptr), 0);
}

// The match is exact, including case. Anything unknown, such as "4X" or "8x", falls back to speed
// 1, and 0 is kept for instant.
TEST(LaunchValues, DiscSpeedText) {
    const struct {
        const char* text;
        int speed;
    } cases[] = {{"instant", 0}, {"4x", 4}, {"2x", 2}, {"4X", 1}, {"", 1}, {"8x", 1}, {"Instant", 1}};
    for (const auto& c : cases) EXPECT_EQ(disc_speed_divisor(c.text), c.speed) << c.text;
}

// The chosen backend is 0 in every row; what differs is the log, which tells what was asked for. A
// Vulkan request is first turned into OpenGL, so with headless set it logs two lines. The headless
// note appears only when another renderer had been requested.
TEST(LaunchValues, RendererChoiceEndsOnSoftware) {
    const struct {
        int renderer;
        bool headless, hidden_gl;
        std::string log;
    } cases[] = {
        {0, false, false, "corvantix: renderer backend requested: software\n"},
        {1, true, false, "corvantix: renderer backend requested: software (headless)\n"},
        {0, true, false, "corvantix: renderer backend requested: software\n"},
        {1, false, false,
         "corvantix: renderer backend requested: opengl\n"},
        {2, true, false,
         "corvantix: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL instead.\n"
         "corvantix: renderer backend requested: software (headless)\n"},
        {0, true, true,
         "corvantix: renderer backend requested: opengl (hidden context)\n"},
    };
    for (const auto& c : cases) {
        const RendererChoice r = choose_renderer(c.renderer, c.headless, c.hidden_gl);
        EXPECT_EQ(r.backend, 0);
        EXPECT_EQ(r.log, c.log) << c.renderer << c.headless << c.hidden_gl;
    }
}

// Removes the variables it set when it goes out of scope, including when a test returns early. The
// environment is shared by the process, so a leftover value would change later tests that expect
// these names to be unset.
struct EnvGuard {
    std::vector<std::string> names;
    void set(const char* name, const char* value) {
        // The name is recorded first, so the destructor covers each variable that was set. The
        // destructor unsets names and does not bring back an earlier value.
        names.push_back(name);
        ::setenv(name, value, 1);
    }
    ~EnvGuard() {
        for (const auto& n : names) ::unsetenv(n.c_str());
    }
};

// Mixes accepted, refused and empty values in a single pass, with the switches preset to values
// that show whether an override took effect or was dropped.
TEST(LaunchValues, EnvironmentOverridesOfTheVideoSwitches) {
    EnvGuard env;
    env.set("PSX_SUPERSAMPLE", "4.0001");
    env.set("PSX_DYNRES", "");
    env.set("PSX_PRESENT_THREAD_SLOTS", "0");
    env.set("PSX_RENDER_THREAD_FRAMES", "abc");
    env.set("PSX_SCANLINE_STRENGTH", "1.5");
    env.set("PSX_FRAME_GEN", "0");
    env.set("PSX_INTERNAL_RESOLUTION", "0720p");
    env.set("PSX_DYNRES_MIN", "4K");
    env.set("PSX_FRAME_GEN_METHOD", "sideways");
    // Fields not preset here keep their defaults, which is where the 3 slots and 2 frames checked
    // below come from.
    HostVideoSwitches v;
    v.scale = 6;
    v.frame_generation = true;
    v.scanline_strength = 0.25f;
    v.internal_res_env = 0;
    std::string log, err;
    apply_video_environment(v, &log, &err);
    // Clamping has to follow the environment pass, as it works on the scale which that pass leaves
    // behind.
    clamp_internal_scale(v, false, &log);
    EXPECT_EQ(v.ss_milli, 4000);
    EXPECT_EQ(v.dynres_env, 0);  // set but empty counts as off
    EXPECT_EQ(v.present_thread_slots, 3);
    EXPECT_EQ(v.render_thread_frames, 2);
    // 1.5 is not accepted as a strength, so the preset 0.25 stays.
    EXPECT_FLOAT_EQ(v.scanline_strength, 0.25f);
    EXPECT_FALSE(v.frame_generation);
    EXPECT_EQ(v.scale, 4);
    EXPECT_EQ(v.requested_scale, 4);
    EXPECT_EQ(v.internal_res_env, 0);
    // "4K" is stored as its line count, 2160, and is read without regard to case.
    EXPECT_EQ(v.dynres_min_env, 2160);
    // This refusal goes to the log and not to the error text, unlike those compared below. The
    // leading zero is enough to make 0720p unknown.
    EXPECT_NE(log.find("corvantix: PSX_INTERNAL_RESOLUTION=0720p not understood (native, 720p, 1080p, 1440p, 4k, "
                       "5k, 8k, display, or lines)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("corvantix: supersampling 6x clamped to 4x (software maximum)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("corvantix: supersample 4x on the internal-resolution target\n"), std::string::npos) << log;
    // Each refused value is said in one line, and the default stays.
    EXPECT_EQ(err, "corvantix: PSX_PRESENT_THREAD_SLOTS=\"0\" ignored: not a whole number from 2 to 4; using 3\n"
                   "corvantix: PSX_FRAME_GEN_METHOD=sideways ignored (redraw|reprojection)\n"
                   "corvantix: PSX_RENDER_THREAD_FRAMES=\"abc\" ignored: not a whole number from 1 to 8; using 2\n");
}

// The counterpart of the test above, which needs these variables to be absent from the
// environment. With nothing set, the presets stay and nothing is logged.
TEST(LaunchValues, UnsetEnvironmentLeavesTheSwitches) {
    HostVideoSwitches v;
    v.scale = 3;
    v.scanlines = true;
    v.render_thread = true;
    std::string log, err;
    apply_video_environment(v, &log, &err);
    EXPECT_EQ(v.scale, 3);
    EXPECT_TRUE(v.scanlines);
    EXPECT_TRUE(v.render_thread);
    // -1 means the variable was not set, as distinct from the 0 that an empty value gives.
    EXPECT_EQ(v.dynres_env, -1);
    EXPECT_EQ(log, "");
    EXPECT_EQ(err, "");
}

// Either serial may be unknown, and the sentence changes with it. With both missing there is
// nothing to say and the text is empty.
TEST(LaunchValues, WrongDiscSentences) {
    EXPECT_EQ(wrong_disc_sentence_for("VRNP-31842", "TKQZ-60519"), "This disc is VRNP-31842. This build needs TKQZ-60519.");
    EXPECT_EQ(wrong_disc_sentence_for("VRNP-31842", ""), "This disc is VRNP-31842. This build is made for another disc.");
    EXPECT_EQ(wrong_disc_sentence_for("", "TKQZ-60519, VRNP-31842"),
              "No serial was found on this disc. This build needs TKQZ-60519, VRNP-31842.");
    EXPECT_EQ(wrong_disc_sentence_for("", ""), "");
}

// Builds a disc image with a script and returns its cue sheet. The extra arguments go to the shell
// unquoted, so a caller must quote any value that has spaces or backslashes.
fs::path make_disc(const fs::path& dir, const std::string& extra) {
    // A fatal assertion cannot be used in a function that returns a value, so a failed script is
    // recorded here and the path is returned regardless.
    EXPECT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py '" + dir.string() +
                                    "' " + extra + " >/dev/null"),
              0);
    return dir / "disc.cue";
}

TEST(LaunchValues, DiscOutsideTheSetWithoutSerial) {
    cvx_test::TempDir tmp;
    const fs::path plain = make_disc(tmp / "plain", "--exe PROG.EXE --cnf none");
    // This is a reference to tables shared by the whole process, so the test empties them again at
    // its end.
    DiscSetTables& t = disc_set_tables();
    t.roster = {tmp / "one.cue", tmp / "two.cue"};
    t.serials = {"TKQZ-60519", "VRNP-31842"};
    // The counter is read before the check, so that a change afterwards proves a new message was
    // posted.
    const unsigned seq = psx_host_player_message_seq();
    EXPECT_FALSE(validate_disc_for_launch(plain, ""));
    EXPECT_EQ(wrong_disc_sentence(), "No serial was found on this disc. This build needs TKQZ-60519, VRNP-31842.");
    EXPECT_NE(psx_host_player_message_seq(), seq);  // the refusal then records this message

    // One set entry without a serial: the set is open, the disc is taken and the sentence cleared.
    t.serials = {"TKQZ-60519", ""};
    EXPECT_TRUE(validate_disc_for_launch(plain, ""));
    EXPECT_EQ(wrong_disc_sentence(), "");
    t = DiscSetTables{};
}

// The expected serial may be typed in the disc's file-name style: "tkqz_605.19" is compared and
// shown as TKQZ-60519.
TEST(LaunchValues, ExpectedSerialIsShownInItsNormalForm) {
    cvx_test::TempDir tmp;
    const fs::path other =
        make_disc(tmp / "other", "--exe VRNP_318.42 --cnf 'BOOT = cdrom:\\\\VRNP_318.42;1\\n'");
    // With empty set tables, only the serial passed in decides.
    disc_set_tables() = DiscSetTables{};
    EXPECT_FALSE(validate_disc_for_launch(other, "tkqz_605.19"));
    EXPECT_EQ(wrong_disc_sentence(), "This disc is VRNP-31842. This build needs TKQZ-60519.");
    EXPECT_TRUE(validate_disc_for_launch(other, "VRNP-31842"));
}

// Ownership is decided from the listed paths alone; none of these cue files is ever created.
TEST(LaunchValues, DiscOfAnotherProgramOfTheSet) {
    cvx_test::TempDir tmp;
    DiscSetTables& t = disc_set_tables();
    t.roster = {tmp / "d1.cue", tmp / "d2.cue", tmp / "d3.cue"};
    // Disc numbers count from 1, so this program owns d1.cue, the first roster entry.
    t.program_discs = {1};
    EXPECT_FALSE(disc_belongs_to_other_program(tmp / "d1.cue"));
    EXPECT_TRUE(disc_belongs_to_other_program(tmp / "d2.cue"));
    // An empty path belongs to no other program and so is not refused here.
    EXPECT_FALSE(disc_belongs_to_other_program(fs::path()));
    t.program_discs.clear();  // a program that boots every disc owns them all
    EXPECT_FALSE(disc_belongs_to_other_program(tmp / "d2.cue"));
    t = DiscSetTables{};
}

}  // namespace
