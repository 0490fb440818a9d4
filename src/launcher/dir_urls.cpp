// Folder addresses for the desktop's URL opener. Drive and network-share texts (as the launcher
// receives them from Windows-made settings files) keep the Windows lexical rules on every
// platform, so one text always gives one address; everything else is a POSIX path.
#include "launcher/dir_urls.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include "launcher/launcher_model_internal.h"

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A letter and a colon are enough, so "C:" and "C:name" count as drive texts on POSIX too.
bool is_drive_text(const std::string& t) { return t.size() >= 2 && is_alpha(t[0]) && t[1] == ':'; }
bool is_network_text(const std::string& t) { return t.size() >= 2 && is_sep(t[0]) && is_sep(t[1]); }

// The lexically normal form of a drive or network text by the Windows path grammar, with "\"
// as the separator: root name ("C:" or "\\host"), root directory, then the names with "." and
// "name\.." removed, ".." directly under the root dropped, a trailing separator kept.
std::string windows_normal(const std::string& t) {
  // Works on the text alone and never asks the disk. For example, "C:/Games/./Disc/../" becomes
  // "C:\Games\".
  if (t.empty()) return t;
  std::size_t i = 0;
  std::string root_name;
  if (is_drive_text(t)) {
    root_name = t.substr(0, 2);
    i = 2;
  } else if (t.size() > 2 && is_sep(t[0]) && is_sep(t[1]) && !is_sep(t[2])) {
    // The host name belongs to the root, so a later ".." cannot remove it. With a third separator
    // there is no host, and the run is taken as a plain root directory.
    i = 2;
    while (i < t.size() && !is_sep(t[i])) ++i;
    root_name = "\\\\" + t.substr(2, i - 2);
  }
  bool root_dir = false;
  while (i < t.size() && is_sep(t[i])) {
    root_dir = true;
    ++i;
  }
  std::vector<std::string> names;
  bool trailing = false;
  while (i < t.size()) {
    std::size_t j = i;
    while (j < t.size() && !is_sep(t[j])) ++j;
    const std::string name = t.substr(i, j - i);
    while (j < t.size() && is_sep(t[j])) ++j;
    const bool last = j >= t.size();
    // Separators after a name were skipped already, so the last character tells whether the text
    // ended in one.
    trailing = last && is_sep(t.back());
    if (name == ".") {
      // A final "." names the folder itself and leaves a trailing separator: "C:\a\." becomes
      // "C:\a\".
      if (last) trailing = !names.empty();
    } else if (name == "..") {
      // A ".." cancels the name before it, but not another "..", which is kept when there is no
      // root directory: "C:..\..\a" stays as it is.
      if (!names.empty() && names.back() != "..") {
        names.pop_back();
        if (last) trailing = !names.empty();
      } else if (!root_dir) {
        names.push_back(name);
      } else if (last) {
        trailing = false;
      }
    } else {
      names.push_back(name);
    }
    i = j;
  }
  if (!names.empty() && names.back() == "..") trailing = false;
  std::string out = root_name;
  if (root_dir) out += '\\';
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k) out += '\\';
    out += names[k];
  }
  // With no names left, the root has already written its separator, so "C:\" does not gain a
  // second one.
  if (trailing && !names.empty()) out += '\\';
  if (out.empty()) out = ".";
  return out;
}

bool unreserved(unsigned char c) {
  // The slash passes because it separates the folders in the finished path.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string launcher_directory_path_url(const std::filesystem::path& path) {
  const std::string raw = path.native();
  const bool windows = is_drive_text(raw) || is_network_text(raw);
  const bool network = is_network_text(raw);
  std::string work = windows ? windows_normal(raw) : path.lexically_normal().native();
  if (work.empty()) return network ? "file://" : "file:///";
  if (windows) {
    for (char& c : work) {
      if (c == '\\') c = '/';
    }
  }
  // Normalising a text such as "///x" leaves one leading slash; the second is put back so that it
  // still takes the network form.
  if (network && work.rfind("//", 0) != 0) work.insert(0, work[0] == '/' ? "/" : "//");
  std::string out;
  if (work.rfind("//", 0) == 0) out = "file:";
  else if (work[0] == '/') out = "file://";
  else out = "file:///";
  static const char* const kHex = "0123456789ABCDEF";
  for (std::size_t i = 0; i < work.size(); ++i) {
    const auto c = static_cast<unsigned char>(work[i]);
    // A colon stays plain just as the drive colon before a slash; elsewhere it becomes "%3A".
    // Encoding goes byte by byte, so a space gives "%20" and a UTF-8 letter gives one escape per
    // byte.
    if (unreserved(c) || (c == ':' && i == 1 && work.size() > 2 && work[2] == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool launcher_directory_url(const char* folder, std::string* url, std::string* error) {
  namespace fs = std::filesystem;
  std::string dummy_url, dummy_error;
  // Callers may pass null for either result; the local strings then take the writes. Both are
  // cleared first, so no text from an earlier call survives.
  if (!url) url = &dummy_url;
  if (!error) error = &dummy_error;
  url->clear();
  error->clear();
  if (!folder || !*folder) {
    *error = "No folder selected.";
    return false;
  }
  try {
    std::error_code ec;
    const fs::path abs = fs::absolute(fs::path(folder), ec);
    if (ec) {
      *error = ec.message();
      return false;
    }
    // status follows symbolic links, so a link to a folder is accepted.
    const fs::file_status st = fs::status(abs, ec);
    if (fs::is_directory(st)) {
      *url = launcher_directory_path_url(abs);
      return true;
    }
    // Fills in ec when the missing folder was reported through the file type alone, so that the
    // message comes from the system.
    if (!ec && st.type() == fs::file_type::not_found) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    *error = ec ? ec.message() : std::string("The selected folder does not exist.");
  } catch (const std::exception& e) {
    *error = e.what();
  }
  return false;
}
