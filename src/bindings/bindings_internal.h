// What the facade's files share: the running system and the paths of its binding files.
#pragma once

typedef struct LauncherModel LauncherModel;

namespace cvx::bindings {

const char* system_id(const LauncherModel* m);  // null without a model, profile or id
bool is_ps_profile(const LauncherModel* m);      // "psx" or "ps2"
const char* binding_path();                      // keybinds.ini of the running system
const char* psx_input_ini();                     // input.ini beside it
void reload_player_display(LauncherModel* m, int player);

}  // namespace cvx::bindings
