// The artwork folder of one game. The identifier comes from the disc check and names a folder
// under the root, so it is checked before any path is built from it: a dot at the start, a
// slash or any other byte outside the safe set could leave the root. Links are never followed
// and file sizes are read with lstat-like entry status before anything opens a file, so a huge
// or foreign file never reaches the texture loader.
#include "launcher/artwork_scan.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace launcher_artwork {
namespace {

constexpr std::uintmax_t kMaxBytes = 32u * 1024u * 1024u;

bool identifier_ok(std::string_view id) {
  if (id.empty() || id.size() > 64 || id.front() == '.') return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool image_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;  // ".png" alone has no extension
  const std::string ext = lower_ascii(name.substr(dot));
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

}  // namespace

int rank(const std::filesystem::path& file) {
  const std::string name = lower_ascii(file.filename().string());
  if (name.find("front") != std::string::npos) return 0;
  if (name.find("back") != std::string::npos) return 1;
  if (name.find("disc") != std::string::npos) return 2;
  return 3;
}

std::vector<std::filesystem::path> scan(const std::filesystem::path& root, std::string_view identifier) {
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  if (!identifier_ok(identifier)) return out;
  try {
    std::error_code ec;
    fs::path folder = fs::absolute(root / fs::path(std::string(identifier)), ec);
    if (ec) return {};
    folder = folder.lexically_normal();
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::directory_entry& entry = *it;
      std::error_code e2;
      const fs::file_status link_status = entry.symlink_status(e2);
      if (e2 || fs::is_symlink(link_status) || !fs::is_regular_file(link_status)) continue;
      const fs::path p = entry.path();
      if (!image_extension(p.filename().string())) continue;
      const std::uintmax_t size = fs::file_size(p, e2);
      if (e2 || size > kMaxBytes) continue;
      out.push_back(p);
    }
    // A listing that broke off (ec set above) keeps what it found so far.
    std::stable_sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
      const int ra = rank(a);
      const int rb = rank(b);
      if (ra != rb) return ra < rb;
      return a.string() < b.string();
    });
  } catch (...) {
    return {};
  }
  return out;
}

}  // namespace launcher_artwork
