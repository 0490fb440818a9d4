// Mod package archives come from anyone: installing any bytes must end in an installed package
// or a message, never a crash, a write outside the mods root or an unbounded allocation. The
// same bytes also go straight into the DEFLATE decoder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz_input_file.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_zip_inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    const std::string path = fuzz_write_input(data, size, ".zip");
    if (path.empty()) return 0;
    static const fs::path root = fs::temp_directory_path() / ("cvx_fuzz_mods_" + std::to_string(getpid()));
    CorvantixV4::ModPackageManager manager(root);
    std::string error;
    (void)manager.install_archive(path, nullptr, nullptr, &error);
    std::error_code ec;
    fs::remove_all(root, ec);

    std::vector<uint8_t> out;
    const size_t expected = size < 4 ? 0 : (data[0] | data[1] << 8 | (data[2] & 0x0F) << 16);
    if (size >= 4) (void)CorvantixV4::inflate_deflate(data + 3, size - 3, expected, out);
    return 0;
}
