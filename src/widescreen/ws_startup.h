// Start-up's one copy of the game configuration into the widescreen layer.
#pragma once

#include <cstddef>

#include "config/game_config.h"

namespace CorvantixV4 {

// Copies the [widescreen] options, the netplay local-viewport keys and every cull-site table into
// the layer through its setters, in the order start-up has always used. Answers the number of
// sites over every table (for the start-up summary line).
size_t widescreen_apply_game_config(const GameConfig& cfg);

}  // namespace CorvantixV4
