/*
 * Turns a manifest into a filled ModPackage, or into one error message that starts with the
 * manifest's path. read_manifest parses the file under key and table limits, wraps the parsed root
 * and the package in a Read, and hands that to a fixed series of passes. read_header runs first
 * because later passes rely on the format version, channel and id it stores. A broken rule throws
 * Failure from wherever it is found, so the passes return nothing and the first problem ends the
 * read. The text and path checks outside the manifest namespace keep no state between calls.
 */
#include "mods/mod_manifest.h"

#include <cstdio>
#include <set>

#include "config/toml_read.h"
#include "platform/regular_file.h"
#include "mods/mod_manifest_internal.h"
#include "mods/mod_values.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

// Refusing a dot at either end also rules out "." and ".." as ids, while "a.b" passes. Upper case
// is refused, so two ids cannot differ by case alone.
bool valid_id(const std::string& text) {
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
    for (unsigned char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    return true;
}

// `high` holds the first digit of a pair, or -1 between pairs. "4A_f" stores 0x4A, skips "_", then
// ends with 15 pending, so the result is false and `out` is empty. Empty or blank text succeeds
// with no bytes.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '_') continue;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else {
            out.clear();
            return false;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // A pending digit means an odd number of digits; the bytes already stored are dropped so that
    // no caller sees half a result.
    if (high >= 0) {
        out.clear();
        return false;
    }
    return true;
}

// Upper-case digits are refused, which leaves one spelling per digest.
bool valid_sha256_text(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool read_file(const fs::path& path, std::vector<uint8_t>& out, std::string* error) {
    constexpr unsigned long long kLimit = 268435456;
    // Returns false so that a failing path can set the message and return in one expression;
    // `error` may be null.
    const auto set = [&](const std::string& e) {
        if (error) *error = e;
        return false;
    };
    // A FIFO picked as an archive would hold the reader until a writer came, a folder is no
    // archive at all: both are refused by type before a byte is read, a huge file by its size.
    std::string why;
    switch (cvx::platform::read_bounded_bytes(path.string(), kLimit, &out, &why, "a mod archive")) {
    case cvx::platform::BoundedRead::kOk: return true;
    case cvx::platform::BoundedRead::kMissing: return set("cannot open " + path.string());
    case cvx::platform::BoundedRead::kRefused:
        // kRefused covers both a wrong file type and an excessive size, and only the wording of
        // `why` tells them apart: "bytes" without "regular" means size. Rewording the platform
        // reader's messages would change which error appears here.
        return set(why.find("bytes") != std::string::npos && why.find("regular") == std::string::npos
                       ? "archive is too large"
                       : why);
    case cvx::platform::BoundedRead::kFailed: break;
    }
    return set("cannot read " + path.string());
}

bool safe_archive_name(const std::string& name) {
    if (name.empty() || name.size() > 512) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    // The drive prefix is tested on the text itself, because std::filesystem recognises "C:" as a
    // root only on Windows.
    if (name.size() >= 2 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) &&
        name[1] == ':')
        return false;
    // Normalising first lets ".." cancel against a folder before it: "a/../b" becomes "b" and
    // passes, "a/../../b" becomes "../b" and fails. A trailing slash leaves an empty last part, so
    // "a/" fails too.
    const fs::path normal = fs::path(name).lexically_normal();
    for (const fs::path& part : normal) {
        const std::string s = part.string();
        if (s.empty() || s == "." || s == "..") return false;
    }
    return true;
}

// Stricter than safe_archive_name: the path is not normalised, so "a/../b" is refused although it
// would stay inside. Backslashes become slashes before the checks, so ".." is found with either
// separator on every platform.
fs::path relative_status_file(const std::string& text) {
    if (text.empty() || text.find('\0') != std::string::npos) return {};
    std::string name = text;
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.size() >= 2 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) &&
        name[1] == ':')
        return {};
    const fs::path p(name);
    if (p.has_root_path()) return {};
    for (const fs::path& part : p)
        if (part == "..") return {};
    return p;
}

