// The player's choices about one package and its features, as state.toml keeps them. Values
// travel as text ("true"/"false", canonical decimal integers, choice and binding texts).
#pragma once

#include <map>
#include <string>

namespace CorvantixV4 {

struct ModFeatureSelection {
    bool enabled = false;
    // False while the player never switched the feature: its manifest default then applies.
    bool enabled_set = false;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;
};

struct ModSelection {
    // Meaningful only for a package whose one feature is the made-up legacy feature.
    bool enabled = false;
    // Empty selects the newest installed version.
    std::string version;
    std::map<std::string, std::string> values;
    std::map<std::string, ModFeatureSelection> features;
};

}  // namespace CorvantixV4
