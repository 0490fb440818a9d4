#include "game_hooks/wendo_widescreen.h"

#include <cstdio>
#include <cstring>

#include "mods/mod_guest_services.h"
#include "mods/mod_plugin_registry.h"
#include "mods/video_plugin_setters.h"
#include "widescreen/ws_projection_state.h"

extern "C" void activate_widescreen(void) {
    char value[16];
    if (!psx_mod_option_value("wendo.enhancement.widescreen", "widescreen", "aspect", value, sizeof value))
        std::snprintf(value, sizeof value, "%s", "adaptive");
    if (std::strcmp(value, "4:3") == 0) {
        psx_mod_set_fixed_display_aspect(4, 3);
    } else if (std::strcmp(value, "21:9") == 0) {
        psx_mod_set_fixed_display_aspect(21, 9);
    } else if (std::strcmp(value, "adaptive") == 0) {
        // Adaptive starts at 16:9 and follows the window with no upper limit. The start is set
        // without the fixed choice's own log line: one choice, one aspect in the log.
        psx_host_set_display_aspect(16, 9);
        psx_mod_set_adaptive_display_aspect(0, 0);
    } else {
        psx_mod_set_fixed_display_aspect(16, 9);
    }
    // Native wide where the title allows it, unless the player switches it off (the option's
    // default is on); otherwise the 3D is projected at the wide aspect (the projection mode).
    char nw[8];
    const bool has = psx_mod_option_value("wendo.enhancement.widescreen", "widescreen", "native_wide", nw, sizeof nw);
    const bool asked = !has || std::strcmp(nw, "true") == 0 || std::strcmp(nw, "1") == 0;
    const bool native = asked && host_ws_title_native_wide() != 0;
    psx_ws_set_native_wide(native ? 1 : 0);
    std::printf("wendo widescreen: %s\n", value);
    const char* refusal = host_ws_title_native_wide_refusal();
    if (asked && !native && refusal) std::printf("wendo widescreen: native wide off (%s)\n", refusal);
    else std::printf("wendo widescreen: native wide %s\n", native ? "on" : "off");
    std::fflush(stdout);
}

extern "C" void wendo_register_widescreen(void) {
    psx_mod_register_activation_plugin("wendo.widescreen", activate_widescreen);
    // The native-wide switch asks for what only the title can allow: the mod screens show it off,
    // with the title's reason, where activation above would switch it off.
    CorvantixV4::mod_register_option_gate("wendo.enhancement.widescreen", "widescreen", "native_wide",
                                          [] { return host_ws_title_native_wide_refusal(); });
}

namespace {
[[maybe_unused]] const bool s_registered = (wendo_register_widescreen(), true);
}  // namespace
