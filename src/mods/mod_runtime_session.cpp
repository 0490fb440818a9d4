#include "mods/mod_runtime_session.h"

#include <cstdio>

namespace CorvantixV4 {

ModPackageManager& mod_runtime_manager() {
    static ModPackageManager manager;
    return manager;
}

bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string&, uint32_t,
                            const std::filesystem::path&, std::string* error) {
    ModPackageManager& m = mod_runtime_manager();
    m.set_root(mods_root);
    m.excluded_ids.clear();
    if (!m.scan(error) || !m.load_state(error)) return false;
    for (const std::string& w : m.scan_warnings) std::fprintf(stderr, "corvantix: mod manifest ignored: %s\n", w.c_str());
    return true;
}

bool mod_runtime_commit(const std::filesystem::path&, std::string* error, bool) {
    if (error) error->clear();
    return true;
}

}  // namespace CorvantixV4
