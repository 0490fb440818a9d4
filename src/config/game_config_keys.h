#pragma once
// Every key a reader of game.toml takes, by table: the readers of load_game_config and the ones
// that read the file on their own later (the projection scale's [video] fov_scale). The known-key
// check of load_game_config (and so game_config_check) says a key of the file that is not here,
// nor asked by a reader while the file was read, is ignored.
//
// Tables are named as the check names them: "" for the top level, "video", "widescreen.cull";
// the elements of an array of tables under the array's name ("localization.languages"). Tables
// below those (array elements deeper in, such as [[reriduiler.patch]]) are known by what their
// readers ask while the file is read, and so is the top level's [program]: taken only by a file
// without [game], it is named as ignored beside one.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CorvantixV4 {

struct GameTomlKey {
    const char* table;
    const char* key;
};

std::span<const GameTomlKey> game_toml_keys();
bool game_toml_key_known(std::string_view table, std::string_view key);
// The keys of one table, in order.
std::vector<std::string> game_toml_keys_of(std::string_view table);

}  // namespace CorvantixV4
