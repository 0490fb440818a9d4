// The first-run set-up wizard (draw_setup_wizard_modal, declared with the other screens) and the
// rules it decides by, kept as functions so they can be checked without drawing.
#pragma once

#include <string>

#include "launcher/launcher_model.h"

namespace cvx::launcher_ui {

enum class SetupFamily { playstation, gba, snes, other };

// True when `needle` occurs in `haystack`, ASCII letters compared case-insensitively.
bool setup_plat_contains_ci(const char* haystack, const char* needle);
SetupFamily setup_family(const char* platform_name);

// The game title ("this game" when absent or empty) and media noun ("ROM" when absent or empty).
const char* setup_game_title(const LauncherModel* model);
const char* setup_media_noun(const LauncherModel* model);

// The game step still needs a file: none set, an unreadable one ("--" size) or, for a disc
// layout, a disc without an accepted verdict.
bool setup_game_needed(const LauncherModel* model);

// "Find other discs": 0 disabled and explained (none located), 1 disabled without a word (all
// located), 2 enabled.
int setup_find_discs_state(int located, int count);

// The tooltip of the disabled finish button (empty when none applies).
std::string setup_finish_blocker(const LauncherModel* model);

// The wizard's width this frame: 720 while the built-in browser serves one of its picks, else 640.
float setup_wizard_width();

// Picks the wizard hands to the picker layer (called with the chosen path).
void setup_toolchain_zip_picked(LauncherModel* model, const char* path);
void setup_prepare_picked(LauncherModel* model, const char* path);

}  // namespace cvx::launcher_ui
