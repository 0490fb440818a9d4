// Removing one installed package version from disk and from the catalog, refused while the
// version is in use by the player's (effective) selections or ships with the game.
#include "mods/mod_package_manager.h"
#include "mods/mod_store_error.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

// A legacy feature counts as on whenever the whole selection is enabled; the others are asked for
// one by one. A package without features is never on.
bool any_feature_on(const ModPackage& package, const ModSelection& selection) {
    for (const ModFeature& f : package.feature)
        if (f.legacy ? selection.enabled : is_feature_enabled(package, selection, f)) return true;
    return false;
}

}  // namespace

// Every refusal is decided before the disk is touched: first use by the package itself, then use
// by other packages, then whether the version is installed, bundled and inside the installed
// folder.
bool ModPackageManager::remove_version(const std::string& id, const std::string& version, std::string* error) {
    std::vector<ModResolution::ImplicitFeature> implicit;
    const std::map<std::string, ModSelection> effective = effective_selections(&implicit, nullptr, nullptr);
    const auto selection_of = [&](const std::string& pid) {
        const auto it = effective.find(pid);
        // A package without an effective selection is judged with a default-constructed one.
        return it == effective.end() ? ModSelection() : it->second;
    };
    const ModSelection own = selection_of(id);
    const ModPackage* in_effect = find_selected(catalog, id, own);
    // Only the version in effect with a feature on is blocked here; another version of the same
    // package, or one with all features off, goes on to the next checks.
    if (in_effect && in_effect->version == version && any_feature_on(*in_effect, own)) {
        // If another package's feature switched this one on, the message names that feature, so
        // the player knows what to turn off first.
        for (const auto& f : implicit)
            if (f.package == id)
                return store_fail(error, "cannot remove a version required by " + f.required_by_package + "/" +
                                       f.required_by_feature);
        return store_fail(error, "cannot remove an active package version");
    }
    for (const auto& [other_id, versions] : catalog) {
        (void)versions;
        if (other_id == id) continue;
        const ModSelection sel = selection_of(other_id);
        const ModPackage* other = find_selected(catalog, other_id, sel);
        if (!other || !any_feature_on(*other, sel)) continue;
        // A matching dependency of an active package is enough to refuse, even if another
        // installed version would satisfy it too.
        for (const ModRequirement& dep : other->dependency)
            if (dep.id == id && version_satisfies(version, dep.version))
                return store_fail(error, "cannot remove a version required by " + other_id);
    }
    const auto entry = catalog.find(id);
    if (entry == catalog.end()) return store_fail(error, "package version is not installed");
    const auto it = entry->second.find(version);
    if (it == entry->second.end()) return store_fail(error, "package version is not installed");
    if (it->second.origin == ModPackageOrigin::bundled)
        return store_fail(error, "cannot remove a bundled package; it ships with the game");
    // The folder comes from the catalog, but its name is the package's own id and version: only
    // a folder that really lies inside installed/ is ever deleted.
    const fs::path folder = it->second.root;
    const fs::path contained = canonical_contained_path(installed_root(), folder);
    std::error_code cec;
    // The installed root itself is refused as well, since remove_all on it would delete every
    // installed package.
    if (contained.empty() || contained == fs::canonical(installed_root(), cec))
        return store_fail(error, "cannot remove package version: " + folder.string() + " is not inside " +
                               installed_root().string());
    std::error_code ec;
    // Disk first, catalog second: if deletion fails, the version stays listed and removal can be
    // tried again, though some of its files may already be gone.
    fs::remove_all(folder, ec);
    if (ec) return store_fail(error, "cannot remove package version: " + ec.message());
    entry->second.erase(it);
    // An id whose last version went is dropped, so the catalog keeps no empty version map for it.
    if (entry->second.empty()) catalog.erase(entry);
    return true;
}

}  // namespace CorvantixV4
