/*
 * Carries a game's start-up options as a plain value type and declares the two functions that read
 * them from text. A default-constructed RuntimeConfig already has a starting value for each
 * option, so a key that is left out can keep the value declared here. Where a starting value could
 * be mistaken for a chosen one, a has_ flag beside the field tells the two apart.
 * parse_runtime_block returns the whole record by value, so a caller that catches its exception is
 * never handed a half-filled one.
 */
#pragma once
// The run-time preferences of a game: [localization], [runtime], [flimbor_timing], [timing],
// [video], [launcher], [audio] and [controller] of game.toml, read into one record that the
// host copies into its services at start-up.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <toml.hpp>

namespace CorvantixV4 {

// One predicate on guest RAM that gates the guest cycle scale.
struct GuestCycleScaleGate {
    // A brace list fills these in declaration order, so a field inserted in the middle would shift
    // the values after it. The all-ones mask drops no bits until a narrower one is given.
    uint32_t addr = 0;
    uint32_t size = 4;
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t value = 0;
};

// Owns its strings, paths and lists outright, so a copy stays usable after the TOML tree it was
// read from is gone.
struct RuntimeConfig {
    struct LanguageOption {
        std::string code;
        std::string label;
    };
    struct WarmCdRoute {
        int32_t arm_lba = 0;
        std::vector<int32_t> lbas;
        // Separate from the record's own instant_max_per_frame: this one is signed, starts at 32
        // for each route and has no flag.
        int32_t instant_max_per_frame = 32;
    };

    // With the flag at 0, the port's 0 is a mere placeholder and not a chosen port.
    uint8_t has_debug_port = 0;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    uint8_t has_window_title = 0;
    std::string window_title;
    uint8_t has_controller = 0;
    std::string controller;
    uint8_t has_memcard_dir = 0;
    std::filesystem::path memcard_dir;
    uint8_t has_disc_speed = 0;
    std::string disc_speed;
    uint8_t has_instant_max_per_frame = 0;
    uint32_t instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hide_hidden_mod_features = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir;
    bool turbo_loads = false;
    // Tells an explicit false from a key that was left out, which turbo_loads alone cannot do.
    uint8_t has_turbo_loads = 0;
    bool fast_loading_optout = false;
    bool offer_turbo_loads = false;
    uint8_t has_offer_turbo_loads = 0;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool idle_skip_store_counters = false;
    std::vector<uint32_t> idle_skip_store_counter_sites;
    uint8_t has_overlay_autocompile_cmd = 0;
    std::string overlay_autocompile_cmd;  // data only: never run by this reader
    uint8_t has_overlay_autocompile_cmd_tcc = 0;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    uint8_t has_overlay_region_floor = 0;
    uint32_t overlay_region_floor = 0;
    std::vector<uint32_t> overlay_native_block;
    uint8_t has_flimbor_timing = 0;
    std::string flimbor_timing_mode = "stock";
    int32_t flimbor_extra_early = 0;
    int32_t flimbor_extra_late = 0;

    // [video], first run.
    int32_t supersampling = 1;
    int32_t depth24_trailing_margin = 8;
    int32_t internal_resolution = 0;
    bool dynamic_resolution = false;
    // A plain line count here, while the settings catalogue also accepts preset names for this
    // key, so a name has to be turned into lines before it is stored.
    int32_t dynamic_resolution_min = 720;
    int32_t resolution_reference_lines = 240;
    // 0 means no ceiling; the catalogue accepts 0 or 240 to 8640 for this key.
    int32_t match_display_max_lines = 0;
    int32_t supersample_disable_at_lines = 0;
    int32_t window_width = 0;
    // Not the on/off switch of antialiasing_mode: the catalogue lists this one as smooth scaling
    // and the mode as a separate post-process choice.
    bool antialiasing = true;
    int32_t antialiasing_mode = 0;
    float bloom = 0.0f;
    std::filesystem::path post_shader;
    int32_t supersample_milli = 1000;
    int32_t texture_filtering = 0;
    int32_t fmv_filter = 0;
    int32_t renderer = 1;
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    // Needed because no number is free to mean unset: the catalogue allows -1 as a real choice,
    // and 0.5 could equally be typed in.
    uint8_t has_pgxp_tolerance = 0;
    bool pgxp_position_fallback = true;
    uint8_t has_pgxp_position_fallback = 0;
    bool pgxp_preserve_projection = false;
    bool pgxp_depth_buffer = false;
    bool fmv_chroma_smoothing = false;
    int32_t texture_lod = 0;
    int32_t anisotropic_filtering = 1;
    bool accurate_blending = true;
    int32_t dithering = 1;
    bool pgxp_color_correction = false;
    int32_t pgxp_seam = 0;
    double pgxp_depth_threshold = 4096.0;
    bool pgxp_mod_only = false;
    bool offer_vulkan = false;
    bool offer_render_pipeline = true;
    bool quick_controls = false;  // [launcher]
    bool texture_window_batching = false;
    bool render_thread = false;
    bool frame_generation = false;
    int32_t frame_generation_method = 0;

    // [timing]
    int32_t guest_cycle_scale = 1;
    bool guest_cycle_scale_gated = false;
    bool guest_cycle_scale_batch = false;
    std::vector<GuestCycleScaleGate> guest_cycle_scale_gate;

    // [video], second run.
    bool present_thread = false;
    bool low_latency_input = true;
    int32_t vsync = 1;
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool offer_frame_interpolation = true;
    int32_t crt_filter = 0;
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    uint32_t fmv_skip_total_table = 0;
    uint32_t fmv_skip_movie_id = 0;
    uint32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    uint32_t fmv_skip_no_xa_hold = 4;
    // The starting 4:3 is also the narrowest shape parse_aspect_ratio takes. 16:9 is about 1.78
    // and fits, while 1:1 has valid numbers but is too narrow.
    int32_t aspect_ratio_w = 4;
    int32_t aspect_ratio_h = 3;

    // [audio]
    int32_t buffer_ms = 180;
    bool spu_hq = false;

    // [controller]
    uint8_t has_pad_modes = 0;
    int32_t p1_mode = 1;
    int32_t p2_mode = 1;
    uint8_t has_p1_device = 0;
    uint8_t has_p2_device = 0;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    uint8_t has_deadzone = 0;
    int32_t deadzone = 0;
    uint8_t has_multitap_port = 0;
    int32_t multitap_port = 1;
    std::string direct_shortcut;
    std::string direct_shortcut_button;
    bool select_shortcuts = true;
    bool experimental_jogcon_force_feedback = false;
    bool experimental_jogcon_force_feedback_invert = false;
    // The starting value is true, so true by itself does not show that the option was set.
    uint8_t has_multitap_analog = 0;
    bool multitap_analog = true;
    uint8_t has_multitap = 0;
    bool multitap = true;
    bool legacy_pad_config = false;
    uint8_t has_anti_deadzone = 0;
    int32_t anti_deadzone = 0;
};

// Reads the eight preference tables of a parsed game.toml. Throws std::runtime_error with the
// message of the first failing check, or the TOML library's errors for wrong types.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root);

// "W:H" with whole numbers 1..99, between 4:3 and 32:9. Leaves *w and *h alone on failure.
bool parse_aspect_ratio(const std::string& text, int* w, int* h);

}  // namespace CorvantixV4
