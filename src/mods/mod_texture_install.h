// The texture-pack install check: a feature whose resource names a texture game id carries an
// HD texture pack folder the player chose; before the feature is switched on, and when a plan
// with the HD texture plugin is installed, the folder must validate as a pack for that game.
// Verdicts are cached per (texture game id, folder), for the process.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_package.h"
#include "mods/mod_package_manager.h"

namespace CorvantixV4 {

// `force` re-validates even a cached verdict (the plan install does).
// The folder under mods/texture-packs/ a game's packs default to: the game id with every byte
// other than a letter, a digit, "_" or "-" made "_"; "game" for an empty id.
std::string texture_pack_folder_name(const std::string& game_id);
// Gives each selected package for `game_id` whose HD texture plugin has no pack folder chosen the
// folder packs default to, <mods root>/texture-packs/<texture_pack_folder_name>, as its "pack"
// resource; with `make_folders` its "replacements" and "dumps" folders are made ready. The program
// and modplan-dump both resolve with it, so they name the same resource and fingerprint.
void give_texture_packs_default_folders(ModPackageManager& m, const std::string& game_id, bool make_folders);
bool texture_install_check(const ModPackage& package, const std::string& feature_id, std::string* error, bool force);
// The same check for the catalogue `m` resolved for `running_game` (the runtime's own above):
// the program's plan install and modplan-dump both run this one. An empty pack the package does
// not require passes when it is the package's own (its default folder inside the package);
// `skipped` then says it is skipped.
bool texture_install_check(const ModPackageManager& m, const std::string& running_game, const ModPackage& package,
                           const std::string& feature_id, std::string* error, bool force, std::string* skipped);
// The texture game id the folder `chosen` for resource `r` is validated against: the manifest's
// texture game id, or for a pack folder the player picked for the HD texture plugin (its "pack"
// resource, a directory, not its default folder) the running game's folder name; empty when the
// folder is not checked.
// For the package's own pack folder (below) it is the games the package targets.
std::string texture_check_game(const ModPackage& package, const std::string& feature_id, const ModResource& r,
                               const std::filesystem::path& chosen);
std::string texture_check_game(const ModPackageManager& m, const std::string& running_game, const ModPackage& package,
                               const std::string& feature_id, const ModResource& r, const std::filesystem::path& chosen);
// `chosen` is the package's own pack folder, the resource's default inside the package: the
// package's targets already say which games it is for, so it is checked by its images, not by a
// folder name the package's maker never chose for a game id ("pack").
bool texture_folder_is_packages_own(const ModPackage& package, const ModResource& r,
                                    const std::filesystem::path& chosen);
// Validates `folder` as a texture pack for `game_id` with the install validation, uncached (as
// the package's own pack with `own`); on success `resolved` is the normalised folder, on failure
// `message` says why.
bool texture_install_validate(const std::string& folder, const std::string& game_id, std::string* resolved,
                              std::string* message, bool own = false);
// The cached verdict for (game id, folder), validated on a miss; `message` is the check's text.
bool texture_install_cached_verdict(const std::string& game_id, const std::string& folder, std::string* message,
                                    bool own = false);
// Empties the verdict cache (a new path was chosen for a texture-pack resource).
void texture_install_forget();

// The install validation the check runs (the HD texture layer's; tests put a double in).
using TextureInstallValidator = int (*)(const char* folder, const char* game_id, char* resolved, size_t resolved_size,
                                        char* status, size_t status_size);
void texture_install_set_validator(TextureInstallValidator validator);

}  // namespace CorvantixV4
