// The host's widescreen projection: once the game has started, the display aspect and the
// title's native-wide choice decide the widescreen layer's mode and the GTE's aspect.
#pragma once

#include <cstdint>

#include "widescreen/ws_projection_state.h"  // the projection state and the title's choice

extern "C" {
// The title's choices kept for the projection (start-up).
void host_ws_set_title(int native_wide, int hud_sprt, uint32_t anchor_addr);
// Why the title refuses native wide (after host_ws_set_title with native_wide 0); null keeps the
// reason of a start without a game configuration.
void host_ws_set_title_native_wide_refusal(const char* why);
// Only the title's gate as the launcher shows it for a picked disc (null `why`: no game.toml
// describes the disc); the drawing state stays as the start set it until PLAY applies the disc.
void host_ws_set_title_native_wide(int allowed, const char* why);
// Computes the projection again (a changed aspect, native-wide choice or game state).
void refresh_widescreen_projection(void);
// The host frame's step: engages on the first frame after the game has started, then refreshes.
void host_ws_frame(void);
// Forgets the engagement (a new session).
void host_ws_reset(void);
}
