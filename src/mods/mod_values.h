// Value rules of the mod package model: which texts an option accepts, whether an integer
// option's range fits a patch encoding, and the package version grammar and order. Pure
// functions: no state, no messages; callers choose their own message for a refusal.
#pragma once

#include <cstdint>
#include <string>

#include "mods/mod_package.h"

namespace CorvantixV4 {

struct SemverParts {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};

// Whole text is a signed 64-bit decimal that prints back identically (no "+", leading zeros,
// "-0", blanks).
bool parse_canonical_int64(const std::string& text, int64_t* out);
bool valid_option_value(const ModOption& option, const std::string& value);
bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend);
SemverParts parse_semver(const std::string& text);
// Negative, zero or positive as a orders before, with or after b.
int compare_semver(const std::string& a, const std::string& b);

// Byte width of an encoding (1, 2, 4, 8) and its largest value.
int mod_encoding_width(ModValueEncoding encoding);
uint64_t mod_encoding_max(ModValueEncoding encoding);

}  // namespace CorvantixV4
