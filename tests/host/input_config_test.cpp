// input.ini: the default file, the source-list grammar, the reader's sections and keys, and the
// maps read against an SDL virtual controller.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/input_config.h"
#include "platform/sdl_input.h"
#include "support/machine_fixture.h"
#include "virtual_pad.h"

namespace {

using Sources = std::vector<std::pair<int, int>>;

Sources sources_of(const std::vector<InputSource>& v) {
    Sources out;
    for (const auto& s : v) out.emplace_back(s.kind, s.index);
    return out;
}

const PsxButtonMap& entry(const ControllerMap& m, const std::string& name) {
    for (const auto& e : m)
        if (name == e.name) return e;
    ADD_FAILURE() << "no entry " << name;
    return m[0];
}

std::vector<Sources> all_sources(const ControllerMap& m) {
    std::vector<Sources> out;
    for (const auto& e : m) out.push_back(sources_of(e.sources));
    return out;
}

class InputConfig : public ::testing::Test {
protected:
    void SetUp() override {
        controller_maps_reset_builtin();
        builtin_ = all_sources(controller_map);
        controller_deadzone = 3277;
    }
    void TearDown() override {
        controller_maps_reset_builtin();
        controller_deadzone = 3277;
    }
    void load(const std::string& text) {
        cvx_test::write_text(dir_ / "input.ini", text);
        load_input_config(dir_.path());
    }
    cvx_test::TempDir dir_;
    std::vector<Sources> builtin_;
};

TEST_F(InputConfig, MissingFileIsWrittenByteForByteAndReadsBackAsTheBuiltInMap) {
    controller_deadzone = 100;
    load_input_config(dir_.path());
    const std::string written = cvx_test::read_text(dir_ / "input.ini");
    EXPECT_EQ(written, cvx_test::read_text(std::filesystem::path(CVX_SOURCE_DIR) / "tests/host/golden/input.ini"));
    EXPECT_EQ(written, kDefaultInputIni);
    // Every line ends in one LF, and the fifth line carries the U+2212 minus sign.
    EXPECT_EQ(written.find('\r'), std::string::npos);
    ASSERT_EQ(written.back(), '\n');
    std::istringstream lines(written);
    std::string line;
    for (int i = 0; i < 5; ++i) std::getline(lines, line);
    EXPECT_NE(line.find("+/\xE2\x88\x92;"), std::string::npos) << line;
    EXPECT_EQ(all_sources(controller_map), builtin_);
    EXPECT_EQ(controller_deadzone, 100);  // nothing was read: the built-in map only

    // Read back: the same map and the file's deadzone; the file stays as it was.
    controller_deadzone = 100;
    controller_map[4].sources.clear();
    load_input_config(dir_.path());
    EXPECT_EQ(all_sources(controller_map), builtin_);
    EXPECT_EQ(controller_deadzone, 3277);
    EXPECT_EQ(cvx_test::read_text(dir_ / "input.ini"), written);
}

TEST_F(InputConfig, AnExistingFileIsNeverReplaced) {
    load("[controller]\ndeadzone = 100\n");
    EXPECT_EQ(cvx_test::read_text(dir_ / "input.ini"), "[controller]\ndeadzone = 100\n");
    EXPECT_EQ(controller_deadzone, 100);
    // A folder in the file's place: the built-in map, nothing written.
    std::filesystem::remove(dir_ / "input.ini");
    std::filesystem::create_directory(dir_ / "input.ini");
    controller_map[0].sources.clear();
    load_input_config(dir_.path());
    EXPECT_EQ(all_sources(controller_map), builtin_);
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "input.ini"));
}

