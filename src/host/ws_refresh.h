// The host's widescreen projection: once the game has started, the display aspect and the
// title's native-wide choice decide the widescreen layer's mode and the GTE's aspect.
#pragma once

#include <cstdint>

extern "C" {
extern int g_ws_engaged;
extern int g_ws_projection_mode;  // -1 forces the next configuration
extern int g_ws_projection_num, g_ws_projection_den;
extern int g_ws_native_wide, g_ws_hud_sprt;
extern uint32_t g_ws_anchor_addr;

// The title's choices kept for the projection (start-up).
void host_ws_set_title(int native_wide, int hud_sprt, uint32_t anchor_addr);
// Whether the title lets the game draw native wide: its game.toml's native_wide (no without a
// game configuration). The widescreen package's native-wide switch takes effect only then.
int host_ws_title_native_wide(void);
// Computes the projection again (a changed aspect, native-wide choice or game state).
void refresh_widescreen_projection(void);
// The host frame's step: engages on the first frame after the game has started, then refreshes.
void host_ws_frame(void);
// Forgets the engagement (a new session).
void host_ws_reset(void);
}
