// Shared by the pieces of the manifest reader: the reading modes of a key, the failure that ends
// a read, and the state of one read.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

#include <toml.hpp>

#include "mods/mod_package.h"

namespace CorvantixV4::manifest {

// A check failed: the message follows the manifest path and ": ".
struct Failure {
    std::string message;
};
[[noreturn]] inline void fail(const std::string& message) { throw Failure{message}; }

inline bool has(const toml::value& t, const std::string& key) { return t.is_table() && t.contains(key); }

// Required: missing key or another type is the TOML library's own error.
inline std::string req_str(const toml::value& t, const std::string& key) { return toml::find<std::string>(t, key); }
inline int64_t req_int(const toml::value& t, const std::string& key) { return toml::find<toml::integer>(t, key); }
inline bool req_bool(const toml::value& t, const std::string& key) { return toml::find<bool>(t, key); }

// Optional, strict: absent gives the default, another type is the library's error.
inline std::string strict_str(const toml::value& t, const std::string& key, const std::string& def = "") {
    return has(t, key) ? req_str(t, key) : def;
}

// Optional, lenient: absent or another type gives the default.
inline std::string lenient_str(const toml::value& t, const std::string& key, const std::string& def = "") {
    return has(t, key) && t.at(key).is_string() ? t.at(key).as_string().str : def;
}
inline int64_t lenient_int(const toml::value& t, const std::string& key, int64_t def) {
    return has(t, key) && t.at(key).is_integer() ? t.at(key).as_integer() : def;
}
inline bool lenient_bool(const toml::value& t, const std::string& key, bool def = false) {
    return has(t, key) && t.at(key).is_boolean() ? t.at(key).as_boolean() : def;
}

// The array of tables under `key` (empty when absent); a value that is not an array, or an
// element that is not a table, is the library's error.
const toml::array& tables(const toml::value& root, const std::string& key);

// The first key (in byte order, so the answer does not depend on hashing) of a table that is
// not among `allowed`; empty when every key is allowed.
inline std::string first_unknown_key(const toml::value& t, std::initializer_list<const char*> allowed) {
    std::string found;
    for (const auto& kv : t.as_table()) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || kv.first == a;
        if (!ok && (found.empty() || kv.first < found)) found = kv.first;
    }
    return found;
}

// A package-relative name as written in a manifest: backslashes count as separators too, so a
// name written with them cannot climb out of the package. Empty when the name is unsafe.
std::optional<std::string> package_relative(const std::string& name);

struct Read {
    const toml::value& root;
    ModPackage& package;
    bool feature_style = false;
    uint32_t format() const { return package.format_version; }
};

// The option-owning feature named by an entry: "legacy" in a legacy package.
std::string entry_feature(const Read& r, const toml::value& entry);
// The conditions of one entry, checked against the options of `feature`.
ModConditions read_conditions(const Read& r, const toml::value& entry, const std::string& feature,
                              const std::string& kind);

void read_features_and_options(Read& r);
void read_resources(Read& r);
void read_constraints_and_requirements(Read& r);
void read_patches(Read& r);
void read_overlays_plugins_derived(Read& r);
void apply_host_only_rule(Read& r);

}  // namespace CorvantixV4::manifest