namespace manifest {

// The result refers into `root`, or to the static empty array, so it must not be used after `root`
// is gone.
const toml::array& tables(const toml::value& root, const std::string& key) {
    static const toml::array empty;
    if (!has(root, key)) return empty;
    const toml::array& a = toml::find<toml::array>(root, key);
    for (const toml::value& e : a) (void)e.as_table();  // the library's error for a non-table element
    return a;
}

// Separators are unified before the check: "tex\..\..\x" is judged as "tex/../../x" and refused.
// The name returned has slashes but is not normalised.
std::optional<std::string> package_relative(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c == '\\') c = '/';
    if (!safe_archive_name(s)) return std::nullopt;
    return s;
}

// In a legacy package a "feature" key on the entry is ignored, and the fixed id matches the one
// feature that read_features creates.
std::string entry_feature(const Read& r, const toml::value& entry) {
    return r.feature_style ? req_str(entry, "feature") : std::string("legacy");
}

// Merges the two ways to write a condition, the when_option/when_value pair and the `when` table.
// With the pair saying mode = hd, a table repeating hd is accepted and one saying sd fails.
// Options must already be in the package, since each condition is checked against them; `kind`
// only starts the messages.
ModConditions read_conditions(const Read& r, const toml::value& entry, const std::string& feature,
                              const std::string& kind) {
    ModConditions map;
    const std::string when_option = strict_str(entry, "when_option");
    const std::string when_value = strict_str(entry, "when_value");
    if (when_option.empty() != when_value.empty()) fail(kind + " condition requires both when_option and when_value");
    if (!when_option.empty()) map[when_option] = when_value;
    if (has(entry, "when")) {
        const toml::table& when = toml::find<toml::table>(entry, "when");
        // Copied into an ordered map so that the first conflict reported does not depend on the
        // table's iteration order. A value that is not a string is the library's error.
        std::map<std::string, std::string> sorted;
        for (const auto& [k, v] : when) sorted[k] = toml::get<std::string>(v);
        for (const auto& [k, v] : sorted) {
            const auto it = map.find(k);
            if (it != map.end() && it->second != v) fail(kind + " has conflicting conditions for " + k);
            map[k] = v;
        }
    }
    for (const auto& [k, v] : map) {
        const ModOption* o = find_option(r.package, feature, k);
        if (!o) fail(kind + " references unknown option");
        if (!valid_option_value(*o, v)) fail(kind + " condition has invalid option value");
    }
    return map;
}

