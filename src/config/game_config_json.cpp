/*
 * Writes the loaded configuration as a single JSON object without any whitespace, appending to one
 * string from start to end. A writer class has one overload per value type; containers and nested
 * records call back into those overloads, so any depth works. A single flag decides whether a
 * comma is due, which is why each value must pass through the separator step exactly once. Member
 * names are the C++ field names, taken by a macro, and appear in the order of the calls. Another
 * entry point loads a file first and returns either the JSON or the error text.
 */
#include <cmath>
#include <exception>

#include "config/game_config.h"
#include "config/game_config_read.h"

namespace CorvantixV4 {

namespace {

// A small JSON writer: objects of named members, arrays, escaped strings.
class Json {
public:
    std::string out;

    // Only appends the bracket; a caller nesting a container must have called sep() before it.
    void open(char c) {
        out += c;
        first_ = true;
    }
    // The finished container counts as an element of its parent, so the next sibling needs a
    // comma. That is why one flag is enough and no stack is kept.
    void close(char c) {
        out += c;
        first_ = false;
    }
    // For {"a":[1,2],"b":3}, key a gets no comma, the list resets the flag at its bracket, 2 gets
    // a comma, and closing the list makes key b get one.
    void key(const char* k) {
        sep();
        string(k);
        out += ':';
        first_ = true;  // the value follows without a comma
    }
    void sep() {
        if (!first_) out += ',';
        first_ = false;
    }
    // Adds the quotes and escapes but no comma, so callers run sep() first.
    void string(const std::string& s) {
        out += '"';
        for (size_t i = 0; i < s.size();) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"') { out += "\\\""; ++i; }
            else if (c == '\\') { out += "\\\\"; ++i; }
            else if (c < 0x20) {
                static const char digits[] = "0123456789abcdef";
                if (c == '\n') out += "\\n";
                else if (c == '\t') out += "\\t";
                else if (c == '\r') out += "\\r";
                else { out += "\\u00"; out += digits[c >> 4]; out += digits[c & 15]; }
                ++i;
            } else if (c < 0x80) { out += static_cast<char>(c); ++i; }
            else {
                size_t len = utf8_len(s, i);
                if (len == 0) { out += "\\ufffd"; ++i; }  // not UTF-8: keep the text valid JSON
                else { out.append(s, i, len); i += len; }
            }
        }
        out += '"';
    }

