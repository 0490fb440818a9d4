#pragma once
// The per-game configuration file game.toml, read once at start-up into one value record.
// The start-up copies each subsystem's share into that subsystem's settings, computes the
// overlay code-generation hash over it and drops it; nothing keeps a reference into it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/game_config_values.h"
#include "config/patch_sites.h"
#include "config/runtime_config.h"

namespace CorvantixV4 {

struct GameConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    // Where entry_pc came from: the file's key, the header of the host copy `exe` names, or
    // neither (then it holds load_address until the disc's boot executable header gives it).
    bool entry_pc_given = false;
    bool entry_pc_from_exe = false;
    uint32_t text_size = 0;
    uint32_t stack_base = 0;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    std::vector<int32_t> program_discs;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;
    std::vector<std::string> required_disc_sha256;
    std::vector<std::string> required_disc_fps;
    // Values read and left unused, one line each ("[game] region: ..."), for the start to print.
    std::vector<std::string> ignored_values;

    // [netplay]
    bool netplay_require_cue = false;
    int32_t netplay_required_tracks = 0;
    bool netplay_has_required_leadout_lba = false;
    uint32_t netplay_required_leadout_lba = 0;
    std::string netplay_required_disc_fp;
    std::vector<std::string> netplay_required_disc_fps;
    std::string local_viewport;
    std::string local_viewport_aspect;
    std::string local_viewport_renderer;
    std::vector<uint32_t> local_viewport_width_sites;
    uint32_t local_viewport_state_addr = 0;
    std::vector<uint32_t> local_viewport_state_values;
    bool netplay_content_negotiation = false;

    // [reriduiler]
    std::filesystem::path seeds;
    std::filesystem::path bios_thunks;
    std::filesystem::path bios_config;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<ReriduilerPatch> patches;

    RuntimeConfig runtime;

    // [widescreen]
    std::vector<uint32_t> sprite_tag_funcs;
    uint32_t sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;
    bool auto_ui_in_place = false;
    bool auto_ui_proportional = false;

    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;

    // [load_accel.vsync_query]
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;

    // [widescreen.cull]
    std::vector<uint32_t> bias_sites;
    std::vector<uint32_t> bias_lower_sites;
    std::vector<uint32_t> range_sites;
    std::vector<uint32_t> a1_sites;
    std::vector<uint32_t> screen_x_sites;
    std::vector<uint32_t> slti_sites;
    std::vector<uint32_t> slti_lower_sites;
    std::vector<uint32_t> bltz_sites;
    std::vector<uint32_t> negsub_sites;
    std::vector<uint32_t> vxrange_sites;
    std::vector<uint32_t> depth_sites;
    std::vector<uint32_t> plane_nx_sites;
    std::vector<uint32_t> xclip_load_sites;
    std::vector<uint32_t> nclip_keep_sites;
    std::vector<uint32_t> nclip_exact_sites;
    std::vector<uint32_t> branch_keep_sites;
    std::vector<WidescreenCullKeepSite> keep;
    std::vector<WidescreenSxyCullSite> sxy;
    std::vector<WidescreenCullScaleSite> scale;
    std::vector<WidescreenAngleSite> angle;
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    uint32_t aspect_cone_forward_addr = 0;
    std::array<int32_t, 3> aspect_cone_forward_offsets{0, 2, 4};
    int32_t aspect_cone_object_type_offset = 0;
    int32_t aspect_cone_object_reg = 0;
    int32_t aspect_cone_x_reg = 0;
    int32_t aspect_cone_z_reg = 0;
    int32_t aspect_cone_y_reg = 0;
    int32_t aspect_cone_hysteresis_pixels = 0;
    int32_t aspect_cone_queue_reserve = 0;
    std::array<uint32_t, 3> aspect_cone_queue_count_addrs{};
    std::array<int32_t, 3> aspect_cone_queue_capacities{};
    std::array<uint32_t, 3> aspect_cone_queue_type_masks{};
    int32_t guard_pixels = 0;
    int32_t activation_guard_pixels = 0;
    std::vector<uint32_t> screen_w_imms{0x140, 0x141};
    std::vector<uint32_t> screen_h_imms{0xE0, 0xF1};

