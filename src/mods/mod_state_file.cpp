// state.toml: the player's selections, quick-mod flags and shared-source bindings of a mods root.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>
#include <string>

#include "config/toml_read.h"
#include "mods/mod_manifest.h"
#include "mods/mod_package_manager.h"
#include "platform/process_info.h"
#include "platform/regular_file.h"
#include "platform/atomic_file.h"
#include "platform/config_door.h"
#include "platform/kept_config.h"
#include "platform/printable_text.h"
#include "platform/writable_folder.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

struct StateFailure {
    std::string message;
};
[[noreturn]] void fail(const std::string& message) { throw StateFailure{message}; }

// Basic-string quoting. Every control byte is escaped: TOML refuses them raw in a basic string,
// so one unescaped tab or 0x01 in a choice value would make the whole file unreadable and lose
// every selection at the next start.
std::string quote_toml(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

// A scalar option value as text; floats, arrays, tables and dates are refused.
std::map<std::string, std::string> read_values(const toml::value& table, const char* message) {
    std::map<std::string, std::string> values;
    if (!table.is_table() || !table.contains("values")) return values;
    for (const auto& [key, v] : toml::find<toml::table>(table, "values")) {
        if (v.is_string()) values[key] = v.as_string().str;
        else if (v.is_boolean()) values[key] = v.as_boolean() ? "true" : "false";
        else if (v.is_integer()) values[key] = std::to_string(v.as_integer());
        else fail(message);
    }
    return values;
}

// An option value as the file holds it: a boolean or integer option's value as a TOML boolean or
// integer (what the package's manifest and a hand-written file use), every other value, and one
// the package does not declare, as a string. read_values gives back the same text either way.
std::string value_toml(const ModPackage* package, const std::string& feature_id, const std::string& key,
                       const std::string& value) {
    const ModOption* o = package ? find_option(*package, feature_id, key) : nullptr;
    if (o && o->type == ModOptionType::boolean && (value == "true" || value == "false")) return value;
    if (o && o->type == ModOptionType::integer && !value.empty()) {
        size_t i = value[0] == '-' ? 1 : 0;
        bool digits = i < value.size() && value.size() - i <= 18 && !(value[i] == '0' && value.size() - i > 1);
        for (size_t j = i; digits && j < value.size(); ++j) digits = value[j] >= '0' && value[j] <= '9';
        if (digits && value != "-0") return value;
    }
    return quote_toml(value);
}

bool selection_is_legacy(const ModPackage* package) {
    return package && package->feature.size() == 1 && package->feature[0].legacy;
}

}  // namespace

namespace {
std::mutex g_unreadable_mutex;
std::vector<std::string> g_unreadable_said;
}  // namespace

void mod_state_unreadable_note(const fs::path& state_file) {
    std::lock_guard<std::mutex> hold(g_unreadable_mutex);
    g_unreadable_said.push_back(state_file.string() + ":");
}

bool mod_state_unreadable_said(const std::string& error) {
    std::lock_guard<std::mutex> hold(g_unreadable_mutex);
    for (const std::string& p : g_unreadable_said)
        if (error.rfind(p, 0) == 0) return true;
    return false;
}

bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    quick_mods.clear();
    sources.clear();
    state_refusal.clear();
    if (!root_refusal.empty()) return true;  // a mods folder the scan did not take selects nothing
    const fs::path path = root / "state.toml";
    std::error_code ec;
    if (!fs::exists(path, ec)) return true;
    try {
        toml::value doc;
        try {
            // Through the configuration door, which records the verdict the save then keeps to.
            doc = toml_parse_bounded_file(path, kModStateMaxKeys, kModStateMaxTables, "a mod selection");
        } catch (const TomlUntrusted& e) {
            // Another user's selection is not applied, and the file is left as it is.
            state_refusal = e.what();
            cvx::platform::say_config_refused(path.string(), state_refusal);
            return true;
        } catch (const TomlRefused& e) {
            // Too large (or no regular file) to read at every start: not read, said once, and kept
            // as it is, as another user's file is.
            state_refusal = e.what();
            // A start reads the selection more than once (the scan, then the plan): the file is
            // named once a run for one reason.
            static std::mutex said_mutex;
            static std::set<std::string> said;
            bool first = false;
            {
                std::lock_guard<std::mutex> hold(said_mutex);
                first = said.insert(path.string() + '\n' + state_refusal).second;
            }
            if (first)
                std::fprintf(stderr, "corvantix: %s: %s (no mod is selected from it, and it is kept as it is)\n",
                             cvx::platform::printable_text(path.string()).c_str(),
                             cvx::platform::printable_text(state_refusal).c_str());
            return true;
        }
        const int64_t format = toml::find<toml::integer>(doc, "format_version");
        if (format != 1 && format != 2) fail("unsupported state format_version");
        if (doc.contains("quick_mods")) {
            for (const auto& [key, v] : toml::find<toml::table>(doc, "quick_mods"))
                if (v.is_boolean()) quick_mods[key] = v.as_boolean();
        }
        if (doc.contains("sources")) {
            for (const auto& [key, v] : toml::find<toml::table>(doc, "sources")) {
                if (!valid_id(key) || !v.is_string()) fail("invalid shared source binding");
                sources[key] = fs::path(v.as_string().str);
            }
        }
        if (doc.contains("package")) {
            for (const toml::value& t : toml::find<toml::array>(doc, "package")) {
                const std::string id = toml::find<std::string>(t, "id");
                if (!valid_id(id)) fail("invalid state package id");
                ModSelection selection;
                selection.enabled = t.contains("enabled") && t.at("enabled").is_boolean() && t.at("enabled").as_boolean();
                selection.version =
                    t.contains("version") && t.at("version").is_string() ? t.at("version").as_string().str : "";
                selection.values = read_values(t, "state option values must be scalar");
                selections[id] = std::move(selection);
            }
        }
        if (format == 2 && doc.contains("feature")) {
            for (const toml::value& t : toml::find<toml::array>(doc, "feature")) {
                const std::string package_id = toml::find<std::string>(t, "package_id");
                const std::string id = toml::find<std::string>(t, "id");
                if (!valid_id(package_id) || !valid_id(id)) fail("invalid state feature identity");
                ModFeatureSelection fsel;
                fsel.enabled = toml::find<bool>(t, "enabled");
                fsel.enabled_set = true;
                fsel.values = read_values(t, "state feature option values must be scalar");
                if (t.contains("resources")) {
                    for (const auto& [key, v] : toml::find<toml::table>(t, "resources")) {
                        if (!valid_id(key)) fail("invalid state feature resource id");
                        if (!v.is_string()) fail("state feature resource paths must be strings");
                        fsel.resources[key] = v.as_string().str;
                    }
                }
                selections[package_id].features[id] = std::move(fsel);
            }
        }
    } catch (const StateFailure& f) {
        if (error) *error = path.string() + ": " + f.message;
        return false;
    } catch (const std::exception& e) {
        // The parser's report runs over several lines with a picture of the file: the player is
        // told its first line and where.
        if (error) *error = path.string() + ": " + toml_error_first_line(e.what());
        return false;
    }
    return true;
}

