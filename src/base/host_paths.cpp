/*
 * Judges a path by its first character alone, and both path builders apply that test before they
 * consult the current directory. The last function only reports, by throwing.
 */
#include "base/host_paths.h"

#include <stdexcept>
#include <string>

namespace CorvantixV4 {

bool host_path_is_absolute(const std::filesystem::path& p) {
  const std::string& s = p.native();
  return !s.empty() && s.front() == '/';
}

std::filesystem::path host_absolute(const std::filesystem::path& p, std::error_code& ec) {
  if (host_path_is_absolute(p)) {
    ec.clear();
    return p;
  }
  std::filesystem::path result = std::filesystem::absolute(p, ec);
  if (ec) return {};
  return result;
}

std::filesystem::path host_resolve(const std::filesystem::path& base,
                                   const std::filesystem::path& p) {
  if (host_path_is_absolute(p)) return p;
  std::filesystem::path joined = base / p;
  // An absolute `base` settles it here: "/a" with "b" gives "/a/b" without asking for the current
  // directory.
  if (host_path_is_absolute(joined)) return joined;
  return std::filesystem::absolute(joined);
}

void host_overlay_compiler_failure(const std::filesystem::path& p) {
  // u8string() yields char8_t, which std::string cannot take directly, hence the copy by
  // iterators.
  const std::u8string utf8 = p.u8string();
  throw std::runtime_error("shared overlay compiler unavailable or corrupt: " +
                           std::string(utf8.begin(), utf8.end()) +
                           "; repair or reinstall the shared compiler store, or rebuild as "
                           "portable");
}

}  // namespace CorvantixV4
