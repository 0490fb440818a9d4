/* Game mode (couch and handheld sessions: gamescope, Steam's gamepad UI): a pure detector over
 * the inputs the caller gathers from the command line and the environment. */
#ifndef CVX_HOST_GAME_MODE_H
#define CVX_HOST_GAME_MODE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxGameModeInputs {
    const char* psx_game_mode;             /* PSX_GAME_MODE, null when unset */
    const char* xdg_current_desktop;       /* XDG_CURRENT_DESKTOP */
    const char* gamescope_wayland_display; /* GAMESCOPE_WAYLAND_DISPLAY */
    const char* steam_gamepad_ui;          /* SteamGamepadUI */
    int cli_override;                      /* -1 none, 1 --game-mode, 0 --no-game-mode */
} PsxGameModeInputs;

/* Non-zero for game mode; *reason (when given) gets a static text naming the deciding rule. */
int psx_game_mode_detect(const PsxGameModeInputs* inputs, const char** reason);

/* The start-up's answer for this run. */
extern int g_game_mode;

#ifdef __cplusplus
}
#endif

#endif
