// The texture-pack install check: a feature whose resource names a texture game id carries an
// HD texture pack folder the player chose; before the feature is switched on, and when a plan
// with the HD texture plugin is installed, the folder must validate as a pack for that game.
// Verdicts are cached per (texture game id, folder), for the process.
#pragma once

#include <string>

#include "mods/mod_package.h"

namespace CorvantixV4 {

// `force` re-validates even a cached verdict (the plan install does).
bool texture_install_check(const ModPackage& package, const std::string& feature_id, std::string* error, bool force);
// Empties the verdict cache (a new path was chosen for a texture-pack resource).
void texture_install_forget();

// The install validation the check runs (the HD texture layer's; tests put a double in).
using TextureInstallValidator = int (*)(const char* folder, const char* game_id, char* resolved, size_t resolved_size,
                                        char* status, size_t status_size);
void texture_install_set_validator(TextureInstallValidator validator);

}  // namespace CorvantixV4
