// A mod package's manifest.toml comes from whoever made the package: reading any bytes must end
// in a package or a message, never a crash or an exception.
#include <cstdint>
#include <string>

#include "fuzz_input_file.h"
#include "mods/mod_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_write_input(data, size, ".manifest.toml");
    if (path.empty()) return 0;
    CorvantixV4::ModPackage package;
    std::string error;
    (void)CorvantixV4::ModPackageManager::read_manifest(path, package, &error);
    return 0;
}
