/* The launcher window's view: the Dear ImGui main loop over the model, the frame with its header,
 * view buttons, body and dialogs, and the panel registry the screens compose. */
#ifndef CVX_LAUNCHER_UI_LAUNCHER_BACKEND_H
#define CVX_LAUNCHER_UI_LAUNCHER_BACKEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherPlatform LauncherPlatform;
typedef struct LauncherModel LauncherModel;
typedef struct LauncherTheme LauncherTheme;

/* Runs the window until play, close or relaunch; returns the model's exit action (0 or 2 closed,
 * 1 play, 3 relaunch). */
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
const char* launcher_backend_name(void);
void launcher_backend_set_assets_directory(const char* dir);
/* Texts of the game info the frame shows that the model does not carry (null clears them). */
void launcher_backend_set_game_texts(const char* credits_text, const char* assist_note);
/* Phase 0 before each frame, phase 1 after its draw data was rendered. */
void tessil_launcher_set_host_frame_hook(void (*hook)(int phase, void* context), void* context);

typedef struct LauncherPanel {
    const char* id;
    uint32_t view;   /* 0 dashboard, 1 settings, 2 controller */
    uint32_t column; /* 0 main, 1 side, 2 full width */
    int (*available)(const LauncherModel* model);
    void (*draw)(LauncherModel* model, const LauncherTheme* theme);
} LauncherPanel;

const LauncherPanel* launcher_panels_all(void);
const LauncherPanel* launcher_panel_find(const char* id);
int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);

#ifdef __cplusplus
}
#endif

#endif
