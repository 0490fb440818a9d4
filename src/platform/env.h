#pragma once
// Environment access and the parsings the runtime's switches share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvx::platform {

// The variable's value, or nothing when it is unset (an empty value is a value). Copied under
// the same lock as the writes below.
std::optional<std::string> env_get(const char* name);

// Environment writes, serialised by one lock. glibc's setenv/unsetenv may reallocate environ
// under a concurrent getenv; every environment write of the launcher goes through these, and no
// other thread reads the environment while the launcher runs (the overlay worker reads its
// settings before the launcher opens). False when the name is empty or holds '='.
bool env_set(const char* name, const char* value);
bool env_unset(const char* name);

// The three switch forms. The `*_value` functions take the value text, null meaning unset, so
// they also serve values that come from other sources than the environment.
//
// On only when the first character is '1' (unset and empty are off).
bool flag_on_if_one_value(const char* value);
// On unless the first character is '0' (unset and empty are on).
bool flag_on_unless_zero_value(const char* value);
// On when set, non-empty and not beginning with '0'.
bool flag_set_and_nonzero_value(const char* value);

bool env_flag_on_if_one(const char* name);
bool env_flag_on_unless_zero(const char* name);
bool env_flag_set_and_nonzero(const char* name);

enum class NumberNotation {
  decimal,     // base 10
  c_notation,  // strtoul base 0: decimal, 0x hexadecimal, leading-0 octal
};

// Whole-text integer parsing. Refused (nothing returned): empty text, leading white space,
// trailing characters, no digits, a minus sign for the unsigned forms, and any value outside
// the target type's range. The range check is explicit because `long` is 64 bits wide here:
// strtoul would accept 4294967296 and a cast would silently turn it into 0.
// An optional '+' (and, for the signed forms, '-') is accepted as strtoul accepts it.
std::optional<std::uint32_t> parse_u32(std::string_view text, NumberNotation notation);
std::optional<std::uint64_t> parse_u64(std::string_view text, NumberNotation notation);
std::optional<std::int32_t> parse_i32(std::string_view text, NumberNotation notation);
std::optional<std::int64_t> parse_i64(std::string_view text, NumberNotation notation);

// A whole decimal number from `lo` to `hi` (the command line's and the documented numeric
// variables' one rule): "4370x", "abc", " 5", "99999999999" for a 32-bit value, and anything
// outside the range are refused.
std::optional<std::int64_t> parse_whole_number(std::string_view text, std::int64_t lo, std::int64_t hi);

// A documented numeric variable: its value when set to a whole number from `lo` to `hi`, else
// `fallback`. A set value that is refused is said in one line ("corvantix: NAME=... ignored: not a
// whole number from lo to hi; using fallback"), appended to `refusals` when given, else written to
// standard error.
std::int64_t env_number(const char* name, std::int64_t lo, std::int64_t hi, std::int64_t fallback,
                        std::string* refusals = nullptr);
// The line env_number says for a refused `value` of `name`.
std::string env_number_refusal(const char* name, std::string_view value, std::int64_t lo, std::int64_t hi,
                               std::int64_t fallback);

// A copy of the process environment block ("NAME=value" entries) in its own order. Not safe
// against another thread calling setenv/unsetenv at the same time, like every reader of environ.
std::vector<std::string> environment_snapshot();

}  // namespace cvx::platform
