// The store of mod packages for one mods root: the catalog of every bundled and installed
// package version, the player's selections (state.toml), the queries that decide what is in
// effect, the setters, version removal and the ZIP installer. A plain value type; copies are
// independent. Operations that can fail return false and write their message to the optional
// error text, which is left alone on success.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_resolution.h"
#include "mods/mod_selection.h"

namespace CorvantixV4 {

using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

class ModPackageManager {
public:
    explicit ModPackageManager(std::filesystem::path root = {});

    // Resets `package`, reads the manifest into it and validates it. False on the first failing
    // check, with "<manifest path>: <message>" in `error` when given; the package then holds what
    // was read before the failure. Never throws.
    static bool read_manifest(const std::filesystem::path& manifest, ModPackage& package, std::string* error);

    // --- mods root, catalog and scan
    // Replaces the root and forgets the catalog, selections, sources and generated defaults; no
    // file access.
    void set_root(std::filesystem::path root);
    // Catalogues bundled/ and installed/; first moves the older packages/ layout into installed/
    // and sweeps what killed installs left, unless `read_only` is set.
    bool scan(std::string* error);
    bool scan_root(const std::filesystem::path& folder, ModPackageOrigin origin, std::string* error);
    // Moves the older packages/ID/VERSION layout into installed/; reports only in scan_warnings.
    void migrate_legacy_root();
    std::filesystem::path installed_root() const { return root / "installed"; }
    std::filesystem::path generated_resource_default(const std::string& package_id, const std::string& feature_id,
                                                     const std::string& resource_id) const;

    // --- selections file
    bool load_state(std::string* error);
    bool save_state(std::string* error) const;

    // --- queries (all read-only)
    const ModPackage* selected_package(const std::string& id) const;
    const ModFeature* selected_feature(const std::string& id, const std::string& feature) const;
    bool feature_enabled(const std::string& id, const std::string& feature) const;
    bool quick_visible(const std::string& id, const std::string& feature) const;
    std::string feature_option_value(const std::string& id, const std::string& feature,
                                     const std::string& option) const;
    std::string feature_option_value(const ModResolution& resolution, const std::string& id,
                                     const std::string& feature, const std::string& option) const;
    bool feature_resource_active(const std::string& id, const std::string& feature,
                                 const std::string& resource) const;
    std::filesystem::path feature_resource_path(const std::string& id, const std::string& feature,
                                                const std::string& resource) const;

    // --- effective selections (what mod resolution completes from the saved ones)
    std::map<std::string, ModSelection> effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                                             std::vector<ModResolution::Diagnostic>* diagnostics,
                                                             std::vector<std::string>* errors) const;
    std::vector<std::string> dormant_selections() const;
    bool feature_implicitly_enabled(const std::string& id, const std::string& feature) const;

    // --- setters (memory only, except set_quick_visible, which saves)
    bool set_enabled(const std::string& id, bool enabled, std::string* error);
    bool select_version(const std::string& id, const std::string& version, std::string* error);
    bool set_option(const std::string& id, const std::string& option, const std::string& value, std::string* error);
    bool set_feature_option(const std::string& id, const std::string& feature, const std::string& option,
                            const std::string& value, std::string* error);
    bool set_feature_enabled(const std::string& id, const std::string& feature, bool enabled, std::string* error);
    bool set_feature_resource_path(const std::string& id, const std::string& feature, const std::string& resource,
                                   const std::filesystem::path& path, std::string* error);
    bool set_quick_visible(const std::string& id, const std::string& feature, bool visible, std::string* error);

