// The preference tables of game.toml ([localization], [runtime], [flimbor_timing], [timing],
// [video], [launcher], [audio], [controller]) read straight from TOML text.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "config/runtime_config.h"

using namespace CorvantixV4;

namespace {

// Parses from memory, with /proj as the project folder, so relative paths in the text are expected
// to come back below /proj. The name game.toml is what the parser uses for its own messages.
RuntimeConfig read(const std::string& text) {
    std::istringstream in(text);
    return parse_runtime_block(toml::parse(in, "game.toml"), "/proj");
}

// Returns the text of the exception, or "(accepted)" when the block was read, so a value that
// should be refused but was not shows up as a mismatch.
std::string error_of(const std::string& text) {
    try {
        read(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(accepted)";
}

}  // namespace

TEST(GameConfigRuntime, DefaultsAndLanguage) {
    RuntimeConfig d = read("");
    EXPECT_EQ(d.language, "en");
    // These three are on when the file does not mention them; an empty text must not switch them
    // off.
    EXPECT_TRUE(d.openbios && d.bios_hle && d.hle_scheduler);
    EXPECT_EQ(d.guest_cycle_scale, 1);
    // The sum is 0 when none of the flags is set, which checks in one line that absent keys are
    // reported as absent.
    EXPECT_EQ(d.has_debug_port + d.has_window_title + d.has_controller + d.has_memcard_dir + d.has_pad_modes, 0);

    // The language is taken from [runtime] language first, then [localization] default, then
    // [localization] language. With all three present the result is "ja"; without the first it is
    // "fr".
    EXPECT_EQ(read("[localization]\nlanguage=\"de\"\ndefault=\"fr\"\n[runtime]\nlanguage=\"ja\"\n").language, "ja");
    EXPECT_EQ(read("[localization]\nlanguage=\"de\"\ndefault=\"fr\"\n").language, "fr");
    // Entries with an empty or absent code are dropped without an error, and an absent label falls
    // back to the code. Four entries go in and two remain: "de" labelled "de", and "fr" labelled
    // "Francais".
    RuntimeConfig l = read("[localization]\nlanguages=[{code=\"\",label=\"x\"},{code=\"de\"},{code=\"fr\",label=\"Francais\"},{label=\"no\"}]\n");
    ASSERT_EQ(l.languages.size(), 2u);
    EXPECT_EQ(l.languages[0].label, "de");
    EXPECT_EQ(l.languages[1].label, "Francais");
}

TEST(GameConfigRuntime, RuntimeTableChecks) {
    // Many values sit just outside their limits, such as 65536 for a port. The controller name is
    // put in lower case before it is checked, so "Analog" is reported as 'analog'. A directory is
    // refused for a drive prefix, a leading slash or backslash, a ".." part or a NUL byte. The
    // region floor may be an integer or hex text, and a negative integer is reported in decimal
    // instead of hex. For lists, the message names the offending entry, counted from 0.
    const std::pair<const char*, const char*> cases[] = {
        {"debug_port=-1", "[runtime] debug_port out of range (0..65535): -1"},
        {"debug_port=65536", "[runtime] debug_port out of range (0..65535): 65536"},
        {"controller=\"Analog\"", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"instant_max_per_frame=0", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"overlay_capture_persist_dir=\"C:x\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir=\"\\\\x\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir=\"/x\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir=\"a/../b\"", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"overlay_capture_persist_dir=\"a\\u0000b\"", "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"overlay_region_floor=0x800000",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x00800000"},
        {"overlay_region_floor=-1",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): -1"},
        {"overlay_region_floor=\"x\"", "config field 'runtime.overlay_region_floor': expected hex string, got 'x' (stoul)"},
        {"overlay_native_block=[\"8001\", \"q\"]", "config field 'runtime.overlay_native_block': expected hex string, got 'q' (stoul)"},
        {"warm_cd_routes=[]", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"warm_cd_routes=5", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"warm_cd_routes=[1]", "[[runtime.warm_cd_routes]] entries must be tables"},
        {"warm_cd_routes=[{arm_lba=1}]", "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"warm_cd_routes=[{arm_lba=1,lbas=[2]},{arm_lba=-1,lbas=[2]}]", "[[runtime.warm_cd_routes]] entry 1 arm_lba out of range: -1"},
        {"warm_cd_routes=[{arm_lba=1,lbas=[]}]", "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"warm_cd_routes=[{arm_lba=1,lbas=[2147483648]}]", "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
        {"warm_cd_routes=[{arm_lba=1,lbas=[1],instant_max_per_frame=4097}]",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
        {"warm_cd_routes=[{arm_lba=100,lbas=[200]},{arm_lba=100,lbas=[201]},{arm_lba=100,lbas=[200,5]}]",
         "[[runtime.warm_cd_routes]] entry 2 duplicates route arm 100 / first LBA 200"},
    };
    for (const auto& [key, message] : cases) EXPECT_EQ(error_of(std::string("[runtime]\n") + key + "\n"), message) << key;

    // The 17 routes have different arm values, 0 to 16, so the count is the sole reason for
    // refusal. TOML allows the comma left after the last array element.
    std::string routes = "warm_cd_routes=[";
    for (int i = 0; i < 17; ++i) routes += "{arm_lba=" + std::to_string(i) + ",lbas=[1]},";
    routes += "]";
    EXPECT_EQ(error_of("[runtime]\n" + routes + "\n"), "[[runtime.warm_cd_routes]] must contain 1..16 routes");
    // The older single-table form comes first and counts toward the duplicate test.
    EXPECT_EQ(error_of("[runtime]\nwarm_cd_route={arm_lba=1,lbas=[2]}\nwarm_cd_routes=[{arm_lba=1,lbas=[2]}]\n"),
              "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 1 / first LBA 2");
}

TEST(GameConfigRuntime, RuntimeTableValues) {
    // Mixes accepted spellings: a pad name with capitals, a directory with a doubled slash, and
    // hex text with and without 0x.
    RuntimeConfig r = read(
        "[runtime]\ncontroller=\"DualShock\"\nmemcard_dir=\"cards\"\ninstant_max_per_frame=8\n"
        "overlay_capture_persist_dir=\"caps//x\"\noverlay_region_floor=\"0x80010000\"\n"
        "overlay_autocompile_cmd=\"cc -c $(rm -rf /)\"\noverlay_autocompile_cmd_tcc=\"\"\n"
        "idle_skip_store_counter_sites=[\"80010000\",\"0x10\"]\n"
        "warm_cd_routes=[{arm_lba=100,lbas=[200]},{arm_lba=100,lbas=[201],instant_max_per_frame=7}]\n"
        "[flimbor_timing]\nmode=\"LATE\"\nextra_late=60\n");
    EXPECT_EQ(r.controller, "dualshock");
    EXPECT_EQ(r.memcard_dir, std::filesystem::path("/proj/cards"));
    // The address prefix is kept in the stored value. The limit applies to the physical part, here
    // 0x10000, which is the lowest value allowed.
    EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
    EXPECT_EQ(r.has_overlay_region_floor, 1);
    EXPECT_EQ(r.has_overlay_autocompile_cmd, 1);  // kept as text; never run
    EXPECT_EQ(r.overlay_autocompile_cmd, "cc -c $(rm -rf /)");
    // An empty command counts as not given, so its flag stays 0 although the key is in the file.
    EXPECT_EQ(r.has_overlay_autocompile_cmd_tcc, 0);
    EXPECT_EQ(r.idle_skip_store_counter_sites, (std::vector<uint32_t>{0x80010000u, 0x10u}));
    // Both routes arm at 100 but start with LBA 200 and 201. The duplicate test looks at the pair,
    // so both are kept.
    ASSERT_EQ(r.warm_cd_routes.size(), 2u);
    // The [runtime] table says 8, yet a route without its own limit gets the default of 32.
    EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32);  // not the [runtime] key
    EXPECT_EQ(r.warm_cd_routes[1].instant_max_per_frame, 7);
    EXPECT_EQ(r.flimbor_timing_mode, "late");
    // 60 is the highest value accepted; the next check shows 61 refused for the early counterpart.
    EXPECT_EQ(r.flimbor_extra_late, 60);
    EXPECT_EQ(error_of("[flimbor_timing]\nextra_early=61\n"), "[flimbor_timing] extra_early out of range (0..60): 61");
    // The wording belongs to the TOML library, so this checks just that the text value was not
    // accepted for a boolean.
    EXPECT_EQ(error_of("[runtime]\nopenbios=\"yes\"\n").find("(accepted)"), std::string::npos);
}

TEST(GameConfigRuntime, TimingGates) {
    // A single inline table is accepted in place of an array and becomes a list of one. Without
    // size and mask, the gate compares a full 4-byte word.
    RuntimeConfig one = read("[timing]\nguest_cycle_scale=4\nguest_cycle_scale_gate={addr=0x8001F000,value=1}\n");
    ASSERT_EQ(one.guest_cycle_scale_gate.size(), 1u);
    EXPECT_EQ(one.guest_cycle_scale_gate[0].size, 4u);
    EXPECT_EQ(one.guest_cycle_scale_gate[0].mask, 0xFFFFFFFFu);
    EXPECT_EQ(one.guest_cycle_scale, 4);
    // An empty gate list means no gate and is no error, unlike an empty warm_cd_routes.
    EXPECT_TRUE(read("[timing]\nguest_cycle_scale_gate=[]\n").guest_cycle_scale_gate.empty());

    // One message covers three faults: 0x8001F002 is not a multiple of the default size 4,
    // 0x1F800000 lies outside main RAM, and 3 is not an allowed size.
    const std::string gate_msg = "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4";
    const std::pair<std::string, std::string> cases[] = {
        {"guest_cycle_scale=0", "[timing] guest_cycle_scale must be 1..64"},
        {"guest_cycle_scale=65", "[timing] guest_cycle_scale must be 1..64"},
        {"guest_cycle_scale_gate={addr=0x8001F002,value=1}", gate_msg},
        {"guest_cycle_scale_gate={addr=0x1F800000,value=1}", gate_msg},
        {"guest_cycle_scale_gate={addr=0x8001F000,value=1,size=3}", gate_msg},
        {"guest_cycle_scale_gate={addr=0x8001F000,value=-1}", "[timing] guest_cycle_scale_gate: value must be 0..0xFFFFFFFF"},
    };
    for (const auto& [key, message] : cases) EXPECT_EQ(error_of("[timing]\n" + key + "\n"), message) << key;
    // Nine copies of one valid gate: the entries pass on their own, so the limit of 8 is what gets
    // reported.
    std::string nine = "guest_cycle_scale_gate=[";
    for (int i = 0; i < 9; ++i) nine += "{addr=0x80010000,value=1},";
    nine += "]";
    EXPECT_EQ(error_of("[timing]\n" + nine + "\n"), "[timing] guest_cycle_scale_gate: at most 8 predicates");
}

TEST(GameConfigRuntime, VideoTable) {
    // The two messages differ in one word: "auto" is a choice for internal_resolution but not for
    // the lower limit of dynamic resolution.
    const std::string ir = "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a number of lines";
    const std::string dm = "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines";
    // A bare 1 is refused both as text and as a number, since a scale needs its x and 1 is too
    // small for a line count. The anisotropic value 4294967300 is 2^32 + 4; cut to 32 bits it
    // would become 4 and pass, so the range must be checked before narrowing. Names such as "FXAA"
    // and "Bilinear" are case sensitive and are quoted as written.
    const std::pair<std::string, std::string> cases[] = {
        {"internal_resolution=\"0x\"", ir}, {"internal_resolution=\"33x\"", ir}, {"internal_resolution=\"1\"", ir},
        {"internal_resolution=1", ir}, {"internal_resolution=8641", ir}, {"internal_resolution=\" 720\"", ir},
        {"internal_resolution=1.5", ir}, {"dynamic_resolution_min=\"auto\"", dm},
        {"supersampling=33", "[video] supersampling out of range (1..32): 33"},
        {"match_display_max_lines=239", "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"},
        {"window_width=0", "[video] window_width out of range (640..7680): 0"},
        {"antialiasing_mode=\"FXAA\"", "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": FXAA"},
        {"bloom=2.01", "[video] bloom out of range (0.0..2.0): 2.01"},
        {"supersample=0.5", "[video] supersample out of range (1.0..4.0): 0.5"},
        {"texture_filtering=\"Bilinear\"", "[video] texture_filtering must be \"nearest\", \"bilinear\", \"stable\" or \"xbr\": Bilinear"},
        {"renderer=\"d3d\"", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": d3d"},
        {"pgxp_seam=\"x\"", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
        {"anisotropic_filtering=4294967300", "[video] anisotropic_filtering must be 1..16: 4294967300"},
        {"frame_interpolation_fps=60", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"frame_interpolation_fps=-1", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"fmv_skip_no_xa_hold=3601", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"vsync=\"fast\"", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": fast"},
        {"aspect_ratio=\"1:1\"", "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): 1:1"},
    };
    for (const auto& [key, message] : cases) EXPECT_EQ(error_of("[video]\n" + key + "\n"), message) << key;

    // Integers are given here for settings that are stored as fractions, such as bloom=2, and must
    // be accepted.
    RuntimeConfig v = read("[video]\ninternal_resolution=\"4K\"\ndynamic_resolution_min=\"display\"\nbloom=2\n"
                           "supersample=1.2345\ndithering=\"scaled\"\nvsync=\"adaptive\"\nscanline_strength=3\n"
                           "pgxp_tolerance=2\npost_shader=\"s/crt.glsl\"\naspect_ratio=\"21:9\"\nfmv_skip_movie_id=-1\n"
                           "frame_generation_method=\"reprojection\"\ncrt_filter=\"trinitron\"\n");
    // Resolution names ignore case, and "4K" becomes its number of lines, 2160.
    EXPECT_EQ(v.internal_resolution, 2160);
    // "display" has no fixed number of lines, so -1 stands for it.
    EXPECT_EQ(v.dynamic_resolution_min, -1);
    EXPECT_FLOAT_EQ(v.bloom, 2.0f);
    // The factor is stored in thousandths and rounded: 1.2345 times 1000 is 1234.5, which is kept
    // as 1235 and not cut to 1234.
    EXPECT_EQ(v.supersample_milli, 1235);
    EXPECT_EQ(v.dithering, 1);
    // Adaptive is stored as -1 and immediate as 0, so code that tests vsync for non-zero treats
    // adaptive as on.
    EXPECT_EQ(v.vsync, -1);
    // Scanline strength is clamped instead of refused: 3 becomes 1.0 here, and -1 becomes 0.0
    // below. Bloom, by contrast, reports an error outside its range.
    EXPECT_EQ(v.scanline_strength, 1.0);
    EXPECT_EQ(v.has_pgxp_tolerance, 1);
    EXPECT_EQ(v.pgxp_tolerance, 2.0);
    EXPECT_EQ(v.post_shader, std::filesystem::path("/proj/s/crt.glsl"));
    // Width and height are checked together: 21 * 100 + 9 is 2109.
    EXPECT_EQ(v.aspect_ratio_w * 100 + v.aspect_ratio_h, 2109);
    // The field is unsigned, so -1 from the file is stored as 0xFFFFFFFF. Comparing it with a
    // signed -1 of a wider type would not match.
    EXPECT_EQ(v.fmv_skip_movie_id, 0xFFFFFFFFu);
    EXPECT_EQ(v.frame_generation_method, 1);
    EXPECT_EQ(v.crt_filter, 3);
    EXPECT_EQ(read("[video]\nscanline_strength=-1\nsupersample=4.0\n").supersample_milli, 4000);
    EXPECT_EQ(read("[video]\nscanline_strength=-1\n").scanline_strength, 0.0);
    // 8640 is the largest line count accepted; 8641 is among the refused values above.
    EXPECT_EQ(read("[video]\ninternal_resolution=8640\n").internal_resolution, 8640);
    EXPECT_EQ(read("[video]\nvsync=\"immediate\"\n").vsync, 0);
}

TEST(GameConfigRuntime, AspectRatioTexts) {
    // 4:3 and 32:9 are the limits themselves and are allowed. A leading blank or plus sign is
    // accepted as well.
    for (const char* ok : {"16:9", "21:9", "32:9", "4:3", " 16:9", "+16:9"}) {
        int w = 0, h = 0;
        EXPECT_TRUE(parse_aspect_ratio(ok, &w, &h)) << ok;
    }
    // 33:9 is about 3.67, just over the limit of about 3.56. The ratio of 100:50 is 2.0 and lies
    // inside the limits, so the ratio is not the sole test. Text after the height is refused, and
    // so is a number too large for an int, which must not wrap round to a valid one.
    for (const char* bad : {"1:1", "33:9", "100:50", "16:", ":9", "16:9x", "16.0:9", "", "99999999999999999999:9"}) {
        int w = -5, h = -5;
        EXPECT_FALSE(parse_aspect_ratio(bad, &w, &h)) << bad;
        // On failure the outputs keep their former values, so a caller can set defaults before the
        // call. -5 is a value that no valid ratio produces.
        EXPECT_EQ(w, -5);
        EXPECT_EQ(h, -5);
    }
}

TEST(GameConfigRuntime, AudioControllerLauncher) {
    RuntimeConfig c = read("[launcher]\nquick_controls=true\n[audio]\nbuffer_ms=30\n"
                           "[controller]\ndefault_analog=false\np2_analog=true\np1_device=\"\"\np2_device=\"pad\"\n"
                           "multitap_port=2\ndeadzone=32767\ndirect_shortcut_button=\"x\"\n");
    EXPECT_TRUE(c.quick_controls);
    EXPECT_EQ(c.buffer_ms, 30);
    // 2 stands for digital and 1 for analog. default_analog=false applies to the first pad, while
    // the second pad's own p2_analog=true overrides it.
    EXPECT_EQ(c.p1_mode, 2);
    EXPECT_EQ(c.p2_mode, 1);
    EXPECT_EQ(c.has_pad_modes, 1);
    // An empty device name counts as not given, although the key is present.
    EXPECT_EQ(c.has_p1_device, 0);
    EXPECT_EQ(c.has_p2_device, 1);
    EXPECT_EQ(c.multitap_port, 2);
    EXPECT_EQ(c.direct_shortcut_button, "");  // ignored without direct_shortcut
    RuntimeConfig m = read("[controller]\ndefault_mode=\"DIGITAL\"\n");
    // default_mode ignores case and sets both pads when they have no key of their own: 2 * 10 + 2
    // is 22.
    EXPECT_EQ(m.p1_mode * 10 + m.p2_mode, 22);
    // The pad's own key wins over default_mode, and "negcon" is stored as 1, the same value as
    // analog.
    EXPECT_EQ(read("[controller]\np1_mode=\"negcon\"\ndefault_mode=\"digital\"\n").p1_mode, 1);

    // These texts carry their own header because they cover two tables. A shortcut without a
    // button is refused, whereas the button without a shortcut was simply ignored above. Shortcut
    // names are case sensitive, so "Rewind" fails, while a pad mode is put in lower case first and
    // "Hybrid" is reported as "hybrid".
    const std::pair<const char*, const char*> cases[] = {
        {"[audio]\nbuffer_ms=29", "[audio] buffer_ms out of range (30..500): 29"},
        {"[controller]\nmultitap_port=0", "[controller] multitap_port must be 1 or 2, got 0"},
        {"[controller]\nmultitap_port=3", "[controller] multitap_port must be 1 or 2, got 3"},
        {"[controller]\ndeadzone=32768", "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\nanti_deadzone=-1", "[controller] anti_deadzone out of range (0..32767): -1"},
        {"[controller]\ndirect_shortcut=\"Rewind\"",
         "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got 'Rewind'"},
        {"[controller]\ndirect_shortcut=\"rewind\"", "[controller] direct_shortcut needs direct_shortcut_button"},
        {"[controller]\np1_mode=\"Hybrid\"",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. "
         "Use \"analog\" or \"digital\" here."},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(std::string(text) + "\n"), message) << text;
}
