// Start-up's copy of game.toml into the widescreen layer. The layer's setters are called once,
// in order: the local-viewport keys, precise NCLIP, the sprite-tag functions, the options, the
// site tables, then the automatic hooks, the screen-x list, the immediates and the backdrop sites.
#include "widescreen/ws_startup.h"

#include <vector>

#include "widescreen/widescreen.h"

namespace CorvantixV4 {

namespace {

// The setters take int counts, while the vectors report size_t.
int n_of(size_t n) { return static_cast<int>(n); }

// Pulls one member out of each record into its own array, keeping the record order. Arrays made
// from the same table therefore line up by index, which the setters' parallel pointers depend on.
template <class Rec, class F>
std::vector<uint32_t> field(const std::vector<Rec>& v, F f) {
    std::vector<uint32_t> out;
    out.reserve(v.size());
    // Signed members pass through as their bit pattern: -1 becomes 0xFFFFFFFF here, and as_i32
    // turns it back into -1.
    for (const Rec& r : v) out.push_back(static_cast<uint32_t>(f(r)));
    return out;
}

std::vector<int32_t> as_i32(const std::vector<uint32_t>& v) { return std::vector<int32_t>(v.begin(), v.end()); }

}  // namespace

// More than a summary figure: widescreen_native_wide_refusal tests it against zero, so adding a
// table to this sum can let a title draw native wide.
size_t widescreen_config_site_count(const GameConfig& cfg) {
    size_t sites = cfg.aspect_cone_sites.size();
    // The sprite-tag functions, the state values and the screen width and height immediates are
    // not counted, so a configuration holding nothing else sums to 0.
    for (size_t n : {cfg.local_viewport_width_sites.size(), cfg.signed_x_bound.size(), cfg.bias_sites.size(),
                     cfg.slti_sites.size(), cfg.range_sites.size(), cfg.slti_lower_sites.size(),
                     cfg.bias_lower_sites.size(), cfg.negsub_sites.size(), cfg.vxrange_sites.size(),
                     cfg.depth_sites.size(), cfg.plane_nx_sites.size(), cfg.xclip_load_sites.size(),
                     cfg.bltz_sites.size(), cfg.bgez_sites.size(), cfg.branch_keep_sites.size(),
                     cfg.clip_edge_x_load_sites.size(), cfg.keep.size(), cfg.sxy.size(), cfg.packed_x.size(),
                     cfg.masked_reject.size(), cfg.scale.size(), cfg.angle.size(), cfg.screen_x_sites.size(),
                     cfg.backdrop_x_sites.size()})
        sites += n;
    return sites;
}

// Lists are passed as a pointer and a count. Arrays built inside the blocks below are freed at the
// end of their block, after the setter has been called.
size_t widescreen_apply_game_config(const GameConfig& cfg) {
    gpu_ws_set_local_viewport_width_sites(cfg.local_viewport_width_sites.data(), n_of(cfg.local_viewport_width_sites.size()));
    // Both conditions are needed: a vertical split with the renderer "projection" is set up as not
    // native wide, and so is any other viewport kind.
    gpu_ws_set_local_viewport_native_wide(cfg.local_viewport == "vertical_split" &&
                                          cfg.local_viewport_renderer != "projection");
    // Held in a named local so that the pointer stays valid for the call on the next line.
    const std::vector<int32_t> lv_values = as_i32(cfg.local_viewport_state_values);
    gpu_ws_set_local_viewport_state_gate(cfg.local_viewport_state_addr, lv_values.data(), n_of(lv_values.size()));
    gpu_ws_set_precise_nclip(cfg.precise_nclip ? 1 : 0);
    // An empty list still makes the call, which then registers no entry hooks.
    gpu_ws_set_sprite_tag_funcs(cfg.sprite_tag_funcs.data(), n_of(cfg.sprite_tag_funcs.size()));

    // The [widescreen] options: HUD squash, backdrop and 2D-background streaming.
    gpu_ws_set_auto_ui_squash(cfg.auto_ui_squash);
    gpu_ws_set_auto_ui_in_place(cfg.auto_ui_in_place);
    gpu_ws_set_auto_ui_proportional(cfg.auto_ui_proportional);
    gpu_ws_set_full_2d(cfg.full_2d);
    gpu_ws_set_gte_game_mode(cfg.gte_game_mode);
    const std::vector<int32_t> gp_values = as_i32(cfg.gameplay_state_values);
    // ws_game_mode uses this gate when both the address and the count are nonzero. From then on a
    // word outside the list means no gameplay, whatever the 2D options or sprite tags say.
    gpu_ws_set_gameplay_state_gate(cfg.gameplay_state_addr, gp_values.data(), n_of(gp_values.size()));
    gpu_ws_set_clear_reveal(cfg.clear_reveal);
    gpu_ws_set_nw_hud_corners(cfg.nw_hud_corners);
    // The two bounds travel as a pair, low first.
    gpu_ws_set_nw_left_hud_packet_range(cfg.nw_left_hud_packet_lo, cfg.nw_left_hud_packet_hi);
    gpu_ws_set_nw_textured_edges(cfg.nw_textured_edges, cfg.nw_textured_edge_scale);
    gpu_ws_set_nw_backdrop(cfg.nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(cfg.nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(cfg.nw_phase_backdrop);
    // Eight values matched by position alone: two bases, two addresses, then columns, layer count,
    // stride and cap. Swapping two would still compile, so check the order against the setter when
    // changing this.
    gpu_ws_bg2d_configure(cfg.bg2d_layer_base, cfg.bg2d_ring_base, cfg.bg2d_map_size_addr, cfg.bg2d_layer_stride_addr,
                          cfg.bg2d_ring_cols, cfg.bg2d_layer_count, cfg.bg2d_layer_struct_stride, cfg.bg2d_packet_cap);

    // The address and the expected value of a site sit at the same index of the two arrays, and
    // the one count covers both.
    const std::vector<uint32_t> sb_a = field(cfg.signed_x_bound, [](const auto& r) { return r.address; });
    const std::vector<uint32_t> sb_e = field(cfg.signed_x_bound, [](const auto& r) { return r.expected; });
    gpu_ws_set_signed_x_bound_sites(sb_a.data(), sb_e.data(), n_of(sb_a.size()));
    // The cull guard and the activation guard are separate settings and are passed separately.
    gpu_ws_set_cull_guard_pixels(cfg.guard_pixels);
    gpu_ws_set_activation_guard_pixels(cfg.activation_guard_pixels);
    // Three independent lists share this call, each pointer followed by its own count, so their
    // lengths may differ.
    gpu_ws_set_explicit_cull_sites(cfg.bias_sites.data(), n_of(cfg.bias_sites.size()), cfg.slti_sites.data(),
                                   n_of(cfg.slti_sites.size()), cfg.range_sites.data(), n_of(cfg.range_sites.size()));
    gpu_ws_set_slti_lower_cull_sites(cfg.slti_lower_sites.data(), n_of(cfg.slti_lower_sites.size()));
    gpu_ws_set_bias_lower_cull_sites(cfg.bias_lower_sites.data(), n_of(cfg.bias_lower_sites.size()));
    gpu_ws_set_negsub_cull_sites(cfg.negsub_sites.data(), n_of(cfg.negsub_sites.size()));
    gpu_ws_set_vxrange_cull_sites(cfg.vxrange_sites.data(), n_of(cfg.vxrange_sites.size()));
    gpu_ws_set_depth_cull_sites(cfg.depth_sites.data(), n_of(cfg.depth_sites.size()));
    gpu_ws_set_plane_nx_sites(cfg.plane_nx_sites.data(), n_of(cfg.plane_nx_sites.size()));
    gpu_ws_set_xclip_load_sites(cfg.xclip_load_sites.data(), n_of(cfg.xclip_load_sites.size()));
    // Again three lists with a count each: the bltz sites, the bgez sites and the branches to
    // keep.
    gpu_ws_set_branch_cull_sites(cfg.bltz_sites.data(), n_of(cfg.bltz_sites.size()), cfg.bgez_sites.data(),
                                 n_of(cfg.bgez_sites.size()), cfg.branch_keep_sites.data(),
                                 n_of(cfg.branch_keep_sites.size()));
    // An explicit nonzero width wins, then the first screen-width immediate, then 320. With no
    // explicit width and immediates 384 and 320, the result is 384.
    const int clip_width = cfg.clip_edge_width != 0       ? cfg.clip_edge_width
                           : !cfg.screen_w_imms.empty() ? static_cast<int>(cfg.screen_w_imms.front())
                                                         : 320;
    gpu_ws_set_clip_edge_x_load_sites(cfg.clip_edge_x_load_sites.data(), n_of(cfg.clip_edge_x_load_sites.size()),
                                      clip_width);
    {
        const auto a = field(cfg.keep, [](const auto& r) { return r.address; });
        const auto e = field(cfg.keep, [](const auto& r) { return r.expected; });
        // The result goes through unsigned and back so that a negative one keeps its value.
        const auto res = as_i32(field(cfg.keep, [](const auto& r) { return r.result; }));
        gpu_ws_set_cull_keep_sites(a.data(), e.data(), res.data(), n_of(a.size()));
    }
    {
        // Flattens each site's short lists to a fixed stride of four: site i owns entries 4 * i to
        // 4 * i + 3 of fa, fe and vr, but a single entry of kinds, ca and ce.
        std::vector<int32_t> kinds;
        std::vector<uint32_t> fa, fe, vr, ca, ce;
        for (const WidescreenSxyCullSite& s : cfg.sxy) {
            kinds.push_back(static_cast<int32_t>(s.kind));
            // Missing entries become 0 so the stride holds, and entries past the fourth are
            // dropped. A second site with two folds fills fa[4] and fa[5] and leaves 0 in fa[6]
            // and fa[7].
            for (size_t k = 0; k < 4; ++k) {
                fa.push_back(k < s.fold_addresses.size() ? s.fold_addresses[k] : 0);
                fe.push_back(k < s.fold_expected.size() ? s.fold_expected[k] : 0);
                vr.push_back(k < s.vertex_regs.size() ? s.vertex_regs[k] : 0);
            }
            ca.push_back(s.consumer_address);
            ce.push_back(s.consumer_expected);
        }
        // The count is the number of sites, not the length of the flattened arrays, which is four
        // times that.
        gpu_ws_set_sxy_cull_sites(kinds.data(), fa.data(), fe.data(), vr.data(), ca.data(), ce.data(),
                                  n_of(kinds.size()));
    }
    {
        const auto a = field(cfg.packed_x, [](const auto& r) { return r.address; });
        const auto e = field(cfg.packed_x, [](const auto& r) { return r.expected; });
        gpu_ws_set_packed_x_sites(a.data(), e.data(), n_of(a.size()));
    }
    {
        const auto a = field(cfg.masked_reject, [](const auto& r) { return r.address; });
        const auto e = field(cfg.masked_reject, [](const auto& r) { return r.expected; });
        // The mask is a bit pattern, so it stays unsigned, unlike the scale operands below.
        const auto m = field(cfg.masked_reject, [](const auto& r) { return r.reject_mask; });
        gpu_ws_set_masked_reject_sites(a.data(), e.data(), m.data(), n_of(a.size()));
    }
    {
        // Four parallel arrays: the site, its expected word, and the signed operand and half
        // extent that go with it.
        const auto a = field(cfg.scale, [](const auto& r) { return r.address; });
        const auto e = field(cfg.scale, [](const auto& r) { return r.expected; });
        const auto op = as_i32(field(cfg.scale, [](const auto& r) { return r.operand; }));
        const auto ext = as_i32(field(cfg.scale, [](const auto& r) { return r.half_extent; }));
        gpu_ws_set_cull_scale_sites(a.data(), e.data(), op.data(), ext.data(), n_of(a.size()));
    }
    {
        const auto a = field(cfg.angle, [](const auto& r) { return r.address; });
        const auto e = field(cfg.angle, [](const auto& r) { return r.expected; });
        gpu_ws_set_angle_sites(a.data(), e.data(), n_of(a.size()));
    }
    {
        // Each site carries its own registers and threshold, while the forward address, offsets,
        // hysteresis and queue limits are shared by the whole table.
        const auto& v = cfg.aspect_cone_sites;
        const auto a = field(v, [](const auto& r) { return r.address; });
        const auto e = field(v, [](const auto& r) { return r.expected; });
        const auto cos = as_i32(field(v, [](const auto& r) { return r.cosine_threshold; }));
        // A register of -1 means the table's own register.
        auto reg = [](int32_t site, int32_t table) { return static_cast<uint32_t>(site >= 0 ? site : table); };
        // With a table register of 4, a site holding -1 gets 4 and a site holding 0 keeps 0, since
        // zero is a valid register number.
        const auto o = as_i32(field(v, [&](const auto& r) { return reg(r.object_reg, cfg.aspect_cone_object_reg); }));
        const auto x = as_i32(field(v, [&](const auto& r) { return reg(r.x_reg, cfg.aspect_cone_x_reg); }));
        const auto z = as_i32(field(v, [&](const auto& r) { return reg(r.z_reg, cfg.aspect_cone_z_reg); }));
        const auto y = as_i32(field(v, [&](const auto& r) { return reg(r.y_reg, cfg.aspect_cone_y_reg); }));
        // Bytes instead of bool, because std::vector<bool> has no data() to pass on.
        std::vector<uint8_t> guards;
        for (const auto& r : v) guards.push_back(r.queue_guard ? 1 : 0);
        // With no cone sites the call is skipped, and the table-wide cone settings do not reach
        // the layer either.
        if (!v.empty())
            gpu_ws_set_aspect_cone(a.data(), e.data(), cos.data(), o.data(), x.data(), z.data(), y.data(),
                                   guards.data(), n_of(v.size()), cfg.aspect_cone_forward_addr,
                                   cfg.aspect_cone_forward_offsets.data(), cfg.aspect_cone_object_type_offset,
                                   cfg.aspect_cone_hysteresis_pixels, cfg.aspect_cone_queue_reserve,
                                   cfg.aspect_cone_queue_count_addrs.data(), cfg.aspect_cone_queue_capacities.data(),
                                   cfg.aspect_cone_queue_type_masks.data());
    }
    gpu_ws_set_auto_hooks(cfg.auto_screen_x, cfg.auto_backdrop);
    // Called even when the list is empty, with a count of 0; the two setters after it are skipped
    // instead.
    gpu_ws_set_cull_screen_x_sites(cfg.screen_x_sites.data(), n_of(cfg.screen_x_sites.size()));
    // One list being present is enough, and the other then goes in with a count of 0.
    if (!cfg.screen_w_imms.empty() || !cfg.screen_h_imms.empty())
        gpu_ws_set_cull_imms(cfg.screen_w_imms.data(), n_of(cfg.screen_w_imms.size()), cfg.screen_h_imms.data(),
                             n_of(cfg.screen_h_imms.size()));
    // An empty list makes no call, so backdrop sites that were set earlier would not be cleared by
    // this.
    if (!cfg.backdrop_x_sites.empty())
        psx_ws_set_backdrop_sites(cfg.backdrop_x_sites.data(), n_of(cfg.backdrop_x_sites.size()));

    // Recounted from the configuration, so this is what was asked for and not what the layer
    // accepted.
    return widescreen_config_site_count(cfg);
}

// The answers are string literals, so the caller has nothing to free.
const char* widescreen_native_wide_refusal(const GameConfig& cfg) {
    // A given key settles it in both directions: false refuses even a title with cull sites, and
    // true allows one without any.
    if (cfg.native_wide_given)
        return cfg.native_wide ? nullptr : "the game's game.toml sets native_wide = false";
    // One site in any counted table is enough. A file with a single local-viewport width site and
    // no native_wide key gets null, meaning allowed.
    if (widescreen_config_site_count(cfg) > 0 || cfg.auto_screen_x) return nullptr;
    return "the game's game.toml does not allow it: it needs native_wide = true or cull sites";
}

// Derived from the refusal text so that the decision and the stated reason cannot disagree.
bool widescreen_title_native_wide(const GameConfig& cfg) { return widescreen_native_wide_refusal(cfg) == nullptr; }

}  // namespace CorvantixV4
