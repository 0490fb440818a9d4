/*
 * Works out what a player's selection puts into effect in one package. Feature state and option
 * values are read through is_feature_enabled and effective_option_value, which fall back to the
 * manifest's defaults, and the constraint checks build on those two. Two functions alter the
 * selection they are given: cascade_unsatisfied_feature_requirements switches features off, and
 * apply_feature_requirements switches them on and sets option values. Version patterns and SHA-256
 * hex text are handled without a selection.
 */
#include "mods/mod_resolution.h"

#include "mods/mod_package_manager.h"
#include "mods/mod_values.h"
#include "base/hash_sha256.h"

namespace CorvantixV4 {

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string& option_id)>& value_of,
                          std::string* detail) {
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    const auto label_of = [&](const std::string& id) {
        const ModOption* o = find_option(package, constraint.feature, id);
        return o ? o->label : id;
    };
    // Comparing neighbours is enough, because the order carries along the list. Writing i + 1 <
    // size avoids wrapping on an empty list; fewer than two options always hold.
    for (size_t i = 0; i + 1 < constraint.options.size(); ++i) {
        int64_t a = 0, b = 0;
        if (!parse_canonical_int64(value_of(constraint.options[i]), &a) ||
            !parse_canonical_int64(value_of(constraint.options[i + 1]), &b)) {
            if (detail) *detail = "constraint references a non-integer value";
            return false;
        }
        const bool nondecreasing = constraint.direction == ModConstraintDirection::nondecreasing;
        // Equal values pass in both directions. For nondecreasing, the values 1, 3, 2 pass at the
        // first pair and fail at 3, 2.
        if (nondecreasing ? b < a : b > a) {
            if (detail)
                *detail = label_of(constraint.options[i]) +
                          (nondecreasing ? " must be less than or equal to " : " must be greater than or equal to ") +
                          label_of(constraint.options[i + 1]);
            return false;
        }
    }
    return true;
}

std::string fingerprint_text(const void* data, size_t size) {
    uint8_t digest[32];
    psx_sha256_compute(data, size, digest);
    static const char* hex = "0123456789abcdef";
    std::string out(64, '0');
    for (int i = 0; i < 32; ++i) {
        // High half first: a byte 0x3c becomes "3c".
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

std::string fingerprint_text(const std::vector<uint8_t>& bytes) { return fingerprint_text(bytes.data(), bytes.size()); }

}  // namespace CorvantixV4

namespace CorvantixV4 {

namespace {

const ModFeature* feature_of(const ModPackage& package, const std::string& id) { return find_feature(package, id); }

// Display name of a required feature: its name, else its id.
std::string feature_label(const ModPackage& package, const std::string& id) {
    const ModFeature* f = feature_of(package, id);
    return f && !f->name.empty() ? f->name : id;
}

}  // namespace

bool is_feature_enabled(const ModPackage&, const ModSelection& selection, const ModFeature& feature) {
    if (feature.legacy) return selection.enabled;
    const auto it = selection.features.find(feature.id);
    // enabled_set tells a choice from a mere entry: without it the feature still follows
    // default_enabled, while an explicit off wins over a default of on.
    if (it != selection.features.end() && it->second.enabled_set) return it->second.enabled;
    return feature.default_enabled;
}

bool prospective_feature_enabled(const ModPackage& package, const ModSelection& selection,
                                 const std::string& feature_id) {
    const ModFeature* f = feature_of(package, feature_id);
    return f && is_feature_enabled(package, selection, *f);
}

std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id) {
    if (const ModFeature* f = feature_of(package, feature_id)) {
        // Legacy options are stored on the selection itself, others under their feature. A stored
        // value is returned as it stands, even when empty; only a missing entry falls through to
        // the default.
        if (f->legacy) {
            const auto v = selection.values.find(option_id);
            if (v != selection.values.end()) return v->second;
        } else {
            const auto fs = selection.features.find(feature_id);
            if (fs != selection.features.end()) {
                const auto v = fs->second.values.find(option_id);
                if (v != fs->second.values.end()) return v->second;
            }
        }
    }
    const ModOption* o = find_option(package, feature_id, option_id);
    return o ? o->default_value : std::string();
}

std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                     const std::string& feature_id, const std::string& option_id) {
    return effective_option_value(package, selection, feature_id, option_id);
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error) {
    const ModFeature* owner = feature_of(package, constraint.feature);
    if (!owner || !is_feature_enabled(package, selection, *owner)) return true;
    switch (constraint.kind) {
    case ModConstraintKind::ordered_integer:
        return constraint_satisfied(
            package, constraint,
            [&](const std::string& option) {
                return effective_option_value(package, selection, constraint.feature, option);
            },
            error);
    case ModConstraintKind::requires_feature: {
        const std::string name = feature_label(package, constraint.requires_feature);
        if (!prospective_feature_enabled(package, selection, constraint.requires_feature)) {
            if (error) *error = "requires " + name + " to be enabled";
            return false;
        }
        // Values are compared as text, so a stored "01" does not meet a required "1". An option
        // with no stored value counts with its default.
        if (!constraint.requires_option.empty() &&
            effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option) !=
                constraint.requires_value) {
            const ModOption* o = find_option(package, constraint.requires_feature, constraint.requires_option);
            const std::string label = o && !o->label.empty() ? o->label : constraint.requires_option;
            if (error) *error = "requires " + name + " " + label + " = " + constraint.requires_value;
            return false;
        }
        return true;
    }
    }
    // Both cases above return, so only a kind outside them gets here, and it fails rather than
    // passes.
    if (error) *error = "unsupported constraint kind";
    return false;
}

bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* error) {
    for (const ModConstraint& c : package.constraint) {
        // The outputs are written only at a failure, so on success they keep what the caller had
        // in them.
        std::string message;
        if (!runtime_constraint_satisfied(package, selection, c, &message)) {
            if (failing_feature) *failing_feature = c.feature;
            if (error) *error = message;
            return false;
        }
    }
    return true;
}

// Repeated passes are needed because a drop can break a requirement checked earlier in the list.
// Say A needs B, B needs C, C is off and A's constraint comes first: pass one keeps A and drops B,
// pass two drops A, pass three changes nothing. Each change turns one feature off and none on, so
// the loop ends.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint& c : package.constraint) {
            if (c.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* owner = feature_of(package, c.feature);
            // A legacy feature follows selection.enabled, so writing its feature entry would not
            // switch it off; without this skip its failing requirement would set changed on each
            // pass and the loop would never end.
            if (!owner || owner->legacy || !is_feature_enabled(package, selection, *owner)) continue;
            if (runtime_constraint_satisfied(package, selection, c, nullptr)) continue;
            ModFeatureSelection& fs = selection.features[c.feature];
            fs.enabled = false;
            fs.enabled_set = true;
            changed = true;
        }
    }
}

// feature_id itself is not switched on here, only what it requires. visiting holds the features on
// the current path and each is erased on the way out, so a feature reached by two routes is
// handled both times. On failure, changes already made to selection remain.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& visiting, std::string* error) {
    if (!visiting.insert(feature_id).second) return true;
    for (const ModConstraint& c : package.constraint) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature_id) continue;
        const ModFeature* required = feature_of(package, c.requires_feature);
        if (!required || required->legacy) {
            if (error) *error = feature_id + ": has an invalid feature requirement";
            visiting.erase(feature_id);
            return false;
        }
        ModFeatureSelection& fs = selection.features[c.requires_feature];
        fs.enabled = true;
        fs.enabled_set = true;
        if (!c.requires_option.empty()) fs.values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(package, selection, c.requires_feature, visiting, error)) {
            visiting.erase(feature_id);
            return false;
        }
    }
    visiting.erase(feature_id);
    return true;
}

bool version_satisfies(const std::string& version, const std::string& pattern) {
    if (pattern.empty() || pattern == "*") return true;
    const auto rest = [&](size_t n) { return pattern.substr(n); };
    // The two-character operators are tested first; otherwise ">=1.2.0" would be read as ">"
    // followed by "=1.2.0".
    if (pattern.rfind(">=", 0) == 0) return compare_semver(version, rest(2)) >= 0;
    if (pattern.rfind("<=", 0) == 0) return compare_semver(version, rest(2)) <= 0;
    if (pattern[0] == '>') return compare_semver(version, rest(1)) > 0;
    if (pattern[0] == '<') return compare_semver(version, rest(1)) < 0;
    if (pattern[0] == '^') {
        const SemverParts base = parse_semver(rest(1));
        const SemverParts v = parse_semver(version);
        // "^1.4.0" accepts 1.9.2, but refuses 2.0.0 for its major number and 1.3.9 for being
        // older. A version or pattern that does not parse is refused.
        return base.valid && v.valid && base.major == v.major && compare_semver(version, rest(1)) >= 0;
    }
    // Plain text equality: "1.0" does not match "1.0.0".
    return version == pattern;
}

}  // namespace CorvantixV4
