// The mod package model: everything one manifest.toml of a package version says, held as plain
// values. Records refer to each other only by id text; a package owns everything it holds and
// copies member by member. The manifest reader fills it, the package store catalogues it, mod
// resolution reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace CorvantixV4 {

enum class ModChannel : int32_t { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : int32_t { bundled = 0, installed = 1 };
// Patches start out with main_exe and overlays with disc_raw, so a record whose target is never
// set still names one.
enum class ModPatchTarget : int32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };
enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2, decimal = 3, binding = 4 };
// Tells which fields of a ModConstraint count, as both kinds share that one struct.
enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };
enum class ModConstraintDirection : int32_t { nondecreasing = 0, nonincreasing = 1 };

// Option id -> value text; every entry must hold for the element to apply.
using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
    std::string name;
    std::string url;
};

struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

// A package-level dependency. It names no feature, so strip_developer_features leaves it in place.
struct ModRequirement {
    std::string id;
    // The value a record keeps when no version is set for it.
    std::string version = "*";
};

// The id is the link to everything the feature owns: options, patches, plugins and the rest repeat
// it in their `feature` text. find_feature returns the first match, so a later feature with the
// same id can't be reached through it.
struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group;
    // The value `developer` makes strip_developer_features remove the feature with all that it
    // owns.
    ModChannel channel = ModChannel::stable;
    bool default_enabled = false;
    bool hidden = false;
    bool legacy = false;
    bool quick = false;
    bool host_only = false;
    bool vsync_off = false;
    std::string status_file;
};

struct ModChoice {
    std::string value;
    std::string label;
};

// Identified by `feature` and `id` together, so two features may each have an option of the same
// id.
struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group;
    ModOptionType type = ModOptionType::boolean;
    // Held as text whatever the type, like the option values in ModConditions.
    std::string default_value;
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    bool slider = false;
    bool allow_wheel = false;
    // The default of 1 is a divisor that changes nothing.
    int64_t display_divisor = 1;
    std::vector<ModChoice> choice;
    std::string disabled_by;
};

// Looked up by `feature` and `id` together, as options are. Two features can use the same resource
// id without clashing.
struct ModResource {
    std::string feature;
    // Every entry must hold, so an empty map sets no condition.
    ModConditions conditions;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string texture_game_id;
    std::string format = "file";
    bool required = false;
    int64_t size = 0;
    std::string sha256;
    std::string shared_source;
    bool input_only = false;
    bool hidden = false;
    std::string default_path;
};

// One record for both kinds: `direction` and `options` belong to an ordered_integer constraint,
// the three requires_ texts to a requires_feature one.
struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModConstraintDirection direction = ModConstraintDirection::nondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

// `feature` is the side that has the need, `requires_feature` the side that is needed. Stripping
// goes by `feature` alone, so a requirement of a remaining feature stays even when it points at a
// removed one.
struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version = "*";
    std::string requires_feature;
    ModConditions conditions;
};

struct ModPatchField {
    int64_t offset = 0;
    std::vector<uint8_t> replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

// Carries several separate ways to state a condition: an option with a value, the general map and
// an integer comparison. Code that decides whether a patch applies has to look at each of them.
struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    int64_t offset = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    int64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool omit_when_default = false;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
    // Tells a stated comparison from the defaults, because "equal to 0" is itself a valid
    // comparison and could not serve as a mark for "none".
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;
};

// Can name its content by a file path or by the id of a resource, with an offset into that
// resource. The link to the resource is text only, so nothing in this struct ensures that it
// exists.
struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    int64_t offset = 0;
    std::filesystem::path file;
    std::string resource;
    int64_t resource_offset = 0;
    std::string sha256;
    std::string expected_sha256;
    int64_t size = 0;
    ModConditions conditions;
    // Needed because when_feature_enabled starts as true: without this flag an overlay with no
    // feature condition would look as if it had one.
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = true;
    int64_t order = 0;
};

// Belongs to a feature through `feature` and goes with it when developer features are stripped.
struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    int64_t order = 0;
    bool local_view = false;
    bool input = false;
    bool host_output = false;
    bool host_only = false;
};

// Has no `feature` text, so it belongs to the package as a whole and stays when developer features
// are removed.
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

// Owns its records by value, so a copy of the package has its own strings and vectors. Pointers
// from the find functions keep pointing into the package they were asked about, not into a copy.
struct ModPackage {
    uint32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_link;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string prepare;
    std::string save_compatibility = "shared";
    // The package's own channel, separate from the one on each feature. strip_developer_features
    // reads only the features' channels.
    ModChannel channel = ModChannel::stable;
    // Starts as installed although bundled is the zero value, so a package counts as bundled only
    // when that is set explicitly.
    ModPackageOrigin origin = ModPackageOrigin::installed;
    std::filesystem::path root;
    std::vector<ModTarget> target;
    std::vector<ModRequirement> dependency;
    std::vector<std::string> conflicts;
    // The vectors from here to `resource` hold the features and what they own. A new vector of
    // feature-owned records also needs a line in strip_developer_features, or its records would
    // outlive their feature.
    std::vector<ModFeature> feature;
    std::vector<ModOption> option;
    std::vector<ModConstraint> constraint;
    std::vector<ModFeatureRequirement> requirement;
    std::vector<ModPatch> patch;
    std::vector<ModOverlay> overlay;
    std::vector<ModPlugin> plugin;
    std::vector<ModResource> resource;
    std::vector<ModDerivedDisc> derived_disc;
};

// Lookups by id, first match in vector order, exact comparison; null when absent. The pointer
// stays valid while the package is not changed.
const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id);
const ModOption* find_option(const ModPackage& package, const std::string& feature_id, const std::string& option_id);
const ModResource* find_resource(const ModPackage& package, const std::string& feature_id,
                                 const std::string& resource_id);

// "stable", "experimental", "developer", exactly; `out` untouched when the name is none of them.
bool mod_channel_from_name(const std::string& name, ModChannel* out);
// "experimental" for 1, "developer" for 2, "stable" for anything else.
const char* mod_channel_name(ModChannel channel);

// Removes every developer-channel feature and everything it owns; true when a feature remains.
bool strip_developer_features(ModPackage& package);

}  // namespace CorvantixV4