    // --- the mod plan for one game image (read-only: the catalog and selections stay as they are)
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
                          bool skip_prepared_media) const;
    // The canonical text of a sealed plan, rebuilt from its own lists.
    static std::string canonical_text(const ModResolution& plan, const std::string& disc_sha256);

    // --- media preparation (mods/mod_media.cpp)
    // Where a generated resource lives when the player chose no path: the mods root joined with
    // `relative` (which must stay inside it), made absolute.
    bool set_generated_feature_resource_default(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id, const std::filesystem::path& relative,
                                                std::string* error);
    // Runs the registered media preparer of every enabled feature of the packages that target
    // `game_id` and records their checked outputs as the features' resource paths. All or
    // nothing: on false the selections are as they were.
    bool prepare_resources(const std::string& game_id, const std::filesystem::path& disc,
                           const std::filesystem::path& imports, std::string* error, bool use_alternative,
                           const std::function<bool(float, const std::string&)>& progress);

    // --- removal and installation
    bool remove_version(const std::string& id, const std::string& version, std::string* error);
    // Removes what killed installs left unpacked in mods/.staging (install-* folders nothing has
    // touched for five minutes: an install running in another copy of the program keeps its own).
    void sweep_install_staging();
    bool install_archive(const std::filesystem::path& archive, std::string* package_id, std::string* version,
                         std::string* error);

    std::map<std::tuple<std::string, std::string, std::string>, std::filesystem::path> generated_resource_defaults;
    std::filesystem::path root;
    bool allow_developer_features = true;
    // A scan that changes nothing in the mods folder (modplan-dump, a quick try that only reads):
    // the older packages/ layout is catalogued where it lies, as the migration would place it,
    // and no staging folder is swept.
    bool read_only = false;
    std::vector<std::string> scan_warnings;
    // Packages the last scan found but left out because their manifest failed (the launcher
    // lists them): the package's version folder, "<id folder> <version folder>" and the reason.
    struct LoadFailure {
        std::filesystem::path folder;
        std::string name;
        std::string message;
        // Left out by the configuration door (files another user could change), not by its manifest.
        bool refused = false;
    };
    std::vector<LoadFailure> load_failures;
    // The last scan's failure for package `id` (its folder's name), or null: a package that is
    // installed but was not loaded, which no line may call absent from the catalog.
    const LoadFailure* load_failure_of(const std::string& id) const;
    // Why the mods root (by the configuration door's rule: platform/config_door.h) or its
    // state.toml was not taken; empty while both were. A refused root catalogues nothing and
    // selects nothing; a refused state.toml selects nothing. Either way the selection lives in
    // memory only: save_state never writes over what the start did not take.
    std::string root_refusal;
    std::string state_refusal;
    // Set by save_state when state.toml was kept as it is (the start did not take it): the
    // selection then lasts for this run, this run's later loads read it back, and the write door
    // said once why and how to have the file taken. The reason, for a view to show; empty when the
    // last save wrote the file.
    mutable std::string state_kept;
    ModCatalog catalog;
    std::vector<std::string> excluded_ids;
    std::map<std::string, ModSelection> selections;
    std::map<std::string, bool> quick_mods;
    std::map<std::string, std::filesystem::path> sources;

private:
    // scan_root's walk; with `keep_catalogued` a version already catalogued is left as it is.
    bool scan_packages(const std::filesystem::path& folder, ModPackageOrigin origin, bool keep_catalogued,
                       std::string* error);
};

// The version a selection picks: its version when set (and installed), else the newest.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& id, const ModSelection& selection);

// A mods/state.toml that cannot be read is said once a run, in one line, by whoever reads it
// first (the settings migration names what it means for settings.toml): a later reader's failure
// naming the same file says nothing more. `note` records a file as said; `said` asks whether an
// error text begins with one.
void mod_state_unreadable_note(const std::filesystem::path& state_file);
bool mod_state_unreadable_said(const std::string& error);
// Every condition's option has exactly that value under the selection.
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditions& conditions);
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id,
                                              const std::filesystem::path& fallback);
// The canonical candidate when it lies inside the canonical base (the base itself included),
// else an empty path. A candidate that does not exist has no canonical form: empty.
std::filesystem::path canonical_contained_path(const std::filesystem::path& base, const std::filesystem::path& candidate);
// The first line (at most 255 bytes, cut at a character boundary) of a package's status file.
std::string mod_feature_status_text(const std::filesystem::path& package_folder, const std::string& status_file);

}  // namespace CorvantixV4