TEST(InputSourceGrammar, TokensGiveTheirSources) {
    const struct {
        const char* text;
        Sources want;
    } rows[] = {
        {"b, rt", {{1, 1}, {2, 5}}},
        {"none", {}},
        {"disabled, , none", {}},
        {"DPUP", {{1, 11}}},
        {"leftx", {}},  // a stick axis needs its half
        {"leftx-", {{3, 0}}},
        {"righty+", {{2, 3}}},
        {"lefttrigger", {{2, 4}}},
        {"lefttrigger+", {{2, 4}}},
        {"lefttrigger-", {{3, 4}}},
        {"a+", {{1, 0}}},  // a half on a button is ignored
        {"leftx\xE2\x88\x92", {}},  // U+2212 is no suffix
        {"leftshoulder, lb, l1", {{1, 9}, {1, 9}, {1, 9}}},
        {"south, east, west, north", {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        {"misc1, paddle1, right_paddle1, touchpad, misc6", {{1, 15}, {1, 16}, {1, 16}, {1, 20}, {1, 25}}},
        {"left_trigger, right_trigger-", {{2, 4}, {3, 5}}},
        {"view, menu, guide", {{1, 4}, {1, 6}, {1, 5}}},
        {"lsup, rsright", {{3, 1}, {2, 2}}},
        {"bogus, +, -", {}},
    };
    for (const auto& r : rows) EXPECT_EQ(sources_of(parse_source_list(r.text)), r.want) << r.text;
    EXPECT_EQ(gamepad_button_from_name("leftshoulder"), 9);
}

TEST_F(InputConfig, FileGrammar) {
    load("[mapping]\ncross = b, rt\n");
    EXPECT_EQ(sources_of(entry(controller_map, "cross").sources), (Sources{{1, 1}, {2, 5}}));
    EXPECT_EQ(sources_of(entry(controller_map, "circle").sources), (Sources{{1, 1}}));

    load("[mapping]\nup =\ndown = none\n");
    EXPECT_TRUE(entry(controller_map, "up").sources.empty());
    EXPECT_TRUE(entry(controller_map, "down").sources.empty());

    load("[ MAPPING ]\r\nLS_UP = DPUP\r\n");
    EXPECT_EQ(sources_of(entry(controller_map, "ls_up").sources), (Sources{{1, 11}}));

    load("[mapping]\ncross = b ; then a comment\nsquare = y # another\nbogus = a\nnot a key line\n");
    EXPECT_EQ(sources_of(entry(controller_map, "cross").sources), (Sources{{1, 1}}));
    EXPECT_EQ(sources_of(entry(controller_map, "square").sources), (Sources{{1, 3}}));

    // A per-controller section copies the default map as it stands when the header is read.
    load("[mapping.ABCD]\ncross = b\n[mapping]\ncircle = y\n[mapping.efgh]\ncross = x\n[mapping.abcd]\nsquare = a\n");
    ASSERT_EQ(controller_maps_by_guid.size(), 2u);
    const ControllerMap& before = controller_maps_by_guid.at("abcd");
    EXPECT_EQ(sources_of(entry(before, "cross").sources), (Sources{{1, 1}}));
    EXPECT_EQ(sources_of(entry(before, "circle").sources), (Sources{{1, 1}}));  // built-in
    EXPECT_EQ(sources_of(entry(before, "square").sources), (Sources{{1, 0}}));  // header seen again
    const ControllerMap& after = controller_maps_by_guid.at("efgh");
    EXPECT_EQ(sources_of(entry(after, "circle").sources), (Sources{{1, 3}}));
    EXPECT_EQ(sources_of(entry(after, "cross").sources), (Sources{{1, 2}}));
    EXPECT_EQ(sources_of(entry(controller_map, "cross").sources), (Sources{{1, 0}}));

    PlayerInput p = psx_player_input_initial();
    EXPECT_EQ(&controller_map_for(p), &controller_map);
    std::snprintf(p.guid, sizeof p.guid, "abcd");
    EXPECT_EQ(&controller_map_for(p), &before);
    std::snprintf(p.guid, sizeof p.guid, "ABCD");  // keys are compared exactly
    EXPECT_EQ(&controller_map_for(p), &controller_map);

    // A reload keeps nothing of the earlier file.
    load("");
    EXPECT_TRUE(controller_maps_by_guid.empty());
    EXPECT_EQ(all_sources(controller_map), builtin_);
}

TEST_F(InputConfig, LongLinesAndHugeFilesAreBounded) {
    // An over-long line is dropped whole; the lines after it still count.
    load(std::string(5000, 'x') + "\n[mapping]\ncross = " + std::string(5000, ' ') + "b\nsquare = y\n");
    EXPECT_EQ(sources_of(entry(controller_map, "cross").sources), (Sources{{1, 0}}));
    EXPECT_EQ(sources_of(entry(controller_map, "square").sources), (Sources{{1, 3}}));
    // Nothing past the first MiB is read.
    std::string big = "[mapping]\n";
    while (big.size() < (1u << 20)) big += "; filler filler filler filler filler filler filler filler\n";
    load(big + "cross = b\n");
    EXPECT_EQ(sources_of(entry(controller_map, "cross").sources), (Sources{{1, 0}}));
}

TEST_F(InputConfig, ControllerSection) {
    load("[controller]\nenabled = off\nenabled = maybe\n[mapping.abcd]\ncross = b\n");
    for (const auto& e : controller_map) EXPECT_TRUE(e.sources.empty()) << e.name;
    for (const auto& e : controller_maps_by_guid.at("abcd")) EXPECT_TRUE(e.sources.empty()) << e.name;

    load("[controller]\nenabled = off\nenabled = ON\n");
    EXPECT_EQ(all_sources(controller_map), builtin_);

    const struct {
        const char* value;
        int want;
    } rows[] = {{"40000", 32767}, {"-5", 0}, {"abc", 0}, {"  1200xyz", 1200}, {"99999999999999999999", 32767}};
    for (const auto& r : rows) {
        controller_deadzone = 777;
        load(std::string("[controller]\ndeadzone = ") + r.value + "\n");
        EXPECT_EQ(controller_deadzone, r.want) << r.value;
    }
    // Keys outside [controller] do not set it.
    controller_deadzone = 777;
    load("deadzone = 5\n[other]\ndeadzone = 6\n");
    EXPECT_EQ(controller_deadzone, 777);
}

// The maps against a real SDL device path: an SDL2 virtual controller.
class InputMapsOnAController : public InputConfig {
protected:
    void SetUp() override {
        InputConfig::SetUp();
        if (!test_pads::init_sdl()) GTEST_SKIP() << "SDL's controller subsystem is unavailable";
        pad_ = std::make_unique<test_pads::VirtualPad>("Test Pad", 0x045E, 0x028E);
        ASSERT_TRUE(pad_->ok()) << SDL_GetError();
        handle_ = sdl_input_gamepad_open_device(SDL_NumJoysticks() - 1);
        ASSERT_GE(handle_, 0);
    }
    void TearDown() override {
        sdl_input_gamepad_close(handle_);
        pad_.reset();
        InputConfig::TearDown();
    }
    std::unique_ptr<test_pads::VirtualPad> pad_;
    int handle_ = -1;
};

TEST_F(InputMapsOnAController, ListedSourcesPressTheirButtons) {
    load("[mapping]\ncross = b, rt\n");
    EXPECT_EQ(controller_pad_buttons(controller_map, -1, true, 0, 0), -1);
    EXPECT_EQ(controller_pad_buttons(controller_map, handle_, true, 0, 0) & 0xFFFF, 0xFFFF);
    pad_->button(SDL_CONTROLLER_BUTTON_B, true);
    // B presses Cross and (built-in) Circle.
    EXPECT_EQ(controller_pad_buttons(controller_map, handle_, true, 0, 0) & 0xFFFF, 0x9FFF);
    // Ignored as a button, B presses nothing; the trigger still presses Cross.
    EXPECT_EQ(controller_pad_buttons(controller_map, handle_, true, 0, 1u << 1) & 0xFFFF, 0xFFFF);
    pad_->trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000);
    EXPECT_EQ(controller_pad_buttons(controller_map, handle_, true, 0, 1u << 1) & 0xFFFF, 0xBDFF);  // Cross, R2
    // A threshold above the trigger's value keeps it released.
    EXPECT_EQ(controller_pad_buttons(controller_map, handle_, true, 25000, 1u << 1) & 0xFFFF, 0xFFFF);
    EXPECT_EQ(static_cast<unsigned>(controller_pad_buttons(controller_map, handle_, true, 0, 0)) >> 16, 0xFFFFu);
}

TEST_F(InputMapsOnAController, TheLeftStickPressesTheDpadOnlyWhenReadDigital) {
    load_input_config(dir_.path());
    pad_->axis(SDL_CONTROLLER_AXIS_LEFTY, -3278);
    EXPECT_EQ(controller_pad_buttons(controller_map, handle_, false, 0, 0) & 0xFFFF, 0xFFEF);
    EXPECT_EQ(controller_pad_buttons(controller_map, handle_, true, 0, 0) & 0xFFFF, 0xFFFF);
    pad_->axis(SDL_CONTROLLER_AXIS_LEFTY, -3277);  // on the threshold: not past it
    EXPECT_EQ(controller_pad_buttons(controller_map, handle_, false, 0, 0) & 0xFFFF, 0xFFFF);

    // A section for this controller's GUID text is the map its player reads through.
    char guid[40];
    sdl_input_gamepad_guid(handle_, guid);
    load(std::string("[mapping.") + guid + "]\nup = lefty-\n");
    PlayerInput p = psx_player_input_initial();
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    pad_->axis(SDL_CONTROLLER_AXIS_LEFTY, -20000);
    EXPECT_EQ(controller_pad_buttons(controller_map_for(p), handle_, true, 0, 0) & 0xFFFF, 0xFFFF);
    EXPECT_EQ(controller_pad_buttons(controller_map_for(p), handle_, false, 0, 0) & 0xFFFF, 0xFFEF);
}

}  // namespace
