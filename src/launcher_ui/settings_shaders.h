// The "Shader" row of the display settings: the post-effect presets found under assets/shaders
// and the path the settings record keeps for the chosen one.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "osd/launcher_theme.h"

namespace cvx::launcher_ui {

struct ShaderPresetEntry {
  std::string label;
  std::string path;  // full path, "/" separators
};

// The presets of the last scan, sorted by label.
extern std::vector<ShaderPresetEntry> g_shader_presets;

// Rebuilds g_shader_presets from the shader folder.
void refresh_shader_presets();
// The shader folder the scan walks (resolved once, on the first call).
const std::string& shader_presets_root();
// True when the preset and the stored path name the same file (directly or through the assets
// folder); any filesystem error is no match.
bool shader_path_matches(const std::string& preset_path, const char* stored_path);
// The text stored for a chosen preset: relative to the working directory for this game, relative
// to the shader folder (with "assets/shaders" in front) for the consoles that keep it there.
std::string shader_preset_stored_path(const LauncherModel* model, const std::string& preset_path);
// The "Folder" button's work: creates the shader folder when it is missing and opens it (a file:
// address of our own folder, through the system opener of the mod screens).
void shader_open_folder();

void draw_shader_row(LauncherModel* model, const LauncherTheme* theme);

}  // namespace cvx::launcher_ui
