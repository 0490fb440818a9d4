// The host's widescreen projection as the layers below the host read it: whether the projection
// has engaged, its mode and ratio, the title's native-wide and HUD-sprite choices and anchor, and
// whether the title lets the game draw native wide. The host computes and defines them
// (host/ws_refresh.cpp); host/ws_refresh.h includes this header.
#pragma once

#include <cstdint>

extern "C" {
extern int g_ws_engaged;
extern int g_ws_projection_mode;  // -1 forces the next configuration
extern int g_ws_projection_num, g_ws_projection_den;
extern int g_ws_native_wide, g_ws_hud_sprt;
extern uint32_t g_ws_anchor_addr;

// Whether the title lets the game draw native wide: its game.toml's native_wide (no without a
// game configuration). The widescreen package's native-wide switch takes effect only then.
int host_ws_title_native_wide(void);
// Why it does not (null when it does): the one text the launcher's native-wide option and the
// widescreen package's start-up line show.
const char* host_ws_title_native_wide_refusal(void);
}
