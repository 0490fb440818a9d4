#include "launcher/dir_urls.h"
bool launcher_directory_url(const char*, std::string* url, std::string* error) {
  if (url) url->clear();
  if (error) *error = "No folder selected.";
  return false;
}
std::string launcher_directory_path_url(const std::filesystem::path&) { return "file:///"; }
