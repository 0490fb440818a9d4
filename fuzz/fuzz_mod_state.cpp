// state.toml sits in the player's mods folder and can be edited or damaged by anyone: loading
// any bytes must end in selections or a message, never a crash or an exception.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "mods/mod_package_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    static const fs::path root = [] {
        const fs::path r = fs::temp_directory_path() / ("cvx_fuzz_state_" + std::to_string(getpid()));
        std::error_code ec;
        fs::create_directories(r, ec);
        return r;
    }();
    std::FILE* f = std::fopen((root / "state.toml").c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    CorvantixV4::ModPackageManager manager(root);
    std::string error;
    (void)manager.load_state(&error);
    return 0;
}
