#include "launcher/artwork_scan.h"
namespace launcher_artwork {
std::vector<std::filesystem::path> scan(const std::filesystem::path&, std::string_view) { return {}; }
int rank(const std::filesystem::path&) { return 3; }
}