bool ModPackageManager::save_state(std::string* error) const {
    state_kept.clear();
    if (!root_refusal.empty()) {
        if (error) *error = "the mod selection is not saved: " + root.string() + " was not taken (" + root_refusal + ")";
        return false;
    }
    std::error_code ec;
    cvx::platform::make_player_folders(root.string(), ec);
    if (ec) {
        if (error) *error = "cannot create mods directory: " + ec.message();
        return false;
    }
    std::string out = "format_version = 2\n";
    if (!quick_mods.empty()) {
        out += "\n[quick_mods]\n";
        for (const auto& [key, on] : quick_mods) out += quote_toml(key) + " = " + (on ? "true" : "false") + "\n";
    }
    if (!sources.empty()) {
        out += "\n[sources]\n";
        for (const auto& [key, path] : sources) out += quote_toml(key) + " = " + quote_toml(path.string()) + "\n";
    }
    for (const auto& [id, selection] : selections) {
        out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        if (!selection.version.empty()) out += "version = " + quote_toml(selection.version) + "\n";
        const ModPackage* package = find_selected(catalog, id, selection);
        if (selection_is_legacy(package)) {
            out += std::string("enabled = ") + (selection.enabled ? "true" : "false") + "\n";
            if (!selection.values.empty()) {
                out += "[package.values]\n";
                for (const auto& [k, v] : selection.values)
                    out += quote_toml(k) + " = " + value_toml(package, package->feature[0].id, k, v) + "\n";
            }
        }
    }
    for (const auto& [id, selection] : selections) {
        const ModPackage* package = find_selected(catalog, id, selection);
        for (const auto& [feature_id, fsel] : selection.features) {
            bool enabled = fsel.enabled;
            if (!fsel.enabled_set && package)
                if (const ModFeature* f = find_feature(*package, feature_id)) enabled = f->default_enabled;
            out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(feature_id) +
                   "\nenabled = " + (enabled ? "true" : "false") + "\n";
            if (!fsel.values.empty()) {
                out += "[feature.values]\n";
                for (const auto& [k, v] : fsel.values)
                    out += quote_toml(k) + " = " + value_toml(package, feature_id, k, v) + "\n";
            }
            if (!fsel.resources.empty()) {
                out += "[feature.resources]\n";
                for (const auto& [k, v] : fsel.resources) out += quote_toml(k) + " = " + quote_toml(v) + "\n";
            }
        }
    }
    // A file that already says the same is left alone: every start saves the selections, and
    // two programs started from one folder must not race on the temporary for nothing.
    // A file kept as it is this run says what the run kept for it.
    std::string kept_text;
    if (cvx::platform::kept_config_text((root / "state.toml").string(), &kept_text)) {
        if (kept_text == out) return true;
    } else if (fs::is_regular_file(root / "state.toml", ec)) {
        // Compared through the door, as the start read it.
        const cvx::platform::ConfigFile now = cvx::platform::read_config_file(
            (root / "state.toml").string(), cvx::platform::text_file_limit(cvx::platform::TextFileKind::kToml));
        if (now.status == cvx::platform::ConfigOpen::kOk && now.text == out) return true;
    }
    // Written whole to this process's private temporary (created exclusively under a random
    // name, so nothing planted beside it is followed or waited on and two programs started
    // together never share one), synced, then renamed over state.toml in one move: a failed
    // save leaves the previous file as it was and no temporary behind.
    cvx::platform::PrivateTemporary temporary;
    std::string why;
    const std::string target = (root / "state.toml").string();
    const bool made = temporary.create(target, &why);
    const std::string shown = made ? temporary.path() : target;
    if (!made || !temporary.write(out, &why) || !temporary.finish(true, &why)) {
        // The system's reason (no space left, a read-only file system) is what the player fixes.
        const size_t reason = why.find("): ");
        if (error)
            *error = (made ? "cannot finish " : "cannot write ") + shown +
                     (reason == std::string::npos ? std::string() : ": " + why.substr(reason + 3));
        return false;
    }
    if (!temporary.commit(true, &why)) {
        // A state.toml the start did not take is kept by the write door: the edit lasts for the
        // run (this run's later loads are given it), said once with the remedy; not an error.
        if (cvx::platform::last_write_kept()) {
            state_kept = why;
            return true;
        }
        if (error) *error = "cannot publish state: " + why;
        return false;
    }
    return true;
}

}  // namespace CorvantixV4
