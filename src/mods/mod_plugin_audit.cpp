/*
 * Opens each manifest path only to prove it readable, counting those that open and adding an error
 * line for each that does not; every registered id is then reported as undeclared, and that list
 * is empty here.
 */
#include "mods/mod_plugin_audit.h"

#include <fstream>

namespace CorvantixV4 {

std::vector<std::string> mod_registered_plugin_ids() { return {}; }

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& manifest_paths) {
    ModPluginAudit a;
    for (const std::string& p : manifest_paths) {
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            a.errors.push_back(p + ": cannot be read");
            continue;
        }
        ++a.manifests;
    }
    for (const std::string& id : mod_registered_plugin_ids()) a.undeclared.push_back(id);
    a.limitation =
        "manifests are not parsed by this build (mod packages are not built yet): only their presence and the "
        "program's registered plugin ids are checked";
    return a;
}

}  // namespace CorvantixV4
