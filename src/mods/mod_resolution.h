// Mod resolution: the mod plan and the rules that turn the player's selections into what is in
// effect: when a feature counts as on, whether a package's constraints hold, how switching a
// feature on drags in what it requires and switching one off drops what required it, and how a
// version pattern matches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_selection.h"

namespace CorvantixV4 {

// The resolved mod plan: a plain value. `packages` point into the catalog of the manager that
// resolved it, so a holder keeps that manager (or an unchanged copy) alongside.
struct ModResolution {
    struct Write {
        struct Field {
            uint64_t offset = 0;
            std::vector<uint8_t> bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t address = 0;
        std::vector<uint8_t> expected;
        std::vector<uint8_t> bytes;
        std::vector<Field> fields;
        std::string package;
        std::string feature;
    };
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
        std::string sha256;
        std::string expected_sha256;
        std::string package;
        std::string feature;
    };
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch;
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package;
    };
    struct Plugin {
        std::string id;
        std::string package;
        std::string feature;
        bool local_view = false;
        bool input = false;
        bool host_output = false;
        bool host_only = false;
    };
    struct Resource {
        std::string package;
        std::string feature;
        std::string id;
        std::filesystem::path path;
        std::string format;
        std::string sha256;
        std::shared_ptr<const std::vector<uint8_t>> media;
    };
    struct Diagnostic {
        std::string message;
        std::string code;
        std::string package;
        std::string feature;
        std::string other_package;
        std::string other_feature;
    };
    // A feature that is on only because another package's feature requires it.
    struct ImplicitFeature {
        std::string package;
        std::string feature;
        std::string required_by_package;
        std::string required_by_feature;
    };

    bool ok = false;
    std::string fingerprint;
    std::vector<const ModPackage*> packages;
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    std::map<std::string, ModSelection> selections;
    std::vector<std::string> errors;
    // Packages with a feature on that no [[target]] admits for the game and disc resolved for
    // (each also has its line in `errors`), so a screen can mark them where they are listed.
    std::vector<std::string> untargeted;
};

// What resolution hands to a "builtin:" resolver.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>& active_packages;
    const std::map<std::string, ModSelection>& selections;
};

// True when `constraint` is an ordered_integer constraint whose neighbouring option values (as
// `value_of` gives them) are canonical integers in its direction. On a failing pair `detail`
// receives "constraint references a non-integer value" or "<earlier label> must be less than or
// equal to <later label>" ("greater than" for nonincreasing). Any other kind: false, no detail.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string& option_id)>& value_of,
                          std::string* detail);

// A legacy feature follows the package-level flag; any other the explicit choice, else its
// manifest default.
bool is_feature_enabled(const ModPackage& package, const ModSelection& selection, const ModFeature& feature);
// False when the package has no such feature.
bool prospective_feature_enabled(const ModPackage& package, const ModSelection& selection,
                                 const std::string& feature_id);
// The option's value under the selection: the stored text, else the option's default, else "".
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id);
std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                     const std::string& feature_id, const std::string& option_id);
// A constraint of a feature that is off (or missing) holds; otherwise its kind's rule under the
// selection.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error);
// Every constraint in manifest order; at the first that fails, its owning feature and message.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* error);
// Switches off, explicitly, every enabled feature whose requirement no longer holds, until a pass
// changes nothing.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);
// Switches on, explicitly and transitively, every feature `feature_id` requires, with the option
// values the requirements name. A cycle ends at a feature already being visited.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& visiting, std::string* error);
// "" and "*" accept all; ">=", "<=", ">", "<" compare in version order; "^" keeps the major
// number and is not older; anything else must equal the version exactly.
bool version_satisfies(const std::string& version, const std::string& pattern);

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string fingerprint_text(const std::vector<uint8_t>& bytes);
std::string fingerprint_text(const void* data, size_t size);

}  // namespace CorvantixV4
