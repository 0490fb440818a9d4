// [[resource]], [[constraint]] and [[requirement]] of a manifest.
#include <set>

#include "mods/mod_manifest.h"
#include "mods/mod_manifest_internal.h"
#include "mods/mod_resolution.h"
#include "mods/mod_values.h"

namespace CorvantixV4::manifest {

namespace {

// Entries in these formats must state size and sha256, even when they name neither key.
bool media_format(const std::string& f) { return f == "n64-rom" || f == "psx-disc" || f == "psx-mode2"; }
// "directory" and "folder" are both accepted and stored as written, so code that reads the format
// must handle both.
bool folder_or_file(const std::string& f) { return f == "file" || f == "directory" || f == "folder"; }

}  // namespace

// Needs the features and options already read. Optional keys are mostly lenient here: `required =
// "yes"` is not a boolean and reads as false.
void read_resources(Read& r) {
    ModPackage& p = r.package;
    if (!has(r.root, "resource")) return;
    if (r.format() < 5) fail("resources require format_version 5");
    // Keyed by feature and id together, so two features may each have a resource with the same id.
    std::set<std::pair<std::string, std::string>> seen;
    for (const toml::value& e : tables(r.root, "resource")) {
        ModResource res;
        res.feature = entry_feature(r, e);
        res.id = req_str(e, "id");
        res.label = req_str(e, "label");
        res.description = lenient_str(e, "description");
        res.file_patterns = lenient_str(e, "file_patterns");
        res.file_description = lenient_str(e, "file_description");
        res.texture_game_id = lenient_str(e, "texture_game_id");
        res.format = lenient_str(e, "format", "file");
        res.required = lenient_bool(e, "required");

        res.conditions = read_conditions(r, e, res.feature, "resource");
        if (!res.conditions.empty() && r.format() < 10) fail("conditional resources require format_version 10");

        // Any one of the three triggers the whole rule: an entry with only `size` then fails on
        // the missing sha256. Folder formats cannot be verified this way and are refused below.
        if (has(e, "size") || has(e, "sha256") || media_format(res.format)) {
            if (r.format() < 8) fail("verified media requires format_version 8");
            res.size = req_int(e, "size");
            res.sha256 = req_str(e, "sha256");
            // In bytes; the smaller limit is 512 MiB, and a file of exactly the limit is accepted.
            const int64_t limit = res.format == "psx-mode2" ? 1051200000 : 536870912;
            if (res.size < 1 || res.size > limit || !valid_sha256_text(res.sha256) ||
                !(res.format == "file" || media_format(res.format)))
                fail("invalid verified media identity or format");
        }

        res.shared_source = lenient_str(e, "shared_source");
        res.input_only = lenient_bool(e, "input_only");
        res.hidden = lenient_bool(e, "hidden");
        // The branches are tried in order. A default shipped in the package comes first and
        // excludes input_only, shared_source and media formats; next come input-only resources,
        // then hidden ones, then a shared_source with nothing to support it.
        const std::string def = lenient_str(e, "default");
        if (!def.empty()) {
            const std::optional<std::string> rel = package_relative(def);
            if (!rel || res.input_only || !res.shared_source.empty() || !folder_or_file(res.format))
                fail("resource default must be a safe package-relative file or folder");
            if (res.hidden && r.format() < 9) fail("source bindings require format_version 9");
            // Stores the form with forward slashes, not the text of the manifest.
            res.default_path = *rel;
        } else if (res.input_only) {
            // shared_source is optional here and needs only a valid id, but the package must name
            // a preparer.
            if (r.format() < 9) fail("source bindings require format_version 9");
            if (!res.shared_source.empty() && !valid_id(res.shared_source))
                fail("shared_source requires an input resource and valid id");
            if (p.prepare.empty()) fail("source inputs require a trusted preparer");
        } else if (res.hidden) {
            if (r.format() < 9) fail("source bindings require format_version 9");
            if (!res.shared_source.empty()) fail("shared_source requires an input resource and valid id");
        } else if (!res.shared_source.empty()) {
            // This case fails in every format and only the message differs: below 9 it asks for
            // the newer format, from 9 on it names the real rule.
            fail(r.format() >= 9 ? "shared_source requires an input resource and valid id"
                                 : "source bindings require format_version 9");
        }

        if (!find_feature(p, res.feature)) fail("resource references unknown feature");
        // An invalid id stops the test before the insert; `second` is false when the pair was
        // already there.
        if (!valid_id(res.id) || !seen.insert({res.feature, res.id}).second) fail("invalid or duplicate resource id");
        if (res.label.empty()) fail("resource label is empty");
        // Catches unknown formats on entries without size or sha256; those with either key have
        // failed above.
        if (!folder_or_file(res.format) && !media_format(res.format)) fail("unsupported resource format");
        p.resource.push_back(std::move(res));
    }
}

namespace {

// `feature` is required here even in a legacy package, which has to write "legacy".
void read_constraints(Read& r) {
    ModPackage& p = r.package;
    if (!has(r.root, "constraint")) return;
    if (r.format() < 3) fail("constraints require format_version 3");
    for (const toml::value& e : tables(r.root, "constraint")) {
        ModConstraint c;
        c.feature = req_str(e, "feature");
        const std::string kind = req_str(e, "kind");
        if (!find_feature(p, c.feature)) fail("constraint references unknown feature");
        if (kind == "ordered_integer") {
            c.kind = ModConstraintKind::ordered_integer;
            const std::string direction = req_str(e, "direction");
            // The order of the list is kept, since it is the order the direction refers to.
            for (const toml::value& o : toml::find<toml::array>(e, "options")) c.options.push_back(toml::get<std::string>(o));
            if (direction == "nondecreasing") c.direction = ModConstraintDirection::nondecreasing;
            else if (direction == "nonincreasing") c.direction = ModConstraintDirection::nonincreasing;
            else fail("ordered_integer direction must be nondecreasing or nonincreasing");
            if (c.options.size() < 2) fail("ordered_integer requires at least two options");
            std::set<std::string> listed;
            for (const std::string& id : c.options) {
                const ModOption* o = find_option(p, c.feature, id);
                if (!o || o->type != ModOptionType::integer)
                    fail("ordered_integer must reference same-feature integer options");
                if (!listed.insert(id).second) fail("ordered_integer contains a duplicate option");
            }
            std::string detail;
            // Feeds the declared defaults to the same check that judges a selection, so a package
            // whose own defaults break its rule is refused. For a nondecreasing pair, defaults 10
            // and 20 fit and 30 and 20 do not. The loop above has already found each option, so
            // the empty fallback is not reached.
            const auto default_of = [&](const std::string& id) {
                const ModOption* o = find_option(p, c.feature, id);
                return o ? o->default_value : std::string();
            };
            if (!constraint_satisfied(p, c, default_of, &detail)) fail("constraint defaults are invalid: " + detail);
        } else if (kind == "requires_feature") {
            c.kind = ModConstraintKind::requires_feature;
            if (r.format() < 4) fail("requires_feature constraints require format_version 4");
            c.requires_feature = req_str(e, "requires_feature");
            if (!find_feature(p, c.requires_feature)) fail("requires_feature references unknown feature");
            c.requires_option = lenient_str(e, "requires_option");
            c.requires_value = lenient_str(e, "requires_value");
            // Both are read leniently, so a bare `requires_value = 3` counts as empty and fails
            // here when an option is named; it must be written "3".
            if (c.requires_option.empty() != c.requires_value.empty())
                fail("requires_feature option constraint requires both requires_option and requires_value");
            if (!c.requires_option.empty()) {
                // Looked up in the required feature, not in the one that owns the constraint.
                const ModOption* o = find_option(p, c.requires_feature, c.requires_option);
                if (!o) fail("requires_feature references unknown option");
                if (!valid_option_value(*o, c.requires_value)) fail("requires_feature references invalid option value");
            }
        } else {
            fail("unknown constraint kind");
        }
        p.constraint.push_back(std::move(c));
    }
}

// Ties a feature of this package to a feature of another one. The other package is not consulted,
// so its ids are checked for form only.
void read_requirements(Read& r) {
    ModPackage& p = r.package;
    if (!has(r.root, "requirement")) return;
    if (!r.feature_style) fail("requirements require explicit [[feature]] ownership");
    if (r.format() < 7) fail("requirements require format_version 7");
    for (const toml::value& e : tables(r.root, "requirement")) {
        // Unknown keys are errors here, unlike in resources and constraints: a misspelt "version"
        // would otherwise quietly become "*" and accept more than the author wrote.
        const std::string unknown = first_unknown_key(
            e, {"feature", "package", "version", "requires_feature", "when", "when_option", "when_value"});
        if (!unknown.empty()) fail("requirement has unknown field: " + unknown);
        ModFeatureRequirement q;
        q.feature = req_str(e, "feature");
        if (!find_feature(p, q.feature)) fail("requirement references unknown feature");
        q.package = req_str(e, "package");
        q.requires_feature = req_str(e, "requires_feature");
        q.version = lenient_str(e, "version", "*");
        if (!valid_id(q.package) || !valid_id(q.requires_feature)) fail("requirement references an invalid id");
        if (q.package == p.id) fail("requirement names its own package; use a requires_feature [[constraint]] instead");
        // Reached only by an explicit `version = ""`, since an absent key gives "*".
        if (q.version.empty()) fail("requirement version is empty");
        // The conditions refer to options of the owning feature in this package.
        q.conditions = read_conditions(r, e, q.feature, "requirement");
        p.requirement.push_back(std::move(q));
    }
}

}  // namespace

// Both passes look up features and options, so they must follow read_features_and_options.
void read_constraints_and_requirements(Read& r) {
    read_constraints(r);
    read_requirements(r);
}

}  // namespace CorvantixV4::manifest
