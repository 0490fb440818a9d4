// The mod runtime's one state object and the small accessors that read or set one field of it.
// Everything here runs on the main thread without locks; only the construction of the object is
// thread-safe. Code outside the mod runtime uses the accessors, never the object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/cpu_state.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"

namespace CorvantixV4 {

struct RuntimeMods {
    struct DiscExtent {
        uint32_t first_lba = 0;
        uint32_t sector_count = 0;
        const uint8_t* sectors = nullptr;  // 2336 bytes a sector, owned by the supplying resource
    };
    struct DerivedDiscPatch {
        uint64_t offset = 0;  // user-data byte offset
        std::vector<uint8_t> bytes;
    };
    struct CddaTrack {
        uint32_t start_lba = 0;
        uint32_t sector_count = 0;
        uint32_t source_lba = 0;
        const uint8_t* sectors = nullptr;  // null: the sectors come from the stock image
    };

    std::vector<DiscExtent> disc_extents;
    std::vector<DerivedDiscPatch> file_patches;
    std::vector<std::vector<uint8_t>> extent_storage;
    std::vector<CddaTrack> cdda_tracks;
    uint32_t extent_start_lba = 0;
    bool activating = false;
    ModPackageManager manager;
    ModResolution committed;
    ModResolution last_resolution;
    std::map<uint32_t, std::vector<uint64_t>> raw_write_sectors;
    std::map<uint32_t, std::vector<uint64_t>> user_write_sectors;
    std::map<uint32_t, std::vector<uint64_t>> raw_overlay_sectors;
    std::map<uint32_t, std::vector<uint64_t>> user_overlay_sectors;
    std::string game_id;
    std::string error;
    std::string stock_disc_sha256;
    std::string disc_digest;
    std::filesystem::path disc_path;
    std::filesystem::path effective_disc_path;
    uint32_t entry_address = 0;
    // The boot executable's text as loaded (guest address and size; size 0 while not known).
    uint32_t exe_image_address = 0;
    uint32_t exe_image_size = 0;
    uint64_t generation = 1;
    std::map<std::filesystem::path, std::string> recorded_files;
    // A selection edited this run that state.toml could not take (a read-only install, a file or
    // folder the start did not take): memory holds the player's choices, not the file.
    bool selection_in_memory_only = false;
    bool initialized = false;
    bool plan_installed = false;
    bool entry_writes_done = false;
    bool disc_patches_enabled = false;
    bool disc_plan_rejected = false;
    // The image the plan reads holds 2048-byte sectors only (an .iso): its disc_raw writes and
    // overlays change nothing and are skipped, not applied.
    bool raw_changes_skipped = false;
    // Disc writes of the committed plan whose expected bytes the image it reads does not hold:
    // they never land, and the "applied" line says so (the text names the first).
    size_t unlanded_disc_writes = 0;
    std::string unlanded_disc_text;
    // The entry guard refused the plan's RAM writes in this boot: later state loads apply nothing.
    bool entry_plan_rejected = false;
    bool netplay_plan = false;
    // A view a tool builds to judge a plan on an image (modplan-dump): its sector patcher says
    // nothing on standard error.
    bool view_only = false;
    // The player's own selections while a netplay session runs on replaced ones; given back when
    // the session ends.
    std::optional<ModPackageManager> offline_manager_before_netplay;
    const ModResolution::Plugin* current_plugin = nullptr;
    CPUState* hook_cpu = nullptr;
    bool finish_requested = false;
};

// The one state object of the mod runtime (built on first use).
RuntimeMods& mod_runtime_state();

const std::filesystem::path& mod_runtime_root();
const std::string& mod_runtime_fingerprint();
const std::filesystem::path& mod_runtime_effective_disc_path();
void mod_runtime_set_progress_hook(void (*hook)());
void (*mod_runtime_progress_hook())();
void mod_runtime_set_netplay_lobby_view(bool on);
bool mod_runtime_netplay_lobby_view();
void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation();
// No prepared result is ever reused from a cache.
bool mod_runtime_try_prepare_cached(const std::filesystem::path& disc);
bool mod_runtime_feature_host_only(const std::string& package_id, const std::string& feature_id);
bool mod_runtime_netplay_input_active();
bool mod_runtime_netplay_view_active();
const std::string& mod_runtime_session_plan_fp();
// Raises the generation first, even when the text does not change.
void mod_runtime_set_session_plan_fp(const std::string& fingerprint);
// Empties the session fingerprint without raising the generation (the end of a session, whose
// restored preview is resolved right after).
void mod_runtime_forget_session_plan_fp();
// The launcher table's hide-hidden-features value (slot 30).
void mod_runtime_set_hide_hidden_features(bool hide);

}  // namespace CorvantixV4
