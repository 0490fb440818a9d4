// Which version, feature state, option value and resource path is in effect for the player.
#include <cstdio>
#include <iterator>
#include <set>

#include "mods/mod_manifest.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_values.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

// Works out what is in effect from three layers: the stored selections, the manifest defaults of
// the package version they pick, and the generated resource defaults. The manager's queries find
// the package through find_selected, then hand it with its stored selection, or this shared empty
// one when there is none, to helpers that apply the defaults. They look entries up without adding
// any, so asking changes nothing. The status text reader at the end stands apart and works from
// the package folder alone.
const ModSelection& default_selection() {
    static const ModSelection empty;
    return empty;
}

}  // namespace

// A version the player named but that is not installed gives null; it does not slide to the newest
// one. The returned pointer aims into the catalog, so it must not be kept across a change of the
// catalog.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& id, const ModSelection& selection) {
    const auto it = catalog.find(id);
    if (it == catalog.end() || it->second.empty()) return nullptr;
    if (!selection.version.empty()) {
        const auto v = it->second.find(selection.version);
        return v == it->second.end() ? nullptr : &v->second;
    }
    // compare_semver decides, not the order of the container: as text 1.9.0 sorts after 1.10.0,
    // yet 1.10.0 is the newer. The empty check above is what makes std::next valid here.
    auto newest = it->second.begin();
    for (auto v = std::next(newest); v != it->second.end(); ++v)
        if (compare_semver(v->first, newest->first) > 0) newest = v;
    return &newest->second;
}

// All conditions must hold, and an empty set does hold. Exact texts are compared against the value
// in effect, so an option the player never set still takes part.
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditions& conditions) {
    for (const auto& [option, value] : conditions)
        if (effective_option_value(package, selection, feature_id, option) != value) return false;
    return true;
}

// The player's path wins and is returned without a look at the disk; the manifest default comes
// next. The fallback serves only where the resource is unknown, declares no default or its package
// has no root. A declared default that fails its checks gives an empty path instead.
fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                 const std::string& feature_id, const std::string& resource_id,
                                 const fs::path& fallback) {
    const ModFeature* feature = find_feature(package, feature_id);
    if (!feature || feature->legacy) return {};
    const auto fsel = selection.features.find(feature_id);
    if (fsel != selection.features.end()) {
        const auto r = fsel->second.resources.find(resource_id);
        if (r != fsel->second.resources.end() && !r->second.empty()) return fs::path(r->second);
    }
    const ModResource* resource = find_resource(package, feature_id, resource_id);
    if (!resource || resource->default_path.empty() || package.root.empty()) return fallback;
    // An absolute default_path would replace the root in this join, and .. parts stay in it, hence
    // the containment check before the path is returned.
    const fs::path candidate = package.root / fs::path(resource->default_path);
    const bool want_folder = resource->format == "directory" || resource->format == "folder";
    std::error_code ec;
    const fs::file_status st = fs::status(candidate, ec);
    const bool kind_ok = !ec && (want_folder ? fs::is_directory(st) : fs::is_regular_file(st));
    if (kind_ok && !canonical_contained_path(package.root, candidate).empty()) return candidate;
    return {};
}

const ModPackage* ModPackageManager::selected_package(const std::string& id) const {
    const auto s = selections.find(id);
    return find_selected(catalog, id, s == selections.end() ? default_selection() : s->second);
}

const ModFeature* ModPackageManager::selected_feature(const std::string& id, const std::string& feature) const {
    const ModPackage* p = selected_package(id);
    return p ? find_feature(*p, feature) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& id, const std::string& feature) const {
    const ModPackage* p = selected_package(id);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    if (!f) return false;
    const auto s = selections.find(id);
    return is_feature_enabled(*p, s == selections.end() ? default_selection() : s->second, *f);
}

// A stored entry wins before the feature is looked up, so it answers even for a feature the
// selected version lacks.
bool ModPackageManager::quick_visible(const std::string& id, const std::string& feature) const {
    const auto q = quick_mods.find(id + "/" + feature);
    if (q != quick_mods.end()) return q->second;
    const ModFeature* f = selected_feature(id, feature);
    return f && f->quick;
}

