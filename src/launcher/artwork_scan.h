#pragma once
// The player's own pictures of a game (front, back, disc label, others): one folder per game,
// named after the game's identifier, under an artwork root.
#include <filesystem>
#include <string_view>
#include <vector>

namespace launcher_artwork {

// Usable image files (.png .jpg .jpeg .tga, regular files of at most 32 MiB, no links) of
// root/identifier: front first, then back, then disc, then the rest; equal ranks by path bytes.
// Any failure gives an empty list.
std::vector<std::filesystem::path> scan(const std::filesystem::path& root, std::string_view identifier);

// 0 "front", 1 "back", 2 "disc", 3 anything else, by the file name in ASCII lower case.
int rank(const std::filesystem::path& file);

}  // namespace launcher_artwork
