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

// Whether the title lets the game draw native wide: its game.toml's `native_wide` when it names
// the key, else only when it gives the layer cull sites to widen (`sites`, as answered above, or
// automatic screen-x detection). A 3D game whose own culling is not widened draws staircases and
// sky wedges in the extra columns, so a game.toml that says nothing gets the projection mode.
bool widescreen_title_allows_native_wide(const GameConfig& cfg, size_t sites);
// The same decision from the file alone: what the start decides and game_config_check prints.
bool widescreen_title_native_wide(const GameConfig& cfg);

}  // namespace CorvantixV4