std::string ModPackageManager::feature_option_value(const std::string& id, const std::string& feature,
                                                    const std::string& option) const {
    const ModPackage* p = selected_package(id);
    if (!p) return {};
    const auto s = selections.find(id);
    return effective_option_value(*p, s == selections.end() ? default_selection() : s->second, feature, option);
}

// Only the values come from the resolution; the package version still follows the manager's own
// selections.
std::string ModPackageManager::feature_option_value(const ModResolution& resolution, const std::string& id,
                                                    const std::string& feature, const std::string& option) const {
    const ModPackage* p = selected_package(id);
    if (!p) return {};
    const auto s = resolution.selections.find(id);
    return effective_option_value(*p, s == resolution.selections.end() ? default_selection() : s->second, feature,
                                  option);
}

bool ModPackageManager::feature_resource_active(const std::string& id, const std::string& feature,
                                                const std::string& resource) const {
    const ModPackage* p = selected_package(id);
    const ModResource* r = p ? find_resource(*p, feature, resource) : nullptr;
    if (!r) return false;
    const auto s = selections.find(id);
    return conditions_match(*p, s == selections.end() ? default_selection() : s->second, feature, r->conditions);
}

fs::path ModPackageManager::feature_resource_path(const std::string& id, const std::string& feature,
                                                  const std::string& resource) const {
    const ModPackage* p = selected_package(id);
    if (!p) return {};
    const ModResource* r = find_resource(*p, feature, resource);
    // A shared source is one path for several resources. The bound path comes first, then the
    // first non-empty path found in catalog order; the resource's own path gets no special turn,
    // and an empty result is final.
    if (r && !r->shared_source.empty()) {
        const auto bound = sources.find(r->shared_source);
        if (bound != sources.end()) return bound->second;
        for (const auto& [other_id, versions] : catalog) {
            (void)versions;
            const auto sel = selections.find(other_id);
            // Packages without a selection entry supply nothing, even if their manifest has a
            // default.
            if (sel == selections.end()) continue;
            const ModPackage* other = find_selected(catalog, other_id, sel->second);
            if (!other) continue;
            for (const ModResource& res : other->resource) {
                if (res.shared_source != r->shared_source) continue;
                const fs::path path =
                    effective_resource_path(*other, sel->second, res.feature, res.id,
                                            generated_resource_default(other_id, res.feature, res.id));
                if (!path.empty()) return path;
            }
        }
        return {};
    }
    const auto s = selections.find(id);
    return effective_resource_path(*p, s == selections.end() ? default_selection() : s->second, feature, resource,
                                   generated_resource_default(id, feature, resource));
}

fs::path ModPackageManager::generated_resource_default(const std::string& package_id, const std::string& feature_id,
                                                       const std::string& resource_id) const {
    const auto it = generated_resource_defaults.find({package_id, feature_id, resource_id});
    return it == generated_resource_defaults.end() ? fs::path() : it->second;
}

std::string mod_feature_status_text(const fs::path& package_folder, const std::string& status_file) {
    const fs::path relative = relative_status_file(status_file);
    if (relative.empty()) return {};
    const fs::path canonical = canonical_contained_path(package_folder, package_folder / relative);
    if (canonical.empty()) return {};
    std::error_code ec;
    if (!fs::is_regular_file(canonical, ec)) return {};
    std::FILE* f = std::fopen(canonical.c_str(), "rb");
    if (!f) return {};
    // One byte more than the 255 kept, so a line that is too long can be told from one that just
    // fits.
    char buffer[256];
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return {};
    std::string line(buffer, n);
    const size_t lf = line.find('\n');
    if (lf != std::string::npos) line.resize(lf);
    if (line.size() > 255) {
        // line[255] is the first byte dropped. If it continues a UTF-8 character, the cut moves
        // back to that character's first byte: a three-byte character at 254 to 256 gives cut 254,
        // and the whole character goes.
        size_t cut = 255;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
        return line;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace CorvantixV4