namespace {

bool web_address(const std::string& s) { return s.rfind("https://", 0) == 0 || s.rfind("http://", 0) == 0; }

// A version that could not be one folder name is refused: the store builds installed/ID/VERSION
// from it and removes that folder recursively.
bool version_is_one_folder_name(const std::string& v) {
    for (unsigned char c : v)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

// Fills the package as it reads, so a failure leaves the earlier fields set. Missing required keys
// are reported before an unsupported format, because the keys are read first.
void read_header(Read& r) {
    ModPackage& p = r.package;
    const toml::value& root = r.root;
    const int64_t format = req_int(root, "format_version");
    p.id = req_str(root, "id");
    p.version = req_str(root, "version");
    p.name = req_str(root, "name");
    p.author = strict_str(root, "author");
    std::set<std::string> link_names;
    for (const toml::value& link : tables(root, "author_link")) {
        ModAuthorLink l;
        l.name = req_str(link, "name");
        l.url = req_str(link, "url");
        if (l.name.empty() || !link_names.insert(l.name).second) fail("empty or duplicate author link name");
        if (!web_address(l.url)) fail("author link URL must use http or https");
        p.author_link.push_back(std::move(l));
    }
    p.description = strict_str(root, "description");
    p.license = strict_str(root, "license");
    p.source_name = strict_str(root, "source_name");
    p.source_url = strict_str(root, "source_url");
    if (!p.source_url.empty() && !web_address(p.source_url)) fail("source URL must use http or https");
    if (!p.source_url.empty() && p.source_name.empty()) p.source_name = "Project page";
    p.resolver = strict_str(root, "resolver", "declarative");
    p.save_compatibility = strict_str(root, "save_compatibility", "shared");
    const std::string channel = strict_str(root, "channel", "stable");
    if (!mod_channel_from_name(channel, &p.channel)) fail("channel must be stable, experimental or developer");

    // Checked while still 64 bits wide: 4294967297 would otherwise narrow to 1 and pass as format
    // 1.
    if (format < 1 || format > 14) fail("unsupported format_version");
    p.format_version = static_cast<uint32_t>(format);
    if (!valid_id(p.id)) fail("invalid package id");
    if (!parse_semver(p.version).valid || !version_is_one_folder_name(p.version)) fail("invalid semantic version");
    if (p.name.empty()) fail("package name is empty");
    if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0)
        fail("resolver must be declarative or builtin:<id>");
    if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
        fail("save_compatibility must be shared or isolated");

    // Read leniently, so a value that is not a string counts as absent. read_resources later
    // demands a provider here for input-only resources.
    p.prepare = lenient_str(root, "prepare");
    if (!p.prepare.empty() && (p.format_version < 9 || !valid_id(p.prepare)))
        fail("media preparation requires format_version 9 and a valid provider id");

    for (const toml::value& t : tables(root, "target")) {
        ModTarget target;
        target.game_id = req_str(t, "game_id");
        if (target.game_id.empty()) fail("target game_id is empty");
        target.exe_sha256 = strict_str(t, "exe_sha256");
        target.disc_sha256 = strict_str(t, "disc_sha256");
        p.target.push_back(std::move(target));
    }
    if (p.target.empty()) fail("package has no [[target]] entries");

    for (const toml::value& d : tables(root, "dependency")) {
        ModRequirement req;
        req.id = req_str(d, "id");
        if (!valid_id(req.id)) fail("invalid dependency id");
        // A missing version becomes "*", while one of another type is an error.
        req.version = strict_str(d, "version", "*");
        p.dependency.push_back(std::move(req));
    }
    if (has(root, "conflicts")) {
        for (const toml::value& c : toml::find<toml::array>(root, "conflicts")) {
            const std::string id = toml::get<std::string>(c);
            if (!valid_id(id)) fail("invalid conflict id");
            p.conflicts.push_back(id);
        }
    }
}

}  // namespace

}  // namespace manifest

bool ModPackageManager::read_manifest(const fs::path& manifest_path, ModPackage& package, std::string* error) {
    package = ModPackage{};
    // Runs inside the catch handlers and returns false for them. The path is copied as UTF-8
    // bytes, which gives the same text on every platform.
    const auto failed = [&](const std::string& message) {
        if (error) {
            const std::u8string p = manifest_path.u8string();
            *error = std::string(p.begin(), p.end()) + ": " + message;
        }
        return false;
    };
    // The order matters: options need their features, conditions and constraints need the options,
    // and every format check needs the header. After a failure `package` may be partly filled and
    // must not be used.
    try {
        // Through the configuration door: a package is configuration the game runs.
        const toml::value root =
            toml_parse_bounded_file(manifest_path, kManifestMaxKeys, kManifestMaxTables, "a package manifest");
        // The mere presence of "feature" selects the style, so `feature = []` counts as feature
        // style and then fails for having no entries.
        manifest::Read r{root, package, manifest::has(root, "feature")};
        package.root = manifest_path.parent_path();
        manifest::read_header(r);
        manifest::read_features_and_options(r);
        manifest::read_resources(r);
        manifest::read_constraints_and_requirements(r);
        manifest::read_patches(r);
        manifest::read_overlays_plugins_derived(r);
        manifest::apply_host_only_rule(r);
        return true;
    } catch (const manifest::Failure& f) {
        // Failure does not derive from std::exception, so it needs its own handler; the one below
        // takes the TOML library's errors for bad syntax, missing keys and wrong types.
        return failed(f.message);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

}  // namespace CorvantixV4
