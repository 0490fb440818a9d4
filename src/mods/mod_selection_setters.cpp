// The only ways the player's selections change. Feature switches and feature option values work
// on a copy that the requirement rules complete and the constraints must accept before it is kept.
#include <set>

#include "config/toml_read.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_store_error.h"
#include "mods/mod_values.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

// Checks a requested change against the packages in the catalog and, if it passes, writes it to
// the manager's selections, shared sources or quick-mod marks; a refusal returns false. Options
// and switches of a package whose one feature is legacy go through the package-level setters, the
// rest through the per-feature ones, and the legacy flag keeps the two apart. Only
// set_quick_visible saves the state here; after the others the caller must save if the change is
// to last.
bool only_legacy(const ModPackage& package) { return package.feature.size() == 1 && package.feature[0].legacy; }

}  // namespace

bool ModPackageManager::set_enabled(const std::string& id, bool enabled, std::string* error) {
    // selected_package would be null in both cases; this test gives an uninstalled package its own
    // message, apart from an installed one whose chosen version is gone.
    if (catalog.find(id) == catalog.end()) return store_fail(error, "package is not installed");
    const ModPackage* package = selected_package(id);
    if (!package) return store_fail(error, "package/version is not installed");
    if (!only_legacy(*package)) return store_fail(error, "feature-style packages must be enabled per feature");
    selections[id].enabled = enabled;
    return true;
}

// The version must be in the catalog, since a stored one that is not there makes selected_package
// null and the other setters would then refuse the package. Stored values and switches carry over
// unchanged; requirements and constraints are not run again here.
bool ModPackageManager::select_version(const std::string& id, const std::string& version, std::string* error) {
    const auto it = catalog.find(id);
    if (it == catalog.end() || it->second.find(version) == it->second.end())
        return store_fail(error, "package version is not installed");
    selections[id].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& id, const std::string& option, const std::string& value,
                                   std::string* error) {
    const ModPackage* package = selected_package(id);
    if (!package) return store_fail(error, "package/version is not installed");
    if (!only_legacy(*package)) return store_fail(error, "feature-style package options must name a feature");
    // The made-up feature is found under the id legacy, while its values live in the selection's
    // package-level map, not under features.
    const ModOption* o = find_option(*package, "legacy", option);
    if (!o) return store_fail(error, "unknown package option");
    if (!valid_option_value(*o, value)) return store_fail(error, "invalid option value");
    selections[id].values[option] = value;
    return true;
}

namespace {

// Keeps `copy` as the package's selection when every constraint holds; otherwise the message
// names the package, the failing constraint's feature and why.
bool commit_checked(const ModPackage& package, const std::string& id, const std::string& feature,
                    ModSelection& copy, std::map<std::string, ModSelection>& selections, std::string* error) {
    std::string failing, message;
    if (!package_constraints_satisfied(package, copy, &failing, &message))
        return store_fail(error, id + "/" + (failing.empty() ? feature : failing) + ": " + message);
    // The move takes the contents out of the caller's copy, so callers must not read it after this
    // returns true.
    selections[id] = std::move(copy);
    return true;
}

}  // namespace

bool ModPackageManager::set_feature_option(const std::string& id, const std::string& feature,
                                           const std::string& option, const std::string& value, std::string* error) {
    const ModPackage* package = selected_package(id);
    const ModFeature* f = package ? find_feature(*package, feature) : nullptr;
    const ModOption* o = f ? find_option(*package, feature, option) : nullptr;
    // A missing package or feature leaves o null too, so f is known to be set when its legacy flag
    // is read.
    if (!o || f->legacy) return store_fail(error, "unknown feature option");
    if (!valid_option_value(*o, value)) return store_fail(error, "invalid feature option value");
    ModSelection copy = selections[id];
    copy.features[feature].values[option] = value;
    // Runs after the value is stored in the copy, so that requirements are judged with the new
    // value.
    cascade_unsatisfied_feature_requirements(*package, copy);
    return commit_checked(*package, id, feature, copy, selections, error);
}

bool ModPackageManager::set_feature_enabled(const std::string& id, const std::string& feature, bool enabled,
                                            std::string* error) {
    const ModPackage* package = selected_package(id);
    const ModFeature* f = package ? find_feature(*package, feature) : nullptr;
    if (!f || f->legacy) return store_fail(error, "unknown package feature");
    ModSelection copy = selections[id];
    if (enabled) {
        std::set<std::string> visiting;
        // Requirements go first and act on the copy alone, so a failure here drops whatever they
        // had changed.
        if (!apply_feature_requirements(*package, copy, feature, visiting, error)) return false;
        // In this block fs is the selection and hides the filesystem alias.
        ModFeatureSelection& fs = copy.features[feature];
        fs.enabled = true;
        fs.enabled_set = true;
    } else {
        ModFeatureSelection& fs = copy.features[feature];
        fs.enabled = false;
        // Without this mark the manifest default would still apply, and a feature that is on by
        // default would stay on after being switched off.
        fs.enabled_set = true;
        cascade_unsatisfied_feature_requirements(*package, copy);
    }
    return commit_checked(*package, id, feature, copy, selections, error);
}

bool ModPackageManager::set_feature_resource_path(const std::string& id, const std::string& feature,
                                                  const std::string& resource, const fs::path& path,
                                                  std::string* error) {
    const ModPackage* package = selected_package(id);
    const ModFeature* f = package ? find_feature(*package, feature) : nullptr;
    const ModResource* r = f ? find_resource(*package, feature, resource) : nullptr;
    if (!r || f->legacy) return store_fail(error, "unknown feature resource");
    if (path.empty()) return store_fail(error, "resource path is empty");
    // state.toml holds paths as UTF-8 text; a path that is not would not read back as itself.
    if (!utf8_well_formed(path.string())) return store_fail(error, "selected resource path is not valid UTF-8");
    const bool want_folder = r->format == "directory" || r->format == "folder";
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (want_folder && (ec || !fs::is_directory(st))) return store_fail(error, "selected resource path is not a directory");
    if (!want_folder && (ec || !fs::is_regular_file(st))) return store_fail(error, "selected resource path is not a file");
    // A shared path is stored once under its source name, so it changes every resource that names
    // that source; feature_resource_path looks there first.
    if (!r->shared_source.empty()) sources[r->shared_source] = path;
    else selections[id].features[feature].resources[resource] = path.string();
    return true;
}

bool ModPackageManager::set_quick_visible(const std::string& id, const std::string& feature, bool visible,
                                          std::string* error) {
    if (!selected_feature(id, feature)) return store_fail(error, "unknown feature: " + id + "/" + feature);
    // The whole map is kept because the write below may add a key; putting back an old value could
    // not remove it.
    const std::map<std::string, bool> kept = quick_mods;
    quick_mods[id + "/" + feature] = visible;
    if (!save_state(error)) {
        quick_mods = kept;
        return false;
    }
    return true;
}

}  // namespace CorvantixV4
