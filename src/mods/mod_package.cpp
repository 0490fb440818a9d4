/*
 * Finds records in a loaded package, converts channel names and removes developer content. The
 * lookups scan the vectors from the front and return pointers into the package, so later changes
 * to those vectors can leave the pointers dangling. Removal works on the package in place and
 * follows the feature id that each owned record carries.
 */
#include "mods/mod_package.h"

#include <algorithm>
#include <set>

namespace CorvantixV4 {

const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id) {
    for (const ModFeature& f : package.feature)
        if (f.id == feature_id) return &f;
    return nullptr;
}

const ModOption* find_option(const ModPackage& package, const std::string& feature_id, const std::string& option_id) {
    for (const ModOption& o : package.option)
        if (o.feature == feature_id && o.id == option_id) return &o;
    return nullptr;
}

const ModResource* find_resource(const ModPackage& package, const std::string& feature_id,
                                 const std::string& resource_id) {
    for (const ModResource& r : package.resource)
        if (r.feature == feature_id && r.id == resource_id) return &r;
    return nullptr;
}

bool mod_channel_from_name(const std::string& name, ModChannel* out) {
    if (name == "stable") *out = ModChannel::stable;
    else if (name == "experimental") *out = ModChannel::experimental;
    else if (name == "developer") *out = ModChannel::developer;
    else return false;
    return true;
}

const char* mod_channel_name(ModChannel channel) {
    switch (channel) {
        case ModChannel::experimental: return "experimental";
        case ModChannel::developer: return "developer";
        default: return "stable";
    }
}

namespace {

// Keeps the remaining items in their order. `key` yields the feature id to look up in `ids`, which
// lets one helper serve both features and the records they own.
template <typename T, typename Key>
void drop_owned(std::vector<T>& items, const std::set<std::string>& ids, Key key) {
    items.erase(std::remove_if(items.begin(), items.end(), [&](const T& item) { return ids.count(key(item)) != 0; }),
                items.end());
}

}  // namespace

bool strip_developer_features(ModPackage& package) {
    // The whole set first: an element may stand before the feature that owns it.
    std::set<std::string> developer;
    for (const ModFeature& f : package.feature)
        if (f.channel == ModChannel::developer) developer.insert(f.id);
    // A package without features answers false, the same as one whose features were all developer
    // ones.
    if (package.feature.empty()) return false;
    if (developer.empty()) return true;
    // Features go by their own id, the records below by the id of their owner. With a stable "a"
    // and a developer "b", "b" goes along with its options and patches, "a" stays and the answer
    // is true.
    drop_owned(package.feature, developer, [](const ModFeature& f) { return f.id; });
    const auto owner = [](const auto& element) { return element.feature; };
    drop_owned(package.option, developer, owner);
    drop_owned(package.constraint, developer, owner);
    drop_owned(package.requirement, developer, owner);
    drop_owned(package.patch, developer, owner);
    drop_owned(package.overlay, developer, owner);
    drop_owned(package.plugin, developer, owner);
    drop_owned(package.resource, developer, owner);
    // Records without an owning feature, such as derived discs and dependencies, are still in the
    // package.
    return !package.feature.empty();
}

}  // namespace CorvantixV4
