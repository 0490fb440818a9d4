// No mod plan is committed in this build (the mod runtime is not built), so there is nothing
// to fingerprint.
#include "mods/mod_runtime_fingerprint.h"

namespace CorvantixV4 {
std::string mod_runtime_fingerprint() { return {}; }
}  // namespace CorvantixV4
