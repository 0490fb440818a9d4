// Mod resolution: the rules that turn the player's selections into the mod plan. What exists so
// far is what the manifest reader needs of it: the ordered-integer constraint check and the
// fingerprint of a byte string.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mods/mod_package.h"

namespace CorvantixV4 {

// True when `constraint` is an ordered_integer constraint whose neighbouring option values (as
// `value_of` gives them) are canonical integers in its direction. On a failing pair `detail`
// receives "constraint references a non-integer value" or "<earlier label> must be less than or
// equal to <later label>" ("greater than" for nonincreasing). Any other kind: false, no detail.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string& option_id)>& value_of,
                          std::string* detail);

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string fingerprint_text(const std::vector<uint8_t>& bytes);
std::string fingerprint_text(const void* data, size_t size);

}  // namespace CorvantixV4
