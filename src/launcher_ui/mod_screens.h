// The Mods view's screens (installed packages, features), the compact feature views other screens
// embed (Quick Mods, package groups), the files a feature needs from the player, and the helpers
// they share: the search rule, the author line with links and the link opener.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "osd/launcher_theme.h"
#include "mods/launcher_mod_provider.h"

namespace cvx::launcher_ui {

// ---- Links ----
// Only web addresses go to the desktop's URL handler: on Linux it would also run a local
// launcher file or script named by a file: address.
bool mod_link_allowed(const char* url);
// Opens an allowed link; false (and nothing opened) otherwise.
bool open_mod_link(const char* url);
// The system opener itself (no address check): for our own folders' file: addresses.
int mod_system_open_url(const char* url);
// Test seam: replaces the system opener (null restores SDL_OpenURL). Answers 0 on success.
void mod_set_url_opener(int (*opener)(const char* url));
// A link-looking text that opens `url` when clicked; a non-web address is shown as plain text.
void draw_mod_link(const char* text, const char* url, const LauncherTheme* theme);

// The Mods view's list of packages the provider found but could not load (nothing when none).
void draw_mod_load_failures(LauncherModel* model, const LauncherTheme* theme);

// ---- Packages screen ----
bool mod_text_matches(const char* query, const TessilLauncherCModPackage* package);
void draw_linkified_mod_author(const char* author, const TessilLauncherCModLink* links, int32_t link_count,
                               const LauncherTheme* theme);
void draw_mod_packages(LauncherModel* model, const LauncherTheme* theme);

// ---- Features screen, Quick Mods and package groups ----
struct ModFeatureListItem {
  int32_t index;
  TessilLauncherCModFeature feature;
};
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
bool mod_feature_matches(const char* query, const TessilLauncherCModFeature* feature);
bool change_mod_feature(LauncherModel* model, const TessilLauncherCModFeature* feature, bool on);
void mod_disable_all(LauncherModel* model);
void draw_mod_features(LauncherModel* model, const LauncherTheme* theme);
void draw_quick_mods(LauncherModel* model, const LauncherTheme* theme);
void psx_package_group(LauncherModel* model, const char* package_id);
// Whether psx_package_group draws anything: the package ships at least one feature.
bool psx_package_group_present(const LauncherModel* model, const char* package_id);

// ---- Feature files ----
// `file_patterns` split at commas; empty pieces are dropped, pieces are not trimmed.
std::vector<std::string> mod_split_patterns(const char* patterns);
// Called with the chosen path (null when cancelled) and whether the choice was stored.
using ModResourceDone = std::function<void(const char* path, bool stored)>;
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const TessilLauncherCModResource* resource, ModResourceDone on_done);
void prompt_missing_mod_resources(LauncherModel* model, const char* package_id, const char* feature_id,
                                  int32_t start);
// The "Files" section of a feature's details.
void draw_mod_feature_files(LauncherModel* model, const LauncherTheme* theme, const char* package_id,
                            const char* feature_id);

}  // namespace cvx::launcher_ui
