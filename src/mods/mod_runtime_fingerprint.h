// The committed mod plan's fingerprint text. The mod runtime is not built yet: no plan is ever
// committed, so the text is empty.
#pragma once

#include <string>

namespace CorvantixV4 {
std::string mod_runtime_fingerprint();
}
