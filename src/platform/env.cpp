/*
 * Reads, writes and parses the process environment. env_get copies a value under the mutex that
 * env_set and env_unset also take, so the text stays valid after the lock is released. A numeric
 * setting goes from env_get through parse_whole_number, parse_i64 and parse_signed, where an empty
 * optional means refused; env_number turns that into the fallback and a line saying why. The flag
 * tests look at the first character alone and refuse nothing.
 */
#include "platform/env.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <limits>

#include <unistd.h>

#include "platform/printable_text.h"

extern char** environ;

namespace cvx::platform {

namespace {
// A function-local static is built at its first use, so even a static initializer in another
// source file finds the mutex ready.
std::mutex& env_write_lock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

// Reads through this helper copy the value under the writers' lock, so they are safe even
// against a write on another thread (a bare getenv pointer may dangle after setenv).
std::optional<std::string> env_get(const char* name) {
  if (name == nullptr) return std::nullopt;
  std::lock_guard<std::mutex> hold(env_write_lock());
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

namespace {
// The null test must come first, since the two after it read through the pointer.
bool env_name_ok(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strchr(name, '=') == nullptr;
}
}  // namespace

bool env_set(const char* name, const char* value) {
  if (!env_name_ok(name) || value == nullptr) return false;
  std::lock_guard<std::mutex> hold(env_write_lock());
  return ::setenv(name, value, 1) == 0;
}

bool env_unset(const char* name) {
  if (!env_name_ok(name)) return false;
  std::lock_guard<std::mutex> hold(env_write_lock());
  return ::unsetenv(name) == 0;
}

// "1", "10" and "1x" are on; "true" and "yes" are off.
bool flag_on_if_one_value(const char* value) { return value != nullptr && value[0] == '1'; }

// "0" and "01" are off, while "false" and "no" are on because neither begins with '0'.
bool flag_on_unless_zero_value(const char* value) { return value == nullptr || value[0] != '0'; }

bool flag_set_and_nonzero_value(const char* value) {
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}

bool env_flag_on_if_one(const char* name) { return flag_on_if_one_value(std::getenv(name)); }

bool env_flag_on_unless_zero(const char* name) {
  return flag_on_unless_zero_value(std::getenv(name));
}

bool env_flag_set_and_nonzero(const char* name) {
  return flag_set_and_nonzero_value(std::getenv(name));
}

namespace {

// Base 0 lets the prefix decide: "010" reads as 8 in c_notation but as 10 in decimal, and "0x10"
// reads as 16 only in c_notation.
int base_of(NumberNotation notation) { return notation == NumberNotation::decimal ? 10 : 0; }

// Common front check; strtoul/strtoll would skip white space and accept an empty text as 0.
bool plausible(std::string_view text) {
  // The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
  return !text.empty() && !std::isspace(static_cast<unsigned char>(text.front()));
}

std::optional<unsigned long long> parse_unsigned(std::string_view text, NumberNotation notation,
                                                 unsigned long long max) {
  if (!plausible(text)) return std::nullopt;
  // strtoull negates a leading '-' in unsigned arithmetic, turning "-1" into the maximum.
  if (text.front() == '-') return std::nullopt;
  const std::string copy(text);  // the view need not be NUL-terminated
  char* end = nullptr;
  // A successful strtoull leaves errno alone, so an ERANGE left by an earlier call would refuse a
  // good number.
  errno = 0;
  const unsigned long long value = std::strtoull(copy.c_str(), &end, base_of(notation));
  // The end pointer stays at the start when there are no digits ("+"), and stops at the 'x' of
  // "12x".
  if (errno == ERANGE || end == copy.c_str() || *end != '\0') return std::nullopt;
  if (value > max) return std::nullopt;
  return value;
}

std::optional<long long> parse_signed(std::string_view text, NumberNotation notation,
                                      long long min, long long max) {
  if (!plausible(text)) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(copy.c_str(), &end, base_of(notation));
  if (errno == ERANGE || end == copy.c_str() || *end != '\0') return std::nullopt;
  // With the 64-bit limits this test refuses nothing; overflow is then caught by ERANGE above.
  if (value < min || value > max) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text, NumberNotation notation) {
  const auto v = parse_unsigned(text, notation, std::numeric_limits<std::uint32_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint64_t> parse_u64(std::string_view text, NumberNotation notation) {
  const auto v = parse_unsigned(text, notation, std::numeric_limits<std::uint64_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

std::optional<std::int32_t> parse_i32(std::string_view text, NumberNotation notation) {
  const auto v = parse_signed(text, notation, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<std::int64_t> parse_i64(std::string_view text, NumberNotation notation) {
  const auto v = parse_signed(text, notation, std::numeric_limits<std::int64_t>::min(),
                              std::numeric_limits<std::int64_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}

// Both bounds are inclusive. The text is parsed at 64 bits first, so 99999999999 parses and is
// then refused by a 32-bit `hi`.
std::optional<std::int64_t> parse_whole_number(std::string_view text, std::int64_t lo, std::int64_t hi) {
  const auto v = parse_i64(text, NumberNotation::decimal);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

std::string env_number_refusal(const char* name, std::string_view value, std::int64_t lo, std::int64_t hi,
                               std::int64_t fallback) {
  // The value is outside input: shown cut and with control characters made visible.
  constexpr size_t kShown = 64;
  // The cut counts raw bytes, before printable_text can change the length: a value of 64 bytes
  // gets no dots, one of 65 does.
  std::string shown = printable_text(value.substr(0, kShown));
  if (value.size() > kShown) shown += "...";
  return std::string("corvantix: ") + name + "=\"" + shown + "\" ignored: not a whole number from " +
         std::to_string(lo) + " to " + std::to_string(hi) + "; using " + std::to_string(fallback) + "\n";
}

std::int64_t env_number(const char* name, std::int64_t lo, std::int64_t hi, std::int64_t fallback,
                        std::string* refusals) {
  const auto text = env_get(name);
  // Unset falls back silently; a variable set to empty text goes on to the parser and is reported
  // as refused.
  if (!text) return fallback;
  if (const auto v = parse_whole_number(*text, lo, hi)) return *v;
  const std::string line = env_number_refusal(name, *text, lo, hi, fallback);
  // Each line ends in a newline, so refusals of several variables can gather in one string.
  if (refusals) *refusals += line;
  else std::fputs(line.c_str(), stderr);
  return fallback;
}

std::vector<std::string> environment_snapshot() {
  std::vector<std::string> entries;
  // environ can be null, as after clearenv; the loop below would dereference it.
  if (environ == nullptr) return entries;
  for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

}  // namespace cvx::platform
