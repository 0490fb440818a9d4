// [[overlay]], [[plugin]] and [[derived_disc]] of a manifest, and the host-only rule.
#include <filesystem>
#include <limits>

#include "disc/disc_path.h"
#include "mods/mod_manifest.h"
#include "mods/mod_manifest_internal.h"
#include "mods/mod_resolution.h"

namespace fs = std::filesystem;

namespace CorvantixV4::manifest {

namespace {

// Overlays are resolved against the package as read so far, so its features, resources and targets
// must already be in p when this runs. Entries are appended in manifest order, and each one is
// moved into the package only after all of its own checks have passed.
void read_overlays(Read& r) {
    ModPackage& p = r.package;
    if (!has(r.root, "overlay")) return;
    if (!r.feature_style) fail("disc overlays require explicit [[feature]] ownership");
    int64_t index = 0;
    for (const toml::value& e : tables(r.root, "overlay")) {
        ModOverlay o;
        o.feature = req_str(e, "feature");
        if (!find_feature(p, o.feature)) fail("overlay references unknown feature");
        const std::string target = req_str(e, "target");
        if (target == "disc_raw") o.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user") o.target = ModPatchTarget::disc_user;
        else fail("overlay target must be disc_raw or disc_user");
        o.offset = req_int(e, "offset");
        if (o.offset < 0) fail("overlay offset is negative");
        // Comparing the two flags rejects both bad cases at once: true == true means both keys are
        // given, false == false means neither is. After this line from_file alone tells which kind
        // of overlay it is.
        if (has(e, "file") == has(e, "resource")) fail("overlay requires exactly one file or resource");
        const bool from_file = has(e, "file");
        if (from_file) {
            const std::optional<std::string> rel = package_relative(req_str(e, "file"));
            if (!rel) fail("overlay file path is unsafe");
            o.file = p.root / *rel;
        } else {
            if (r.format() < 10) fail("resource overlays require format_version 10");
            o.resource = req_str(e, "resource");
            const ModResource* res = find_resource(p, o.feature, o.resource);
            // The slice below is bounded by the resource's declared size and relies on its
            // declared hash, so a resource lacking either cannot back an overlay. Input-only
            // resources and formats other than plain files are refused as well.
            if (!res || res->input_only || res->format != "file" || res->size == 0 || !valid_sha256_text(res->sha256))
                fail("overlay requires a verified same-feature file resource");
            o.resource_offset = lenient_int(e, "resource_offset", 0);
            o.size = req_int(e, "size");
            // The slice end is tested by subtraction, so a large offset cannot overflow a sum.
            // With a resource of 100 bytes and a size of 40, offset 60 passes and 61 fails; with a
            // size of 140 the right side is -40 and no offset passes.
            if (o.resource_offset < 0 || o.size < 1 || o.resource_offset > res->size - o.size)
                fail("overlay resource slice is out of bounds");
        }
        o.sha256 = req_str(e, "sha256");
        o.expected_sha256 = strict_str(e, "expected_sha256");
        if (!valid_sha256_text(o.sha256) || (!o.expected_sha256.empty() && !valid_sha256_text(o.expected_sha256)))
            fail("overlay hashes must be lowercase SHA-256");
        // For a file overlay expected_sha256 may be left out; for a resource overlay it is
        // mandatory.
        if (!from_file && o.expected_sha256.empty()) fail("resource overlay requires expected_sha256");
        // A file payload is read here and its size comes from the bytes themselves, not from a
        // manifest key. A resource payload is not opened: only its declared slice has been checked
        // at this point.
        if (from_file) {
            std::vector<uint8_t> payload;
            std::string error;
            if (!read_file(o.file, payload, &error)) fail(error);
            if (payload.empty()) fail("overlay payload is empty");
            if (fingerprint_text(payload) != o.sha256) fail("overlay payload checksum failed");
            o.size = static_cast<int64_t>(payload.size());
        }
        // Needs o.size from either branch above, so it cannot move up beside the offset check. It
        // keeps offset + size within int64_t for later arithmetic.
        if (o.offset > std::numeric_limits<int64_t>::max() - o.size) fail("overlay range overflows");
        // The default is the entry's position counted from 0. Entries with their own order still
        // advance the index, so a third overlay without one gets 2.
        o.order = lenient_int(e, "order", index);
        o.conditions = read_conditions(r, e, o.feature, "overlay");
        if (has(e, "when_feature")) {
            if (r.format() < 4) fail("overlay when_feature requires format_version 4");
            (void)toml::find<toml::table>(e, "when_feature");
            // The discarded find above throws when the value is not a table, so the key check here
            // works on a real table.
            const toml::value& wf = e.at("when_feature");
            const std::string unknown = first_unknown_key(wf, {"package", "feature", "enabled"});
            if (!unknown.empty()) fail("overlay when_feature has unknown field: " + unknown);
            o.when_feature_package = req_str(wf, "package");
            o.when_feature_feature = req_str(wf, "feature");
            o.when_feature_enabled = req_bool(wf, "enabled");
            if (!valid_id(o.when_feature_package) || !valid_id(o.when_feature_feature))
                fail("overlay when_feature references an invalid id");
            // Set last, once both ids are well formed. Whether that package and feature exist is
            // not looked up here.
            o.has_when_feature = true;
        }
        p.overlay.push_back(std::move(o));
        ++index;
    }
    // Checked once after the loop, and only when overlays were read: a single [[target]] without
    // an exact disc hash then fails the whole manifest.
    if (!p.overlay.empty())
        for (const ModTarget& t : p.target)
            if (!valid_sha256_text(t.disc_sha256))
                fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

void read_plugins(Read& r) {
    ModPackage& p = r.package;
    if (!has(r.root, "plugin")) return;
    if (!r.feature_style) fail("plugins require explicit [[feature]] ownership");
    if (r.format() < 5) fail("plugins require format_version 5");
    int64_t index = 0;
    for (const toml::value& e : tables(r.root, "plugin")) {
        ModPlugin plugin;
        plugin.feature = req_str(e, "feature");
        if (!find_feature(p, plugin.feature)) fail("plugin references unknown feature");
        plugin.id = req_str(e, "id");
        if (!valid_id(plugin.id)) fail("invalid plugin id");
        plugin.order = lenient_int(e, "order", index);
        // At most one of the four mode flags is set. An empty value sets none of them, and an
        // unknown word is an error rather than being ignored.
        const std::string netplay = lenient_str(e, "netplay");
        if (netplay == "local_view") plugin.local_view = true;
        else if (netplay == "input") plugin.input = true;
        else if (netplay == "host_output") plugin.host_output = true;
        else if (netplay == "host_only") {
            // This mode needs a newer format than the other three, which are accepted from version
            // 5 on. The flag is what apply_host_only_rule looks for later.
            if (r.format() < 11) fail("plugin netplay = \"host_only\" requires format_version 11");
            plugin.host_only = true;
        } else if (!netplay.empty()) {
            fail("plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
        }
        plugin.conditions = read_conditions(r, e, plugin.feature, "plugin");
        p.plugin.push_back(std::move(plugin));
        ++index;
    }
}

// The reverse of the two readers above: these entries are accepted only from packages without
// explicit features.
void read_derived_discs(Read& r) {
    ModPackage& p = r.package;
    if (!has(r.root, "derived_disc")) return;
    if (r.feature_style) fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const toml::value& e : tables(r.root, "derived_disc")) {
        ModDerivedDisc d;
        // The kind may be omitted, but when it is given it must still be the one accepted value,
        // as tested below.
        d.kind = lenient_str(e, "kind", "vcdiff");
        const std::string patch = req_str(e, "patch");
        d.patch_sha256 = req_str(e, "patch_sha256");
        d.output_size = req_int(e, "output_size");
        d.output_sha256 = req_str(e, "output_sha256");
        if (d.kind != "vcdiff") fail("derived_disc kind must be vcdiff");
        const std::optional<std::string> rel = package_relative(patch);
        if (!rel) fail("derived_disc patch path is unsafe");
        if (!valid_sha256_text(d.patch_sha256) || !valid_sha256_text(d.output_sha256))
            fail("derived_disc hashes must be lowercase SHA-256");
        // Tested before the cast to unsigned below, where -1 would become a huge number and be
        // reported as too large instead of not positive.
        if (d.output_size < 1) fail("derived_disc output_size must be positive");
        // The decoder may write this much at every start until the image checks out: no more
        // than the largest CD image.
        if (static_cast<uint64_t>(d.output_size) > kLargestCdImageBytes)
            fail("derived_disc output_size " + std::to_string(d.output_size) + " is larger than any CD image (at most " +
                 std::to_string(kLargestCdImageBytes) + " bytes)");
        // These entries name no feature, so their conditions are read under the fixed feature id
        // "legacy".
        d.conditions = read_conditions(r, e, "legacy", "derived_disc");
        // The first condition is also copied into the single when_option/when_value pair; the
        // complete set stays in conditions.
        if (!d.conditions.empty()) {
            d.when_option = d.conditions.begin()->first;
            d.when_value = d.conditions.begin()->second;
        }
        d.patch = p.root / *rel;
        // With an error_code the test does not throw, so a path that cannot be examined ends in
        // the same message as a missing one. The patch's bytes are not hashed here; only the form
        // of its hash was checked.
        std::error_code ec;
        if (!fs::is_regular_file(d.patch, ec)) fail("derived_disc patch asset is missing: " + patch);
        p.derived_disc.push_back(std::move(d));
    }
}

}  // namespace

// Has to run before apply_host_only_rule, which looks through the plugins and overlays collected
// here.
void read_overlays_plugins_derived(Read& r) {
    read_overlays(r);
    read_plugins(r);
    read_derived_discs(r);
}

// Works on the finished lists, so resources, patches, overlays, plugins and requirements must all
// be read first. One host_only plugin puts its whole feature under the rule; features without such
// a plugin are left alone.
void apply_host_only_rule(Read& r) {
    ModPackage& p = r.package;
    for (ModFeature& f : p.feature) {
        // all_host_only starts true and says nothing for a feature without plugins, which is why
        // any_host_only is tested first. One host_only and one local_view plugin give any = true
        // and all = false, and the feature is rejected.
        bool any_host_only = false, all_host_only = true;
        for (const ModPlugin& pl : p.plugin)
            if (pl.feature == f.id) {
                any_host_only = any_host_only || pl.host_only;
                all_host_only = all_host_only && pl.host_only;
            }
        if (!any_host_only) continue;
        bool ok = all_host_only;
        for (const ModResource& res : p.resource)
            if (res.feature == f.id && (res.format != "file" || res.input_only)) ok = false;
        for (const ModPatch& x : p.patch) ok = ok && x.feature != f.id;
        for (const ModOverlay& x : p.overlay) ok = ok && x.feature != f.id;
        for (const ModFeatureRequirement& x : p.requirement) ok = ok && x.feature != f.id;
        if (!ok)
            fail("feature " + f.id +
                 ": a netplay = \"host_only\" plugin's feature may contribute only host_only plugins and local files");
        // Reached only by features that passed, so the flag means that the feature contributes
        // host_only plugins and plain file resources and nothing else tested above.
        f.host_only = true;
    }
}

}  // namespace CorvantixV4::manifest
