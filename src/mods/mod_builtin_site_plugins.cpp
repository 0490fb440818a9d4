// Built-in plugins for the game's own instruction sites and the GTE's projection capture. A
// package names them in a [[plugin]] table: "psx.draw-distance" switches the clamp on at the
// [[draw_distance.clamp]] sites of game.toml, "psx.immediates" chooses, from its feature's
// group_<n> options, which listed value each [[mod_immediate.sites]] group runs with, and
// "psx.gte-capture" keeps the GTE's last three projections for mods to read back.
#include <cstdio>
#include <string>

#include "gte/gte_views.h"
#include "mods/mod_builtin_plugins.h"
#include "mods/mod_patch_sites.h"
#include "mods/mod_plugin_api.h"
#include "mods/mod_plugin_registry.h"
#include "platform/env.h"

namespace {

void builtin_draw_distance_activate() {
    const int sites = psx_draw_distance_clamp_site_count();
    psx_mod_set_draw_distance_clamp(1);
    if (sites > 0)
        std::printf("corvantix: draw-distance clamp on at %d site(s)\n", sites);
    else
        std::printf("corvantix: draw-distance clamp switched on, but game.toml lists no [[draw_distance.clamp]] "
                    "sites\n");
}

void builtin_immediates_activate() {
    std::string chosen;
    for (uint32_t group = 0; group < PSX_MOD_IMMEDIATE_GROUPS; ++group) {
        char key[16], value[64] = {0};
        std::snprintf(key, sizeof key, "group_%u", group);
        if (!psx_mod_current_option_value(key, value, sizeof value)) continue;
        const auto n = cvx::platform::parse_u32(value, cvx::platform::NumberNotation::decimal);
        if (!n || *n > 15) {
            std::printf("corvantix: immediate selector %s = \"%s\" ignored: a selector is 0 to 15\n", key, value);
            continue;
        }
        psx_mod_set_immediate_selector(group, *n);
        // Refused in a netplay session: activation then stops the start with its own message.
        if (*n == 0 || psx_mod_immediate_selector(group) != int(*n)) continue;
        uint32_t most = 0;
        const int sites = psx_mod_immediate_group_sites(group, &most);
        if (sites > 0 && *n > most)
            std::printf("corvantix: immediate selector %s = %u: no [[mod_immediate.sites]] entry of group %u lists %u "
                        "values; its sites keep their own immediate\n",
                        key, *n, group, *n);
        chosen += (chosen.empty() ? "" : ", ") + std::to_string(group) + " = " + std::to_string(*n);
    }
    if (chosen.empty()) return;
    const int sites = psx_mod_immediate_site_count();
    if (sites > 0)
        std::printf("corvantix: immediate selectors: group %s (%d site(s))\n", chosen.c_str(), sites);
    else
        std::printf("corvantix: immediate selectors: group %s, but game.toml lists no [[mod_immediate.sites]]\n",
                    chosen.c_str());
}

void builtin_gte_capture_activate() {
    psx_mod_set_presentation_capture(1);
    std::printf("corvantix: GTE projection capture on\n");
}

// Every session starts without the capture; only a plan holding the plugin switches it on again.
void builtin_gte_capture_session_reset() { psx_mod_set_presentation_capture(0); }

}  // namespace

extern "C" {

void psx_register_builtin_site_plugins(void) {
    psx_mod_register_activation_plugin("psx.draw-distance", builtin_draw_distance_activate);
    psx_mod_register_activation_plugin("psx.immediates", builtin_immediates_activate);
    psx_mod_register_activation_plugin("psx.gte-capture", builtin_gte_capture_activate);
    psx_mod_register_session_reset_plugin("psx.gte-capture", builtin_gte_capture_session_reset);
}

int psx_mod_set_presentation_capture(int on) { return gte_presentation_capture(on); }

int psx_mod_presentation_projection(int index, uint32_t sxy, uint32_t sz, double* out5) {
    return gte_presentation_projection(index, sxy, sz, out5);
}

}  // extern "C"
