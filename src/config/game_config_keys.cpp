/*
 * Holds the table of known game.toml keys and answers three questions about it: the whole list,
 * whether one pair is in it, and which keys one table has. Each row pairs a table name with a key
 * name, and both are plain text compared exactly. The lookups walk the array from front to back
 * and keep no index or cache, so a new row takes effect in all three at once. Nothing here reads a
 * configuration file or changes the array, so the calls can come in any order.
 */
#include "config/game_config_keys.h"

#include <algorithm>
#include <iterator>

namespace CorvantixV4 {

namespace {

// Nested tables are named by their dotted path, and the elements of an array of tables go under
// the array's name: {"localization", "languages"} is the array itself and
// {"localization.languages", "code"} a key inside its elements. The names are the file's spelling,
// not the fields of GameConfig; "aspect_ratio" in [video], for example, is held as aspect_ratio_w
// and aspect_ratio_h. [game] and [program] list the same key names in separate rows, so a key
// meant for both needs two rows. The alphabetical order within a table is for the reader; no
// lookup depends on it.
const GameTomlKey kGameTomlKeys[] = {
    // [audio]
    {"audio", "buffer_ms"}, {"audio", "spu_hq"},
    // [controller]
    {"controller", "anti_deadzone"}, {"controller", "deadzone"}, {"controller", "default_analog"},
    {"controller", "default_mode"}, {"controller", "direct_shortcut"},
    {"controller", "experimental_jogcon_force_feedback"}, {"controller", "experimental_jogcon_force_feedback_invert"},
    {"controller", "legacy_pad_config"}, {"controller", "lock_device"}, {"controller", "lock_mode"},
    {"controller", "multitap"}, {"controller", "multitap_analog"}, {"controller", "multitap_port"},
    {"controller", "p1_analog"}, {"controller", "p1_device"}, {"controller", "p1_mode"}, {"controller", "p2_analog"},
    {"controller", "p2_device"}, {"controller", "p2_mode"}, {"controller", "select_shortcuts"},
    // [data_shards]
    {"data_shards", "funcs"},
    // [draw_distance]
    {"draw_distance", "clamp"},
    // [flimbor_timing]
    {"flimbor_timing", "extra_early"}, {"flimbor_timing", "extra_late"}, {"flimbor_timing", "mode"},
    // [game]
    {"game", "disc"}, {"game", "disc_crc"}, {"game", "disc_serials"}, {"game", "disc_sha1"}, {"game", "discs"},
    {"game", "entry_pc"}, {"game", "exe"}, {"game", "id"}, {"game", "image"}, {"game", "load_address"},
    {"game", "name"}, {"game", "players"}, {"game", "program_discs"}, {"game", "region"},
    {"game", "required_disc_fps"}, {"game", "required_disc_sha256"}, {"game", "rom"}, {"game", "stack_base"},
    {"game", "text_size"},
    // [launcher]
    {"launcher", "quick_controls"},
    // [load_accel.vsync_query]
    {"load_accel.vsync_query", "counter_addr"}, {"load_accel.vsync_query", "func"},
    {"load_accel.vsync_query", "gpustat_ptr_addr"}, {"load_accel.vsync_query", "timer1_cache_addr"},
    {"load_accel.vsync_query", "timer1_ptr_addr"},
    // [load_accel]
    {"load_accel", "vsync_query"},
    // [localization.languages]
    {"localization.languages", "code"}, {"localization.languages", "label"},
    // [localization]
    {"localization", "default"}, {"localization", "language"}, {"localization", "languages"},
    // [mod_immediate]
    {"mod_immediate", "sites"},
    // [netplay]
    {"netplay", "content_negotiation"}, {"netplay", "local_viewport"}, {"netplay", "local_viewport_aspect"},
    {"netplay", "local_viewport_renderer"}, {"netplay", "local_viewport_state_addr"},
    {"netplay", "local_viewport_state_values"}, {"netplay", "local_viewport_width_sites"}, {"netplay", "require_cue"},
    {"netplay", "required_disc_fp"}, {"netplay", "required_disc_fps"}, {"netplay", "required_leadout_lba"},
    {"netplay", "required_tracks"},
    // [program]
    {"program", "disc"}, {"program", "disc_crc"}, {"program", "disc_serials"}, {"program", "disc_sha1"},
    {"program", "discs"}, {"program", "entry_pc"}, {"program", "exe"}, {"program", "id"}, {"program", "image"},
    {"program", "load_address"}, {"program", "name"}, {"program", "players"}, {"program", "program_discs"},
    {"program", "region"}, {"program", "required_disc_fps"}, {"program", "required_disc_sha256"}, {"program", "rom"},
    {"program", "stack_base"}, {"program", "text_size"},
    // [reriduiler]
    {"reriduiler", "bios_config"}, {"reriduiler", "bios_thunks"}, {"reriduiler", "discovery"},
    {"reriduiler", "geometry_control_frames"}, {"reriduiler", "geometry_scratch_frames"}, {"reriduiler", "hot_funcs"},
    {"reriduiler", "load_charge_batch"}, {"reriduiler", "load_charge_batch_funcs"},
    {"reriduiler", "mod_function_entry_funcs"}, {"reriduiler", "mod_instruction_sites"}, {"reriduiler", "out_dir"},
    {"reriduiler", "out_stem"}, {"reriduiler", "patch"}, {"reriduiler", "seeds"}, {"reriduiler", "strict"},
    // [runtime]
    {"runtime", "bios_hle"}, {"runtime", "bios_hle_keep_intro"}, {"runtime", "controller"}, {"runtime", "debug_port"},
    {"runtime", "disc_speed"}, {"runtime", "fast_boot"}, {"runtime", "fast_loading_optout"},
    {"runtime", "hide_hidden_mod_features"}, {"runtime", "hle_scheduler"}, {"runtime", "idle_skip"},
    {"runtime", "idle_skip_store_counter_sites"}, {"runtime", "idle_skip_store_counters"},
    {"runtime", "instant_max_per_frame"}, {"runtime", "language"}, {"runtime", "memcard_dir"},
    {"runtime", "offer_turbo_loads"}, {"runtime", "openbios"}, {"runtime", "overlay_autocompile_cmd"},
    {"runtime", "overlay_autocompile_cmd_tcc"}, {"runtime", "overlay_backend"}, {"runtime", "overlay_cache"},
    {"runtime", "overlay_capture_history"}, {"runtime", "overlay_capture_persist_dir"},
    {"runtime", "overlay_native_block"}, {"runtime", "overlay_region_floor"}, {"runtime", "turbo_audio_sink"},
    {"runtime", "turbo_loads"}, {"runtime", "warm_cd_route"}, {"runtime", "warm_cd_routes"},
    {"runtime", "window_title"},
    // [timing]
    {"timing", "guest_cycle_scale"}, {"timing", "guest_cycle_scale_batch"}, {"timing", "guest_cycle_scale_gate"},
    {"timing", "guest_cycle_scale_gated"},
    // [video]
    {"video", "accurate_blending"}, {"video", "anisotropic_filtering"}, {"video", "antialiasing"},
    {"video", "antialiasing_mode"}, {"video", "aspect_ratio"}, {"video", "auto_skip_fmv"}, {"video", "bloom"},
    {"video", "crt_filter"}, {"video", "depth24_trailing_margin"}, {"video", "dithering"},
    {"video", "dynamic_resolution"}, {"video", "dynamic_resolution_min"}, {"video", "fmv_chroma_smoothing"},
    {"video", "fmv_filter"}, {"video", "fmv_skip_end_total"}, {"video", "fmv_skip_movie_id"},
    {"video", "fmv_skip_no_xa"}, {"video", "fmv_skip_no_xa_hold"}, {"video", "fmv_skip_total_table"},
    {"video", "fov_scale"}, {"video", "frame_generation"}, {"video", "frame_generation_method"},
    {"video", "frame_interpolation"}, {"video", "frame_interpolation_fps"}, {"video", "geometry_correction"},
    {"video", "internal_resolution"}, {"video", "low_latency_input"}, {"video", "match_display_max_lines"},
    {"video", "offer_frame_interpolation"}, {"video", "offer_render_pipeline"}, {"video", "offer_skip_fmv"},
    {"video", "offer_vulkan"}, {"video", "perspective_texturing"}, {"video", "pgxp_color_correction"},
    {"video", "pgxp_cpu_mode"}, {"video", "pgxp_depth_buffer"}, {"video", "pgxp_depth_threshold"},
    {"video", "pgxp_mod_only"}, {"video", "pgxp_position_fallback"}, {"video", "pgxp_preserve_projection"},
    {"video", "pgxp_seam"}, {"video", "pgxp_tolerance"}, {"video", "post_shader"}, {"video", "present_thread"},
    {"video", "render_thread"}, {"video", "renderer"}, {"video", "resolution_reference_lines"},
    {"video", "scanline_strength"}, {"video", "scanlines"}, {"video", "supersample"},
    {"video", "supersample_disable_at_lines"}, {"video", "supersampling"}, {"video", "texture_filtering"},
    {"video", "texture_lod"}, {"video", "texture_window_batching"}, {"video", "vsync"}, {"video", "window_width"},
    // [widescreen.backdrop]
    {"widescreen.backdrop", "unsquash_funcs"}, {"widescreen.backdrop", "x_sites"},
    // [widescreen.bg2d]
    {"widescreen.bg2d", "bufbase_site"}, {"widescreen.bg2d", "cap_site"}, {"widescreen.bg2d", "count_site"},
    {"widescreen.bg2d", "init_func"}, {"widescreen.bg2d", "layer_base"}, {"widescreen.bg2d", "layer_count"},
    {"widescreen.bg2d", "layer_stride_addr"}, {"widescreen.bg2d", "layer_struct_stride"},
    {"widescreen.bg2d", "map_size_addr"}, {"widescreen.bg2d", "packet_cap"}, {"widescreen.bg2d", "ring_base"},
    {"widescreen.bg2d", "ring_cols"}, {"widescreen.bg2d", "startcol_site"}, {"widescreen.bg2d", "startx_site"},
    {"widescreen.bg2d", "stream_left_site"}, {"widescreen.bg2d", "stream_right_site"},
    // [widescreen.cull]
    {"widescreen.cull", "a1_sites"}, {"widescreen.cull", "activation_guard_pixels"}, {"widescreen.cull", "angle"},
    {"widescreen.cull", "aspect_cone"}, {"widescreen.cull", "auto_backdrop"}, {"widescreen.cull", "auto_screen_x"},
    {"widescreen.cull", "bgez_sites"}, {"widescreen.cull", "bias_lower_sites"}, {"widescreen.cull", "bias_sites"},
    {"widescreen.cull", "bltz_sites"}, {"widescreen.cull", "branch_keep_sites"},
    {"widescreen.cull", "clip_edge_width"}, {"widescreen.cull", "clip_edge_x_load_sites"},
    {"widescreen.cull", "depth_sites"}, {"widescreen.cull", "guard_pixels"}, {"widescreen.cull", "keep"},
    {"widescreen.cull", "masked_reject"}, {"widescreen.cull", "nclip_exact_sites"},
    {"widescreen.cull", "nclip_keep_sites"}, {"widescreen.cull", "negsub_sites"}, {"widescreen.cull", "packed_x"},
    {"widescreen.cull", "plane_nx_sites"}, {"widescreen.cull", "range_sites"}, {"widescreen.cull", "scale"},
    {"widescreen.cull", "screen_h_imms"}, {"widescreen.cull", "screen_w_imms"}, {"widescreen.cull", "screen_x_sites"},
    {"widescreen.cull", "slti_lower_sites"}, {"widescreen.cull", "slti_sites"}, {"widescreen.cull", "sxy"},
    {"widescreen.cull", "vxrange_sites"}, {"widescreen.cull", "xclip_load_sites"},
    // [widescreen.dome]
    {"widescreen.dome", "call_sites"},
    // [widescreen]
    {"widescreen", "adaptive_view"}, {"widescreen", "auto_ui_anchor"}, {"widescreen", "auto_ui_size"},
    {"widescreen", "auto_ui_squash"}, {"widescreen", "backdrop"}, {"widescreen", "bg2d"},
    {"widescreen", "clear_reveal"}, {"widescreen", "cull"}, {"widescreen", "dome"}, {"widescreen", "full_2d"},
    {"widescreen", "gameplay_state_addr"}, {"widescreen", "gameplay_state_values"}, {"widescreen", "gte_game_mode"},
    {"widescreen", "hud_sprt_squash"}, {"widescreen", "native_wide"}, {"widescreen", "nw_backdrop"},
    {"widescreen", "nw_flat_backdrop"}, {"widescreen", "nw_full_mirror"}, {"widescreen", "nw_hud_corners"},
    {"widescreen", "nw_left_hud_packet_hi"}, {"widescreen", "nw_left_hud_packet_lo"},
    {"widescreen", "nw_phase_backdrop"}, {"widescreen", "nw_textured_edge_scale"},
    {"widescreen", "nw_textured_edges"}, {"widescreen", "offer"}, {"widescreen", "offer_ultrawide"},
    {"widescreen", "precise_nclip"}, {"widescreen", "signed_x_bound"}, {"widescreen", "sprite_anchor_addr"},
    {"widescreen", "sprite_tag_funcs"},
    // the top level: the tables
    {"", "audio"}, {"", "controller"}, {"", "data_shards"}, {"", "draw_distance"}, {"", "flimbor_timing"},
    {"", "game"}, {"", "launcher"}, {"", "load_accel"}, {"", "localization"}, {"", "mod_immediate"}, {"", "netplay"},
    {"", "quality"}, {"", "reriduiler"}, {"", "runtime"}, {"", "timing"}, {"", "video"},
    {"", "widescreen"},
};

}  // namespace

// A view of the static array, not a copy: it costs nothing to pass around and stays valid for the
// whole run, and the const element type keeps callers from changing rows. Its length comes from
// the array itself, so there is no separate count to update when a row is added.
std::span<const GameTomlKey> game_toml_keys() { return {std::begin(kGameTomlKeys), std::end(kGameTomlKeys)}; }

// Both names must match in full, with the same case and the same split between table and key.
// ("widescreen.cull", "keep") is known, but ("widescreen", "cull.keep") and ("cull", "keep") are
// not, and neither is ("Video", "bloom"). An empty table name asks about the top level, so ("",
// "video") is known. A table's own name counts as a key of its parent, which makes ("widescreen",
// "cull") known as well.
bool game_toml_key_known(std::string_view table, std::string_view key) {
    // The table is compared first, so key names are looked at only in rows of the right table. A
    // key listed elsewhere does not count: "disc" is in [game] and [program], yet ("runtime",
    // "disc") walks the whole array and gives false. A match ends the walk at once.
    return std::any_of(std::begin(kGameTomlKeys), std::end(kGameTomlKeys),
                       [&](const GameTomlKey& k) { return table == k.table && key == k.key; });
}

// Direct keys only, with no descent into nested tables: "widescreen" yields "cull" but not "keep",
// which has to be asked for under "widescreen.cull". A table name without rows gives an empty list
// and no error, so the result alone does not tell a misspelled table from one without keys. The
// empty name yields the top-level tables.
std::vector<std::string> game_toml_keys_of(std::string_view table) {
    std::vector<std::string> out;
    // Goes through the whole array without stopping at the end of a block, so a table's rows need
    // not stand together. The keys come out in array order: "timing" gives guest_cycle_scale,
    // guest_cycle_scale_batch, guest_cycle_scale_gate and guest_cycle_scale_gated. Comparing the
    // full name keeps the "widescreen.cull" rows out of a query for "widescreen".
    for (const GameTomlKey& k : kGameTomlKeys)
        if (table == k.table) out.emplace_back(k.key);
    // The strings are the caller's own copies, free to be sorted or changed without touching the
    // table. Duplicates are not filtered: a row entered twice would appear twice here, while
    // game_toml_key_known would answer as before.
    return out;
}

}  // namespace CorvantixV4
