// The player's selections as mod resolution completes them: features that another package's
// enabled feature requires are switched on across packages, and unmet requirements are reported.
#include <set>
#include <tuple>

#include "mods/mod_package_manager.h"
#include "mods/mod_package_refusals.h"

namespace CorvantixV4 {

// Works on a copy, so the stored selections stay as the player left them. The three output
// pointers may each be null, and results are appended to whatever they already hold.
std::map<std::string, ModSelection> ModPackageManager::effective_selections(
    std::vector<ModResolution::ImplicitFeature>* implicit, std::vector<ModResolution::Diagnostic>* diagnostics,
    std::vector<std::string>* errors) const {
    std::map<std::string, ModSelection> working = selections;
    // Each requirement is judged once per call, so an unmet one is reported once however many
    // passes the expansion takes, and the expansion ends.
    std::set<std::tuple<std::string, std::string, std::string, std::string>> handled;
    // Returns a copy, with a default selection for a package the player has not touched, so the
    // caller can edit it without changing the working set.
    const auto selection_of = [&](const std::string& id) {
        const auto it = working.find(id);
        return it == working.end() ? ModSelection() : it->second;
    };
    // Repeats until a pass switches nothing on, because a new feature may bring requirements of
    // its own. With packages a, b and c, where c needs b and b's feature needs a, the first pass
    // switches b on through c, the second a through b, and the third ends the loop.
    for (bool switched = true; switched;) {
        switched = false;
        for (const auto& [id, versions] : catalog) {
            (void)versions;
            const ModSelection selection = selection_of(id);
            const ModPackage* package = find_selected(catalog, id, selection);
            if (!package) continue;
            for (const ModFeatureRequirement& req : package->requirement) {
                const ModFeature* owner = find_feature(*package, req.feature);
                if (!owner || !is_feature_enabled(*package, selection, *owner)) continue;
                if (!conditions_match(*package, selection, req.feature, req.conditions)) continue;
                // Marked only after the owning feature and the conditions have passed, so a
                // requirement that is inactive in one pass can still be judged in a later one.
                if (!handled.emplace(id, req.feature, req.package, req.requires_feature).second) continue;
                std::string reason;
                const auto entry = catalog.find(req.package);
                ModSelection required_selection = selection_of(req.package);
                const ModPackage* required =
                    entry == catalog.end() || entry->second.empty()
                        ? nullptr
                        : find_selected(catalog, req.package, required_selection);
                const ModFeature* required_feature = required ? find_feature(*required, req.requires_feature) : nullptr;
                // The order of the tests matters: later branches read required and
                // required_feature, which the earlier ones have shown to be non-null. Each failing
                // branch sets the reason and falls through to the diagnostic below.
                if (entry == catalog.end() || entry->second.empty()) {
                    const std::string not_loaded = package_not_loaded_text(*this, req.package);
                    reason = not_loaded.empty() ? "package " + req.package + " is not in this build's mod catalog"
                                                : "package " + req.package + ": " + not_loaded;
                } else if (!required) {
                    reason = "the selected version of " + req.package + " is not installed";
                } else if (!version_satisfies(required->version, req.version)) {
                    reason = req.package + " " + required->version + " does not satisfy " + req.version;
                } else if (!required_feature || required_feature->legacy) {
                    reason = req.package + " " + required->version + " has no feature " + req.requires_feature;
                } else if (is_feature_enabled(*required, required_selection, *required_feature)) {
                    // Already on, so there is nothing to switch or to record as implicit.
                    continue;
                } else {
                    // The edit is made on the copy and stored in the working set only if the
                    // feature's own requirements can be applied too. A failure therefore leaves no
                    // half-enabled feature behind.
                    ModFeatureSelection& fs = required_selection.features[req.requires_feature];
                    fs.enabled = true;
                    fs.enabled_set = true;
                    std::set<std::string> visiting;
                    if (apply_feature_requirements(*required, required_selection, req.requires_feature, visiting,
                                                   &reason)) {
                        working[req.package] = required_selection;
                        if (implicit) implicit->push_back({req.package, req.requires_feature, id, req.feature});
                        switched = true;
                        continue;
                    }
                }
                // Reached only by unmet requirements, since both successful outcomes continue the
                // loop.
                ModResolution::Diagnostic d;
                d.message = id + "/" + req.feature + " requires " + req.package + "/" + req.requires_feature +
                            ", but " + reason;
                d.code = "requirement:" + req.package + "/" + req.requires_feature;
                d.package = id;
                d.feature = req.feature;
                d.other_package = req.package;
                d.other_feature = req.requires_feature;
                // The message is copied out before the diagnostic is moved from.
                if (errors) errors->push_back(d.message);
                if (diagnostics) diagnostics->push_back(std::move(d));
            }
        }
    }
    return working;
}

// Lists packages that have a stored selection but no version in the catalog.
std::vector<std::string> ModPackageManager::dormant_selections() const {
    std::vector<std::string> ids;
    for (const auto& [id, selection] : selections) {
        (void)selection;
        const auto it = catalog.find(id);
        if (it == catalog.end() || it->second.empty()) ids.push_back(id);
    }
    return ids;
}

// False for a feature that is enabled without the expansion. Otherwise each call runs the full
// expansion and searches its record of switched-on features, so it is costly to call in a loop.
bool ModPackageManager::feature_implicitly_enabled(const std::string& id, const std::string& feature) const {
    if (feature_enabled(id, feature)) return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    (void)effective_selections(&implicit, nullptr, nullptr);
    for (const auto& f : implicit)
        if (f.package == id && f.feature == feature) return true;
    return false;
}

}  // namespace CorvantixV4