    void v(const std::string& s) { sep(); string(s); }
    // Needed beside the std::string overload: a string literal would otherwise pick v(bool),
    // because a pointer converts to bool by a built-in conversion that ranks above building a
    // string.
    void v(const char* s) { sep(); string(s); }
    void v(const std::filesystem::path& p) { sep(); string(p.string()); }
    void v(bool b) { sep(); out += b ? "true" : "false"; }
    // std::to_string promotes the byte to int, so 65 prints as 65; appending the byte itself would
    // add the letter A.
    void v(uint8_t x) { sep(); out += std::to_string(x); }
    void v(uint16_t x) { sep(); out += std::to_string(x); }
    void v(int32_t x) { sep(); out += std::to_string(x); }
    void v(uint32_t x) { sep(); out += std::to_string(x); }
    void v(double d) {
        sep();
        // JSON has no numbers for NaN or the infinities, so they go out as strings. string() is
        // used and not v(), since sep() has already run and a second call would add a stray comma.
        if (std::isnan(d)) string("nan");
        else if (std::isinf(d)) string(d > 0 ? "inf" : "-inf");
        else out += gcread::num_text(d);
    }
    // Leaves the separator to the double overload.
    void v(float f) { v(static_cast<double>(f)); }
    // Elements may be numbers, strings, records or further lists; overload resolution picks the
    // writer for each. An empty list gives [].
    template <typename T>
    void v(const std::vector<T>& list) {
        sep();
        open('[');
        for (const T& e : list) v(e);
        close(']');
    }
    template <typename T, size_t N>
    void v(const std::array<T, N>& list) {
        sep();
        open('[');
        for (const T& e : list) v(e);
        close(']');
    }
    void v(const std::set<uint32_t>& s) {
        sep();
        open('[');
        for (uint32_t e : s) v(e);
        close(']');
    }
    // JSON member names must be strings, so the address becomes decimal text: 0x80010000 is
    // written as "2147549184".
    void v(const std::map<uint32_t, std::string>& m) {
        sep();
        open('{');
        for (const auto& [a, t] : m) {
            key(std::to_string(a).c_str());
            v(t);
        }
        close('}');
    }
    // The record overloads from here on name their members by hand, so a new field in one of these
    // structs shows up only once it gets its own m() call.
    void v(const RuntimeConfig::LanguageOption& o) { obj([&] { m("code", o.code); m("label", o.label); }); }
    void v(const RuntimeConfig::WarmCdRoute& r) {
        obj([&] { m("arm_lba", r.arm_lba); m("lbas", r.lbas); m("instant_max_per_frame", r.instant_max_per_frame); });
    }
    void v(const GuestCycleScaleGate& g) {
        obj([&] { m("addr", g.addr); m("size", g.size); m("mask", g.mask); m("value", g.value); });
    }
    void v(const ReriduilerPatch& p) {
        obj([&] { m("id", p.id); m("address", p.address); m("expected", p.expected); m("replacement", p.replacement); m("note", p.note); });
    }
    void v(const DrawDistanceClamp& c) {
        obj([&] { m("address", c.address); m("expected", c.expected); m("reg", c.reg); m("max", c.max); });
    }
    void v(const ModImmediateSite& s) {
        obj([&] { m("address", s.address); m("expected", s.expected); m("group", s.group); m("values", s.values); });
    }
    void v(const WidescreenCullKeepSite& s) {
        obj([&] { m("address", s.address); m("expected", s.expected); m("result", s.result); });
    }
    void v(const WidescreenCullScaleSite& s) {
        obj([&] { m("address", s.address); m("expected", s.expected); m("operand", s.operand); m("half_extent", s.half_extent); });
    }
    void v(const WidescreenAngleSite& s) { obj([&] { m("address", s.address); m("expected", s.expected); }); }
    void v(const WidescreenSignedBoundSite& s) { obj([&] { m("address", s.address); m("expected", s.expected); }); }
    void v(const WidescreenPackedXSite& s) { obj([&] { m("address", s.address); m("expected", s.expected); }); }
    void v(const WidescreenMaskedRejectSite& s) {
        obj([&] { m("address", s.address); m("expected", s.expected); m("reject_mask", s.reject_mask); });
    }
    void v(const WidescreenSxyCullSite& s) {
        obj([&] {
            m("kind", s.kind); m("fold_addresses", s.fold_addresses); m("fold_expected", s.fold_expected);
            m("vertex_regs", s.vertex_regs); m("consumer_address", s.consumer_address);
            m("consumer_expected", s.consumer_expected);
        });
    }
    void v(const WidescreenAspectConeSite& s) {
        obj([&] {
            m("address", s.address); m("expected", s.expected); m("cosine_threshold", s.cosine_threshold);
            m("object_reg", s.object_reg); m("x_reg", s.x_reg); m("z_reg", s.z_reg); m("y_reg", s.y_reg);
            m("queue_guard", s.queue_guard);
        });
    }

    // Writes one member: key() places the comma and the colon, then the overload for the value's
    // type writes the rest.
    template <typename T>
    void m(const char* k, const T& value) {
        key(k);
        first_ = true;
        v(value);
    }
    // The body runs between the braces and should write members only. The leading sep() adds the
    // comma when the object is an array element and nothing when it follows a key.
    template <typename F>
    void obj(F body) {
        sep();
        open('{');
        body();
        close('}');
    }

private:
    // True while the next item needs no comma: at the start, after an opening bracket and after a
    // key's colon.
    bool first_ = true;

    // Length in bytes of the well-formed UTF-8 sequence at i, or 0 if there is none. E2 82 AC
    // gives 3; a stray continuation byte such as 82 gives 0, as do the leads C0, C1 and F5 upward,
    // which valid UTF-8 never uses.
    static size_t utf8_len(const std::string& s, size_t i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        // Rejects a sequence cut off by the end of the string, before the loop below reads its
        // later bytes.
        if (len == 0 || i + len > s.size()) return 0;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
        unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
        // The second byte has a narrower range after four of the leads. This rules out overlong
        // forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4); ED A0 80, which
        // would be U+D800, returns 0.
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))
            return 0;
        return len;
    }
};

// Expects a writer named j and a record named r in scope. The field name becomes the JSON name, so
// renaming a field also renames it for whoever reads the output.
#define M(field) j.m(#field, r.field)