    std::vector<uint32_t> backdrop_x_sites;
    std::vector<uint32_t> backdrop_unsquash_funcs;
    std::vector<uint32_t> dome_call_sites;
    bool auto_screen_x = false;
    bool auto_backdrop = false;
    bool full_2d = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    uint32_t gameplay_state_addr = 0;
    std::vector<uint32_t> gameplay_state_values;
    bool native_wide = true;
    // Whether [widescreen] names native_wide at all: native wide starts unasked only on a title
    // whose game.toml gives cull sites (widescreen_native_wide_refusal).
    bool native_wide_given = false;
    bool nw_hud_corners = false;
    uint32_t nw_left_hud_packet_lo = 0;
    uint32_t nw_left_hud_packet_hi = 0;
    bool nw_backdrop = false;
    bool clear_reveal = false;
    bool nw_flat_backdrop = false;
    bool nw_phase_backdrop = false;
    bool nw_textured_edges = false;
    int32_t nw_textured_edge_scale = 0;
    bool nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> signed_x_bound;
    bool offer = true;
    bool offer_vulkan = false;
    bool adaptive_view = false;
    bool offer_ultrawide = false;
    uint32_t bg2d_count_site = 0;
    uint32_t bg2d_startcol_site = 0;
    uint32_t bg2d_startx_site = 0;
    uint32_t bg2d_stream_left_site = 0;
    uint32_t bg2d_stream_right_site = 0;
    uint32_t bg2d_bufbase_site = 0;
    uint32_t bg2d_cap_site = 0;
    uint32_t bg2d_layer_base = 0x800971F8u;
    uint32_t bg2d_ring_base = 0x800A21B8u;
    uint32_t bg2d_map_size_addr = 0x800CD338u;
    uint32_t bg2d_layer_stride_addr = 0x8008EC10u;
    uint32_t bg2d_ring_cols = 64;
    uint32_t bg2d_layer_count = 3;
    uint32_t bg2d_layer_struct_stride = 84;
    uint32_t bg2d_init_func = 0;
    uint32_t bg2d_packet_cap = 1000;
    std::vector<uint32_t> bgez_sites;
    std::vector<uint32_t> clip_edge_x_load_sites;
    int32_t clip_edge_width = 0;
    std::vector<WidescreenMaskedRejectSite> masked_reject;

    std::vector<DrawDistanceClamp> draw_distance_clamps;
    std::vector<ModImmediateSite> mod_immediate_sites;
    std::vector<WidescreenPackedXSite> packed_x;
    std::map<uint32_t, std::string> geometry_control_frames;
    std::set<uint32_t> geometry_scratch_frames;
};

// Reads game.toml at `path`. Throws std::runtime_error with the message of the first failing
// check; the TOML library's key-not-found and type errors pass through as they come.
GameConfig load_game_config(const std::filesystem::path& path);
// The same for the text already read from the file at `path` (through the configuration door):
// the file is not opened again.
GameConfig load_game_config_text(const std::filesystem::path& path, const std::string& text);

// Every (table, key) the readers asked of the file while reading `text` as the game.toml at
// `path`, the table named as the known-key table names it ("" for the top level, "video",
// "widescreen.scale" - an array's elements under the array's name). Throws as load_game_config.
std::vector<std::pair<std::string, std::string>> game_config_keys_asked(const std::filesystem::path& path,
                                                                          const std::string& text);

// The 32-bit FNV-1a hash of the parts of the configuration that compiled overlay code bakes in.
uint32_t overlay_codegen_config_hash(const GameConfig& config);

// The loaded record as JSON text, or the text of the error that ended the load.
std::string game_config_check_json(const std::filesystem::path& path);

// The record as JSON text (paths as their native text).
std::string game_config_to_json(const GameConfig& config);

}  // namespace CorvantixV4
