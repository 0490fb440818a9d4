// The canonical plan text: everything in a plan that reaches the game, one record per line, so
// that plans which change the game in the same way share one SHA-256 across machines and runs.
// Host-only features and plugins are left out: they do not change what the game computes.
#include <cstdio>

#include "mods/mod_manifest.h"
#include "mods/mod_plan.h"

namespace CorvantixV4 {

namespace {

std::string hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Also true for a package without features, which therefore gets no package record.
bool all_features_host_only(const ModPackage& p) {
    for (const ModFeature& f : p.feature)
        if (!f.host_only) return false;
    return true;
}

// An unknown feature counts as not host-only, so its resource stays in the text rather than
// dropping out of the fingerprint unseen.
bool feature_host_only(const ModPackage& p, const std::string& feature) {
    const ModFeature* f = find_feature(p, feature);
    return f && f->host_only;
}

const ModPackage* package_of(const std::vector<const ModPackage*>& packages, const std::string& id) {
    for (const ModPackage* p : packages)
        if (p->id == id) return p;
    return nullptr;
}

// The value the selection stores for an option, else its default.
std::string canonical_option_value(const ModFeature& feature, const ModOption& option, const ModSelection* selection) {
    if (selection) {
        const std::map<std::string, std::string>* values = nullptr;
        // Legacy features keep their option values directly in the package's selection, others in
        // an entry of their own. If that entry or the option is missing, the default is used, so
        // an unset option and one set to its default give the same record.
        if (feature.legacy) {
            values = &selection->values;
        } else {
            const auto fs = selection->features.find(feature.id);
            if (fs != selection->features.end()) values = &fs->second.values;
        }
        if (values) {
            const auto v = values->find(option.id);
            if (v != values->end()) return v->second;
        }
    }
    return option.default_value;
}

// A carriage return counts as well as a line feed, although records end in a line feed only.
bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // High half first: 0xA7 gives "a7".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Records follow the order of the lists passed in and nothing is sorted here, so callers must hand
// over lists in a reproducible order. Changing any spelling, separator or section order below
// changes the fingerprint of plans that contain such a record.
std::string canonical_resolution(const std::vector<const ModPackage*>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 const std::string& disc_identity) {
    std::string text = "source_disc=" + disc_identity + "\n";
    for (const ModPackage* p : packages) {
        // Only the package's own record and its feature records are skipped; writes, overlays and
        // derived discs it owns are still listed further down.
        if (all_features_host_only(*p)) continue;
        text += p->id + "@" + p->version + "\n";
        const auto s = selections.find(p->id);
        const ModSelection* selection = s == selections.end() ? nullptr : &s->second;
        for (const ModFeature& f : p->feature) {
            if (f.host_only) continue;
            // Without a stored selection the feature's default decides, just as
            // canonical_option_value falls back to option defaults when given null.
            const bool on = selection ? is_feature_enabled(*p, *selection, f) : f.default_enabled;
            text += "feature:" + f.id + "=" + (on ? "enabled" : "disabled") + "\n";
            // Options are listed for disabled features too, so changing an option of a disabled
            // feature still changes the fingerprint.
            for (const ModOption& o : p->option)
                if (o.feature == f.id)
                    text += "feature:" + f.id + ":" + o.id + "=" + canonical_option_value(f, o, selection) + "\n";
        }
    }
    for (const ModResolution::Write& w : writes) {
        const std::string t = mod_target_name(w.target);
        // A write without fields owns all its bytes: replacing 01 02 by 03 04 at 0x80010000 reads
        // main_exe@80010000:0102>0304:package:feature.
        if (w.fields.empty()) {
            text += t + "@" + hex(w.address) + ":" + hex_bytes(w.expected) + ">" + hex_bytes(w.bytes) + ":" + w.package +
                    ":" + w.feature + "\n";
        } else {
            // A write with fields owns only those spans, so the guard is given whole and each
            // field as offset=bytes with a comma after it. A guard of 01 02 03 04 with byte FF
            // owned at offset 1 gives guard=01020304:owned=1=ff, and the sparse_ prefix keeps the
            // two forms apart.
            text += "sparse_" + t + "@" + hex(w.address) + ":guard=" + hex_bytes(w.expected) + ":owned=";
            for (const ModResolution::Write::Field& f : w.fields) text += hex(f.offset) + "=" + hex_bytes(f.bytes) + ",";
            text += ":" + w.package + ":" + w.feature + "\n";
        }
    }
    // The overlay's content enters through its SHA-256, which keeps the text short however large
    // the overlay is.
    for (const ModResolution::Overlay& o : overlays)
        text += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
                hex(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package + ":" + o.feature + "\n";
    for (const ModResolution::DerivedDisc& d : derived_discs)
        text += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
                d.output_sha256 + ":" + d.package + "\n";
    for (const ModResolution::Plugin& pl : plugins)
        if (!pl.host_only) text += "plugin:" + pl.id + ":" + pl.package + ":" + pl.feature + "\n";
    for (const ModResolution::Resource& r : resources) {
        // A resource record does not carry the host-only mark, so it is looked up through the
        // owning package. If the package is not in the list, the resource is kept.
        const ModPackage* p = package_of(packages, r.package);
        if (p && feature_host_only(*p, r.feature)) continue;
        text += "resource:" + r.package + ":" + r.feature + ":" + r.id + "=";
        // Loaded media is named by format, size and hash, so moving the same file to another
        // folder does not change the record.
        if (r.media)
            text += r.format + ":" + std::to_string(r.media->size()) + ":" + r.sha256;
        else
            text += r.path.string();
        text += "\n";
    }
    return text;
}

// Must look at the same strings canonical_resolution writes, so a text field added there needs a
// check here. It carries on after a refusal, so one call reports all the offending texts it finds.
bool canonical_texts_are_single_line(const std::vector<const ModPackage*>& packages,
                                     const std::map<std::string, ModSelection>& selections,
                                     ModResolution& plan, const std::string& disc_identity) {
    bool ok = true;
    const auto refuse = [&](const std::string& package, const std::string& feature, const std::string& what) {
        ok = false;
        ModResolution::Diagnostic d;
        // With package "a", feature "b" and a bad plugin id this reads "a/b: plugin id holds a
        // line break, ..."; an empty feature leaves out the slash.
        d.message = package + (feature.empty() ? "" : "/" + feature) + ": " + what +
                    " holds a line break, which the plan text cannot carry";
        d.code = "line_break";
        d.package = package;
        d.feature = feature;
        plan.errors.push_back(d.message);
        plan.diagnostics.push_back(std::move(d));
    };
    if (has_line_break(disc_identity)) refuse("source_disc", "", "the disc identity");
    for (const ModPackage* p : packages) {
        if (has_line_break(p->id) || has_line_break(p->version)) refuse(p->id, "", "the package id or version");
        const auto s = selections.find(p->id);
        // Host-only and disabled features are checked as well, which is stricter than the text
        // needs for the host-only ones.
        for (const ModFeature& f : p->feature) {
            if (has_line_break(f.id)) refuse(p->id, f.id, "the feature id");
            for (const ModOption& o : p->option) {
                if (o.feature != f.id) continue;
                if (has_line_break(o.id)) refuse(p->id, f.id, "option id " + o.id);
                // Uses the same lookup as the text itself, so a line break in a default value is
                // caught when the selection stores none.
                if (has_line_break(canonical_option_value(f, o, s == selections.end() ? nullptr : &s->second)))
                    refuse(p->id, f.id, "the value of option " + o.id);
            }
        }
    }
    // Guard and replacement bytes are written as hex digits and cannot hold a line break, so only
    // the owner ids are looked at.
    for (const ModResolution::Write& w : plan.writes)
        if (has_line_break(w.package) || has_line_break(w.feature)) refuse(w.package, w.feature, "an owner id");
    for (const ModResolution::Overlay& o : plan.overlays)
        if (has_line_break(o.sha256) || has_line_break(o.expected_sha256)) refuse(o.package, o.feature, "an overlay hash");
    for (const ModResolution::DerivedDisc& d : plan.derived_discs)
        if (has_line_break(d.kind) || has_line_break(d.patch_sha256) || has_line_break(d.output_sha256))
            refuse(d.package, "", "a derived-disc field");
    for (const ModResolution::Plugin& pl : plan.plugins)
        if (has_line_break(pl.id)) refuse(pl.package, pl.feature, "plugin id");
    for (const ModResolution::Resource& r : plan.resources) {
        // One refusal per resource is enough; the path is checked only without media, because only
        // then does it enter the text.
        if (has_line_break(r.id) || has_line_break(r.format) || has_line_break(r.sha256))
            refuse(r.package, r.feature, "resource " + r.id);
        else if (!r.media && has_line_break(r.path.string()))
            refuse(r.package, r.feature, "the path of resource " + r.id);
    }
    return ok;
}

}  // namespace CorvantixV4