// Writes members without braces; the caller wraps them in obj().
void runtime_json(Json& j, const RuntimeConfig& r) {
    M(has_debug_port); M(debug_port); M(language); M(languages); M(has_window_title); M(window_title);
    M(has_controller); M(controller); M(has_memcard_dir); M(memcard_dir); M(has_disc_speed); M(disc_speed);
    M(has_instant_max_per_frame); M(instant_max_per_frame); M(warm_cd_routes); M(fast_boot); M(openbios);
    M(bios_hle); M(bios_hle_keep_intro); M(hide_hidden_mod_features); M(hle_scheduler); M(overlay_cache);
    M(overlay_capture_history); M(overlay_capture_persist_dir); M(turbo_loads); M(has_turbo_loads);
    M(fast_loading_optout); M(offer_turbo_loads); M(has_offer_turbo_loads); M(turbo_audio_sink); M(idle_skip);
    M(idle_skip_store_counters); M(idle_skip_store_counter_sites); M(has_overlay_autocompile_cmd);
    M(overlay_autocompile_cmd); M(has_overlay_autocompile_cmd_tcc); M(overlay_autocompile_cmd_tcc);
    M(overlay_backend); M(has_overlay_region_floor); M(overlay_region_floor); M(overlay_native_block);
    M(has_flimbor_timing); M(flimbor_timing_mode); M(flimbor_extra_early); M(flimbor_extra_late);
    M(supersampling); M(depth24_trailing_margin); M(internal_resolution); M(dynamic_resolution);
    M(dynamic_resolution_min); M(resolution_reference_lines); M(match_display_max_lines);
    M(supersample_disable_at_lines); M(window_width); M(antialiasing); M(antialiasing_mode); M(bloom);
    M(post_shader); M(supersample_milli); M(texture_filtering); M(fmv_filter); M(renderer);
    M(geometry_correction); M(perspective_texturing); M(pgxp_cpu_mode); M(pgxp_tolerance); M(has_pgxp_tolerance);
    M(pgxp_position_fallback); M(has_pgxp_position_fallback); M(pgxp_preserve_projection); M(pgxp_depth_buffer);
    M(fmv_chroma_smoothing); M(texture_lod); M(anisotropic_filtering); M(accurate_blending); M(dithering);
    M(pgxp_color_correction); M(pgxp_seam); M(pgxp_depth_threshold); M(pgxp_mod_only); M(offer_vulkan);
    M(offer_render_pipeline); M(quick_controls); M(texture_window_batching); M(render_thread);
    M(frame_generation); M(frame_generation_method); M(guest_cycle_scale); M(guest_cycle_scale_gated);
    M(guest_cycle_scale_batch); M(guest_cycle_scale_gate); M(present_thread); M(low_latency_input); M(vsync);
    M(frame_interpolation); M(frame_interpolation_fps); M(offer_frame_interpolation); M(crt_filter); M(scanlines);
    M(scanline_strength); M(auto_skip_fmv); M(offer_skip_fmv); M(fmv_skip_total_table); M(fmv_skip_movie_id);
    M(fmv_skip_end_total); M(fmv_skip_no_xa); M(fmv_skip_no_xa_hold); M(aspect_ratio_w); M(aspect_ratio_h);
    M(buffer_ms); M(spu_hq); M(has_pad_modes); M(p1_mode); M(p2_mode); M(has_p1_device); M(has_p2_device);
    M(p1_device); M(p2_device); M(lock_mode); M(lock_device); M(has_deadzone); M(deadzone); M(has_multitap_port);
    M(multitap_port); M(direct_shortcut); M(direct_shortcut_button); M(select_shortcuts);
    M(experimental_jogcon_force_feedback); M(experimental_jogcon_force_feedback_invert); M(has_multitap_analog);
    M(multitap_analog); M(has_multitap); M(multitap); M(legacy_pad_config); M(has_anti_deadzone); M(anti_deadzone);
}

}  // namespace

