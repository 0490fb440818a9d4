#pragma once
// Reader of the [widescreen] table of game.toml and its sub-tables (cull sites, fold and
// aspect-cone sites, bg2d streaming, backdrop and dome) into the game configuration record.

#include <string>

#include <toml.hpp>

#include "config/game_config.h"

namespace CorvantixV4 {

// `where` is the configuration file's absolute path as text, for the messages.
void read_widescreen_config(const toml::value& root, const std::string& where, GameConfig& cfg);

}  // namespace CorvantixV4
