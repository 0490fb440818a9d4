#include "mods/mod_runtime_session.h"

namespace CorvantixV4 {

bool mod_runtime_initialize(const std::filesystem::path&, const std::string&, uint32_t, const std::filesystem::path&,
                            std::string* error) {
    if (error) error->clear();
    return true;
}

bool mod_runtime_commit(const std::filesystem::path&, std::string* error, bool) {
    if (error) error->clear();
    return true;
}

}  // namespace CorvantixV4
