/*
 * Activation callbacks here turn a mod's option texts into settings for the running session. Those
 * for loading and disc speed go through the range-checking setters below, which store a request in
 * globals; the others call setters or services defined elsewhere. A refused request leaves the
 * globals as they were, so the reset has to run before a new session's activations or old requests
 * carry over.
 */
#include "mods/mod_builtin_plugins.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "machine/debug_server_hooks.h"
#include "machine/memory.h"
#include "mods/mod_plugin_api.h"
#include "mods/mod_plugin_registry.h"
#include "mods/video_plugin_setters.h"
#include "platform/env.h"

extern "C" {

// Zero is a real request in these four, distinct from -1: an uncapped load stores multiplier 0,
// and instant disc mode stores divisor 0.
int32_t g_mod_load_wall_multiplier = -1;
int32_t g_mod_load_release_frames = -1;
int32_t g_mod_disc_speed_divisor = -1;
int32_t g_mod_disc_instant_rate = -1;

}  // extern "C"

namespace {

uint32_t g_internal_resolution_request = 0;

// The buffer starts zeroed, so a lookup that writes nothing yields an empty text, which the
// callers' comparisons with "true" treat as off.
std::string option(const char* package, const char* feature, const char* key) {
    char buffer[256] = {0};
    psx_mod_option_value(package, feature, key, buffer, sizeof buffer);
    return buffer;
}

// A whole decimal integer above 0, else the default.
uint32_t number_or(const std::string& text, uint32_t fallback) {
    const auto v = cvx::platform::parse_u32(text, cvx::platform::NumberNotation::decimal);
    return v && *v > 0 ? *v : fallback;
}

// With instant on and a budget of "0", number_or gives 32 and the stored pair is divisor 0, rate
// 32. With instant off and multiplier "8" the pair is divisor 8, rate -1. number_or sets no upper
// bound, so a multiplier of "2000" reaches the setter and is refused there.
void builtin_cd_speed_activate() {
    const char* p = "psx.enhancement.cd-speed";
    const char* f = "cd-speed";
    if (option(p, f, "instant") == "true")
        psx_mod_set_disc_speed(0, number_or(option(p, f, "instant_budget"), 32));
    else
        psx_mod_set_disc_speed(number_or(option(p, f, "multiplier"), 4), 0);
}

void builtin_fast_loading_activate() {
    const char* p = "psx.enhancement.fast-loading";
    const char* f = "fast-loading";
    if (option(p, f, "uncapped") == "true")
        psx_mod_set_load_acceleration(0, 0);
    else
        psx_mod_set_load_acceleration(number_or(option(p, f, "multiplier"), 4), 0);
}

void builtin_debug_server_activate() { debug_server_request(1); }

void builtin_bezel_activate() {
    // Room for any path the system opens: a longer one is no artwork it could open either.
    char path[4096] = {0};
    if (psx_mod_current_resource_path("artwork", path, sizeof path) && path[0])
        psx_mod_set_bezel_artwork(path);
    else
        std::printf("corvantix: bezel artwork enabled with no image selected\n");
}

void builtin_8mb_ram_activate() { psx_mod_set_main_ram_8mb(1); }

// The two options default in opposite directions: dumping needs a readable "true", while
// replacements stay on unless the option reads as something other than "true".
void builtin_hd_textures_activate() {
    char value[64] = {0};
    const bool dump = psx_mod_current_option_value("dump", value, sizeof value) && std::strcmp(value, "true") == 0;
    const bool replacements =
        !psx_mod_current_option_value("replacements", value, sizeof value) || std::strcmp(value, "true") == 0;
    psx_mod_set_hd_texture_pack("pack", replacements ? 1 : 0, dump ? 1 : 0);
}

void register_builtin_plugins() {
    psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
    psx_mod_register_activation_plugin("psx.debug-server", builtin_debug_server_activate);
    psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate);
    psx_mod_register_activation_plugin("psx.8mb-ram", builtin_8mb_ram_activate);
    psx_mod_register_activation_plugin("psx.hd-textures", builtin_hd_textures_activate);
    psx_register_builtin_site_plugins();
}

// Registered before main runs; the host references this file through the request setters.
const bool registered = (CorvantixV4::mod_add_builtin_plugins(register_builtin_plugins), true);

}  // namespace

extern "C" {

// Both limits are checked before either global is written, so a refusal never leaves half a
// request. They also keep the values well inside int32_t, so a stored request cannot turn into -1.
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "corvantix: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                     release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = static_cast<int32_t>(multiplier);
    g_mod_load_release_frames = static_cast<int32_t>(release_frames);
    return 1;
}

// The divisor picks the mode: 1 to 1024 ignores the budget and clears the instant rate, while 0
// needs a budget of 1 to 256. For example (4, 0) is accepted, but (0, 0) and (0, 300) are refused.
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
    if (divisor >= 1 && divisor <= 1024) {
        g_mod_disc_speed_divisor = static_cast<int32_t>(divisor);
        g_mod_disc_instant_rate = -1;
        return 1;
    }
    if (divisor == 0 && instant_budget >= 1 && instant_budget <= 256) {
        g_mod_disc_speed_divisor = 0;
        g_mod_disc_instant_rate = static_cast<int32_t>(instant_budget);
        return 1;
    }
    std::fprintf(stderr, "corvantix: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor, instant_budget);
    return 0;
}

// Zero withdraws the request; otherwise 120 to 8192 is accepted, and a refused value keeps the
// earlier request.
int psx_mod_set_internal_resolution(uint32_t value) {
    if (value != 0 && (value < 120 || value > 8192)) return 0;
    g_internal_resolution_request = value;
    return 1;
}

uint32_t psx_mod_internal_resolution_request(void) { return g_internal_resolution_request; }
void psx_mod_internal_resolution_reset(void) { g_internal_resolution_request = 0; }

void psx_mod_builtin_requests_reset(void) {
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    psx_mod_internal_resolution_reset();
}

}  // extern "C"
