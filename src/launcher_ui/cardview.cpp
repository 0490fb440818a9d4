#include "launcher_ui/cardview.h"
namespace cardview {
std::string utf8_bytes(const std::filesystem::path& path) { return path.string(); }
}
