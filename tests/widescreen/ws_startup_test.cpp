// A game.toml read by the real loader reaches the widescreen layer through start-up's copy.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/mips_asm.h"
#include "widescreen/ws_startup.h"
#include "ws_fixture.h"

using ws_test::WsTest;
namespace fs = std::filesystem;

// Writes a small game.toml, loads and applies it, then asks the layer's own query functions what
// arrived, so a key lost in parsing or in the copy shows up here.
TEST_F(WsTest, GameTomlReachesTheLayer) {
    cvx_test::TempDir dir;
    fs::create_directories(dir.path() / "licenses");
    std::ofstream(dir.path() / "licenses" / "corvantix-LICENSE") << "x";
    // The keep entry pairs an address with the instruction word expected there. Assembling the
    // word once and printing it as eight hex digits gives the file and the later lookup the same
    // value.
    const cvx_test::AsmResult keep = cvx_test::mips_assemble("slti $v0, $a0, 320");
    char keep_word[16];
    std::snprintf(keep_word, sizeof keep_word, "%08X", keep.words.at(0));
    // The slti list is deliberately out of order and names 80012000 twice; both distinct addresses
    // must still be found after loading.
    std::ofstream(dir / "game.toml") << "[game]\nname=\"T\"\nexe=\"x.exe\"\nload_address=\"80010000\"\n"
                                        "text_size=\"1000\"\n[reriduiler]\nseeds=\"s\"\n"
                                        "[widescreen]\nfull_2d = true\n"
                                        "[widescreen.cull]\nslti_sites = [\"80012000\", \"80011000\", \"80012000\"]\n"
                                        "bltz_sites = [\"80013000\"]\nguard_pixels = 4\nscreen_w_imms = [\"100\"]\n"
                                        "[[widescreen.cull.keep]]\naddress = \"80014000\"\nexpected = \""
                                     << keep_word << "\"\nresult = 1\n";
    const CorvantixV4::GameConfig cfg = CorvantixV4::load_game_config(dir / "game.toml");
    EXPECT_EQ(CorvantixV4::widescreen_apply_game_config(cfg), 5u);
    EXPECT_EQ(psx_ws_is_cull_slti_site(0x80011000u), 1);
    EXPECT_EQ(psx_ws_is_cull_slti_site(0x80012000u), 1);
    EXPECT_EQ(psx_ws_is_cull_bltz_site(0x80013000u), 1);
    // The quoted immediate is read as hexadecimal: "100" is 0x100, or 256, not one hundred.
    EXPECT_EQ(psx_ws_is_cull_w_imm(0x100), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0) << "the configured immediates replace the defaults";
    EXPECT_EQ(psx_ws_clip_edge_width(), 0x100) << "no clip_edge_width: the first width immediate";
    EXPECT_EQ(g_psx_ws_interp_live, 1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    // At 16:9 a 320-pixel picture grows to about 426 pixels, which leaves 53 whole pixels on each
    // side; guard_pixels = 4 makes the margin 57.
    EXPECT_EQ(psx_ws_x_margin(), 53 + 4) << "full_2d makes every frame gameplay; the guard is added";
    // Starts at 0 so that the 1 checked below can only have been written by the call, from the
    // entry's result key.
    uint32_t out = 0;
    EXPECT_EQ(psx_ws_cull_keep_site(0x80014000u, keep.words[0], 0, &out), 1);
    EXPECT_EQ(out, 1u);
}

// Native wide is the title's to allow: its game.toml's native_wide when it names the key, else only
// a game.toml whose cull sites (or automatic screen-x detection) widen the game's own culling.
TEST_F(WsTest, NativeWideNeedsTheTitlesLeave) {
    // Both messages are compared in full, so rewording a refusal means changing it here too.
    const char* const kNeeds = "the game's game.toml does not allow it: it needs native_wide = true or cull sites";
    const char* const kSaysNo = "the game's game.toml sets native_wide = false";
    // The fourth case has a cull site yet is refused, because an explicit false outranks the
    // sites. The last is allowed with no site listed.
    const struct {
        const char* widescreen;
        const char* refusal;  // null: allowed
    } cases[] = {
        {"", kNeeds},
        {"gte_game_mode = true\n", kNeeds},
        {"native_wide = true\n", nullptr},
        {"native_wide = false\n[widescreen.cull]\nslti_sites = [\"80012000\"]\n", kSaysNo},
        {"[widescreen.cull]\nslti_sites = [\"80012000\"]\n", nullptr},
        {"[widescreen.cull]\nauto_screen_x = true\n", nullptr},
    };
    for (const auto& c : cases) {
        cvx_test::TempDir dir;
        fs::create_directories(dir.path() / "licenses");
        std::ofstream(dir.path() / "licenses" / "corvantix-LICENSE") << "x";
        // The case's text follows the [widescreen] header directly, so its bare keys land in that
        // table until it opens [widescreen.cull].
        std::ofstream(dir / "game.toml") << "[game]\nname=\"T\"\nexe=\"x.exe\"\nload_address=\"80010000\"\n"
                                            "text_size=\"1000\"\n[reriduiler]\nseeds=\"s\"\n[widescreen]\n"
                                         << c.widescreen;
        const CorvantixV4::GameConfig cfg = CorvantixV4::load_game_config(dir / "game.toml");
        // The count the start-up line prints is the count the decision reads, with no setter called.
        const size_t counted = CorvantixV4::widescreen_config_site_count(cfg);
        EXPECT_EQ(CorvantixV4::widescreen_apply_game_config(cfg), counted) << c.widescreen;
        const char* refusal = CorvantixV4::widescreen_native_wide_refusal(cfg);
        // A null refusal becomes an empty string, since std::string cannot be built from null.
        EXPECT_EQ(refusal ? std::string(refusal) : "", c.refusal ? std::string(c.refusal) : "") << c.widescreen;
        EXPECT_EQ(CorvantixV4::widescreen_title_native_wide(cfg), c.refusal == nullptr) << c.widescreen;
    }
}
