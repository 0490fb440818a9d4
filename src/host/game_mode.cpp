/*
 * The first rule that applies decides, in the order command line, PSX_GAME_MODE, gamescope, Steam,
 * desktop; the detector only returns its answer and does not set g_game_mode.
 */
#include "host/game_mode.h"

#include <cstring>

extern "C" {

int g_game_mode = 0;

int psx_game_mode_detect(const PsxGameModeInputs* in, const char** reason) {
    const char* why;
    int on;
    if (!in) {
        why = "no environment";
        on = 0;
    } else if (in->cli_override >= 0) {
        why = in->cli_override ? "--game-mode" : "--no-game-mode";
        on = in->cli_override;
    } else if (in->psx_game_mode && *in->psx_game_mode) {
        why = "PSX_GAME_MODE";
        // Only the exact text "0" turns it off, so "false" or "00" turns it on; an empty value
        // never gets here and leaves the choice to the session checks.
        on = std::strcmp(in->psx_game_mode, "0") != 0;
    } else if ((in->xdg_current_desktop && std::strstr(in->xdg_current_desktop, "gamescope")) ||
               (in->gamescope_wayland_display && *in->gamescope_wayland_display)) {
        why = "gamescope session";
        on = 1;
    } else if (in->steam_gamepad_ui && std::strcmp(in->steam_gamepad_ui, "1") == 0) {
        why = "Steam gamepad session";
        on = 1;
    } else {
        why = "desktop";
        on = 0;
    }
    if (reason) *reason = why;
    return on;
}

}  // extern "C"
