// What the mod runtime does for netplay: the texts by which machines compare content (the
// portable plan fingerprint, the session fingerprint and its check, the trusted-settings
// fingerprint of a title's netplay settings, the feature lists a session carries), and the
// commits that replace the player's own plan with the one all peers share and give it back when
// the session ends. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_netplay.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"

// The lobby's match caps (mods/lobby_match_caps.h), which callers hand in by pointer; the mod
// runtime names only the record and keeps out of the netplay folder, which sits above it.
struct PsxLobbyMatchCaps;

namespace CorvantixV4 {

// --- fingerprints and feature lists
// The plan's fingerprint when every input is verified (every resource with media bytes and a
// SHA-256), else empty. Measures the disc again when the path is new.
std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path& disc, std::string* error);
std::string mod_runtime_plan_fingerprint_portable();
bool mod_runtime_verify_session_plan_fp(std::string* error);
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps* caps, std::string* fingerprint,
                                              std::string* error);
bool prepare_profile_settings(const DAZOvoNetplayProfile& profile, const PsxLobbyMatchCaps* caps, ModResolution& plan,
                              std::string* fingerprint, std::string* error);
ModPackageManager title_loading_selection(const ModPackageManager& manager);
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan);
void feat_token_split(const std::string& token, std::string* name, std::string* options);
bool feat_csv_wants(const std::string& list, const std::string& feature);
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const std::string& list, std::string* error);

// --- netplay plan commits
bool mod_runtime_clear_for_netplay(std::string* error);
void mod_runtime_end_netplay();
bool mod_runtime_commit_netplay(const std::filesystem::path& disc, std::string* error);
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc, std::string* error);
bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc, std::string* error);
bool mod_runtime_commit_netplay_view(const std::filesystem::path& disc, std::string* error);
bool mod_runtime_netplay_offline_manager_held();

// Where the commits read the lobby's match caps (the lobby by default; tests hand in a double).
void mod_runtime_set_match_caps_source(const PsxLobbyMatchCaps* (*source)());
const PsxLobbyMatchCaps* mod_runtime_match_caps();

}  // namespace CorvantixV4
