// The audit of native mod plugins against the manifests that declare them
// (`--audit-mod-plugins <manifest>...`). Mod packages and their manifests are not read by this
// build and no plugin registers itself, so the audit checks what exists: that every path given
// names a readable file, and that the program registers no plugin id a manifest would have to
// declare. It says so in its report.
#pragma once

#include <string>
#include <vector>

namespace CorvantixV4 {

struct ModPluginAudit {
    size_t manifests = 0;                  // manifest paths that could be read
    std::vector<std::string> declared;     // ids the manifests declare (none: manifests are not parsed)
    std::vector<std::string> errors;       // one line per manifest that could not be read
    std::vector<std::string> undeclared;   // registered ids no manifest declares
    std::string limitation;                // what this build's audit does not check
};

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& manifest_paths);
// The plugin ids registered in the program (none in this build).
std::vector<std::string> mod_registered_plugin_ids();

}  // namespace CorvantixV4
