// Start-up's one copy of the game configuration into the widescreen layer.
#pragma once

#include <cstddef>

#include "config/game_config.h"

namespace CorvantixV4 {

// Copies the [widescreen] options, the netplay local-viewport keys and every cull-site table into
// the layer through its setters, in the order start-up has always used. Answers the number of
// sites over every table (for the start-up summary line).
size_t widescreen_apply_game_config(const GameConfig& cfg);
// The number of cull sites over every table of `cfg` (what the call above answers).
size_t widescreen_config_site_count(const GameConfig& cfg);

// Why the title does not let the game draw native wide, as the launcher's widescreen option and
// the start-up log say it; null when it does. Its game.toml's `native_wide` decides when it names
// the key, else only cull sites to widen (or automatic screen-x detection) allow it: a 3D game
// whose own culling is not widened draws staircases and sky wedges in the extra columns, so a
// game.toml that says nothing gets the projection mode.
const char* widescreen_native_wide_refusal(const GameConfig& cfg);
// The same decision as a yes or no: what the start decides and game_config_check prints.
bool widescreen_title_native_wide(const GameConfig& cfg);

}  // namespace CorvantixV4
