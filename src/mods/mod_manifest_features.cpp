// [[feature]] and [[option]] of a manifest.
#include <set>

#include "mods/mod_manifest.h"
#include "mods/mod_manifest_internal.h"
#include "mods/mod_values.h"

namespace CorvantixV4::manifest {

namespace {

// Stands for the whole package when the manifest declares no features, so later lookups need no
// special case. The id must stay equal to the one entry_feature returns, or options and resources
// of such packages would name an unknown feature.
ModFeature legacy_feature(const ModPackage& p) {
    ModFeature f;
    f.id = "legacy";
    f.name = p.name;
    f.author = p.author;
    f.description = p.description;
    f.group = "General";
    f.channel = p.channel;
    f.legacy = true;
    return f;
}

// The header must be read before this, because the legacy feature copies its name and texts, and
// declared features take its channel.
void read_features(Read& r) {
    ModPackage& p = r.package;
    if (!r.feature_style) {
        p.feature.push_back(legacy_feature(p));
        return;
    }
    std::set<std::string> seen;
    for (const toml::value& e : tables(r.root, "feature")) {
        ModFeature f;
        f.id = req_str(e, "id");
        f.name = req_str(e, "name");
        f.author = strict_str(e, "author");
        f.description = strict_str(e, "description");
        f.group = strict_str(e, "group", "General");
        f.default_enabled = lenient_bool(e, "default_enabled");
        f.hidden = lenient_bool(e, "hidden");
        f.quick = lenient_bool(e, "quick");
        // Presence is what counts: a value other than "off" is an error, not a request to leave
        // vsync alone.
        if (has(e, "vsync")) {
            if (r.format() < 11) fail("feature vsync requires format_version 11");
            if (req_str(e, "vsync") != "off") fail("feature vsync must be \"off\"");
            f.vsync_off = true;
        }
        if (has(e, "status_file")) {
            if (r.format() < 14) fail("feature status_file requires format_version 14");
            f.status_file = req_str(e, "status_file");
            // The converted path serves only as the test; the stored text keeps its original
            // spelling, backslashes included.
            if (relative_status_file(f.status_file).empty())
                fail("feature status_file must be a relative path inside the game folder");
        }
        // The package's channel applies unless the entry has its own, which needs format 6.
        f.channel = p.channel;
        if (has(e, "channel")) {
            if (r.format() < 6) fail("per-feature channel requires format_version 6");
            if (!mod_channel_from_name(req_str(e, "channel"), &f.channel))
                fail("channel must be stable, experimental or developer");
        }
        if (!valid_id(f.id) || !seen.insert(f.id).second) fail("invalid or duplicate feature id");
        if (f.name.empty()) fail("feature name is empty");
        p.feature.push_back(std::move(f));
    }
    // Reached when the manifest has an empty `feature` array.
    if (p.feature.empty()) fail("package has no [[feature]] entries");
}

// Zero, negative values and numbers such as 20 match no step. The loop ends after 1000000, so the
// product cannot overflow.
bool power_of_ten(int64_t v) {
    for (int64_t p = 1; p <= 1000000; p *= 10)
        if (v == p) return true;
    return false;
}

// Sets the type, and the choices or bounds where there are any, before calling valid_option_value,
// which judges the default against the option as filled so far.
void read_option_type(Read& r, const toml::value& e, const std::string& type, ModOption& o) {
    if (type == "boolean") {
        o.type = ModOptionType::boolean;
        // Written as a TOML boolean (default = true) or as the text "true"/"false"; a boolean once
        // read as absent turned an option the modder meant on into off.
        o.default_value = "false";
        if (has(e, "default")) {
            const toml::value& d = e.at("default");
            if (d.is_boolean()) {
                o.default_value = d.as_boolean() ? "true" : "false";
            } else if (d.is_string()) {
                o.default_value = d.as_string().str;
            } else {
                fail("line " + std::to_string(d.location().line()) + ": boolean default must be true or false");
            }
        }
        // Text defaults must match exactly, so "True" is refused.
        if (o.default_value != "true" && o.default_value != "false") fail("boolean default must be true or false");
    } else if (type == "choice") {
        o.type = ModOptionType::choice;
        o.default_value = req_str(e, "default");
        for (const toml::value& c : toml::find<toml::array>(e, "choice")) {
            (void)c.as_table();
            o.choice.push_back({req_str(c, "value"), req_str(c, "label")});
        }
        if (!valid_option_value(o, o.default_value)) fail("choice default is not declared");
    } else if (type == "decimal") {
        // The default is written as text while the bounds are TOML integers; an integer default is
        // the library's error.
        o.type = ModOptionType::decimal;
        o.default_value = req_str(e, "default");
        o.min = req_int(e, "min");
        o.max = req_int(e, "max");
        if (o.max < o.min || !valid_option_value(o, o.default_value)) fail("invalid decimal bounds/default");
    } else if (type == "binding") {
        o.type = ModOptionType::binding;
        o.default_value = req_str(e, "default");
        if (!valid_option_value(o, o.default_value)) fail("invalid input binding default");
    } else if (type == "integer") {
        o.type = ModOptionType::integer;
        const int64_t def = req_int(e, "default");
        o.min = req_int(e, "min");
        o.max = req_int(e, "max");
        o.step = lenient_int(e, "step", 1);
        // Stored as canonical text, so a default written as +5 becomes "5".
        o.default_value = std::to_string(def);
        // The default must lie on the grid that starts at min: with min 10 and step 5, 20 passes
        // (10 % 5 = 0) and 22 fails (12 % 5 = 2). The earlier tests ensure def >= min and a
        // nonzero divisor; unsigned subtraction keeps a very wide range from overflowing. Bounds
        // with max below min fail as well, since no default fits them.
        if (def < o.min || def > o.max || o.step < 1 ||
            (static_cast<uint64_t>(def) - static_cast<uint64_t>(o.min)) % static_cast<uint64_t>(o.step) != 0)
            fail("invalid integer bounds/default");
    } else {
        fail("unknown option type");
    }
}

// Works in two passes, because disabled_by may name an option that appears later in the manifest.
void read_options(Read& r) {
    ModPackage& p = r.package;
    std::set<std::pair<std::string, std::string>> seen;
    for (const toml::value& e : tables(r.root, "option")) {
        ModOption o;
        o.feature = entry_feature(r, e);
        o.id = req_str(e, "id");
        o.label = req_str(e, "label");
        o.description = strict_str(e, "description");
        o.group = strict_str(e, "group", "General");
        o.disabled_by = strict_str(e, "disabled_by");
        const std::string type = req_str(e, "type");
        o.slider = lenient_bool(e, "slider");
        o.allow_wheel = lenient_bool(e, "allow_wheel");
        o.display_divisor = lenient_int(e, "display_divisor", 1);

        // Set for entries that use slider features, so that the type and wheel rules are checked
        // once below. A "choice" option with slider = true is refused for its format at 11 and for
        // its type from 12 on.
        bool slider_rules = false;
        if (has(e, "display_divisor")) {
            if (r.format() < 13 || type != "integer" || !o.slider)
                fail("display_divisor requires a format-13 integer slider");
            if (!power_of_ten(o.display_divisor)) fail("display_divisor must be a power of ten from 1 to 1000000");
            slider_rules = true;
        } else if (o.slider) {
            if (r.format() < 12) fail("binding/slider options require format_version 12");
            slider_rules = true;
        } else if (type == "binding") {
            if (r.format() < 12) fail("binding/slider options require format_version 12");
        } else if (o.allow_wheel) {
            // A wheel flag on anything but a binding fails either way; the format only selects the
            // message.
            if (r.format() <= 11) fail("binding/slider options require format_version 12");
            fail("allow_wheel requires a binding option");
        }
        if (slider_rules) {
            if (type != "integer") fail("slider requires an integer option");
            if (o.allow_wheel) fail("allow_wheel requires a binding option");
        }
        if (!find_feature(p, o.feature)) fail("option references unknown feature");
        // Ids need to be unique only within their feature.
        if (!valid_id(o.id) || !seen.insert({o.feature, o.id}).second) fail("invalid or duplicate option id");
        read_option_type(r, e, type, o);
        p.option.push_back(std::move(o));
    }
    // Every option is now present, so a missing name is a real error. The switch must be a boolean
    // of the same feature, and an option cannot name itself.
    for (const ModOption& o : p.option) {
        if (o.disabled_by.empty()) continue;
        if (o.disabled_by == o.id) fail("option disabled_by references itself");
        const ModOption* by = find_option(p, o.feature, o.disabled_by);
        if (!by || by->type != ModOptionType::boolean)
            fail("option disabled_by must name a boolean option in the same feature");
    }
}

}  // namespace

void read_features_and_options(Read& r) {
    read_features(r);
    read_options(r);
}

}  // namespace CorvantixV4::manifest