// The member list is kept by hand, and a field without an entry is absent from the output, as
// ignored_values is.
std::string game_config_to_json(const GameConfig& r) {
    Json j;
    j.open('{');
    M(config_path); M(project_root); M(name); M(id); M(region); M(players); M(exe); M(load_address); M(entry_pc);
    M(text_size); M(stack_base); M(discs); M(disc_serials); M(program_discs); M(has_disc_crc); M(disc_crc);
    M(disc_sha1); M(required_disc_sha256); M(required_disc_fps); M(netplay_require_cue); M(netplay_required_tracks);
    M(netplay_has_required_leadout_lba); M(netplay_required_leadout_lba); M(netplay_required_disc_fp);
    M(netplay_required_disc_fps); M(local_viewport); M(local_viewport_aspect); M(local_viewport_renderer);
    M(local_viewport_width_sites); M(local_viewport_state_addr); M(local_viewport_state_values);
    M(netplay_content_negotiation); M(seeds); M(bios_thunks); M(bios_config); M(out_dir); M(strict); M(discovery);
    M(out_stem); M(patches);
    // key() clears the comma flag, so obj() opens its brace straight after the colon.
    j.key("runtime");
    j.obj([&] { runtime_json(j, r.runtime); });
    M(sprite_tag_funcs); M(sprite_anchor_addr); M(hud_sprt_squash); M(auto_ui_squash); M(auto_ui_in_place);
    M(auto_ui_proportional); M(data_shard_funcs); M(mod_function_entry_funcs); M(mod_instruction_sites);
    M(hot_funcs); M(load_charge_batch); M(load_charge_batch_funcs); M(vsync_query_func);
    M(vsync_query_counter_addr); M(vsync_query_gpustat_ptr_addr); M(vsync_query_timer1_ptr_addr);
    M(vsync_query_timer1_cache_addr); M(event_horizon_sites); M(event_horizon_extra_sites); M(event_horizon_any);
    M(bias_sites); M(bias_lower_sites); M(range_sites); M(a1_sites); M(screen_x_sites); M(slti_sites);
    M(slti_lower_sites); M(bltz_sites); M(negsub_sites); M(vxrange_sites); M(depth_sites); M(plane_nx_sites);
    M(xclip_load_sites); M(nclip_keep_sites); M(nclip_exact_sites); M(branch_keep_sites); M(keep); M(sxy);
    M(scale); M(angle); M(aspect_cone_sites); M(aspect_cone_forward_addr); M(aspect_cone_forward_offsets);
    M(aspect_cone_object_type_offset); M(aspect_cone_object_reg); M(aspect_cone_x_reg); M(aspect_cone_z_reg);
    M(aspect_cone_y_reg); M(aspect_cone_hysteresis_pixels); M(aspect_cone_queue_reserve);
    M(aspect_cone_queue_count_addrs); M(aspect_cone_queue_capacities); M(aspect_cone_queue_type_masks);
    M(guard_pixels); M(activation_guard_pixels); M(screen_w_imms); M(screen_h_imms); M(backdrop_x_sites);
    M(backdrop_unsquash_funcs); M(dome_call_sites); M(auto_screen_x); M(auto_backdrop); M(full_2d);
    M(gte_game_mode); M(precise_nclip); M(gameplay_state_addr); M(gameplay_state_values); M(native_wide);
    M(nw_hud_corners); M(nw_left_hud_packet_lo); M(nw_left_hud_packet_hi); M(nw_backdrop); M(clear_reveal);
    M(nw_flat_backdrop); M(nw_phase_backdrop); M(nw_textured_edges); M(nw_textured_edge_scale); M(nw_full_mirror);
    // offer_vulkan is also a member of the nested runtime object; the two are separate fields and
    // do not clash, being in different objects.
    M(signed_x_bound); M(offer); M(offer_vulkan); M(adaptive_view); M(offer_ultrawide); M(bg2d_count_site);
    M(bg2d_startcol_site); M(bg2d_startx_site); M(bg2d_stream_left_site); M(bg2d_stream_right_site);
    // Addresses come out in decimal like any other number: the default bg2d_layer_base 0x800971F8
    // appears as 2148102648.
    M(bg2d_bufbase_site); M(bg2d_cap_site); M(bg2d_layer_base); M(bg2d_ring_base); M(bg2d_map_size_addr);
    M(bg2d_layer_stride_addr); M(bg2d_ring_cols); M(bg2d_layer_count); M(bg2d_layer_struct_stride);
    M(bg2d_init_func); M(bg2d_packet_cap); M(bgez_sites); M(clip_edge_x_load_sites); M(clip_edge_width);
    M(masked_reject); M(draw_distance_clamps); M(mod_immediate_sites); M(packed_x); M(geometry_control_frames);
    M(geometry_scratch_frames);
    j.close('}');
    return j.out;
}

#undef M

// Failure is not marked in the return type: the caller gets the bare message, which is not JSON.
// Exceptions not derived from std::exception still pass through.
std::string game_config_check_json(const std::filesystem::path& path) {
    try {
        return game_config_to_json(load_game_config(path));
    } catch (const std::exception& e) {
        // The message is copied into the returned string before the exception object goes away.
        return e.what();
    }
}

}  // namespace CorvantixV4
