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
    // One scratch mods root per process, removed again at exit.
    struct Scratch {
        fs::path root = fs::temp_directory_path() / ("cvx_fuzz_state_" + std::to_string(getpid()));
        Scratch() {
            std::error_code ec;
            fs::create_directories(root, ec);
        }
        ~Scratch() {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    };
    static const Scratch scratch;
    const fs::path& root = scratch.root;
    std::FILE* f = std::fopen((root / "state.toml").c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    CorvantixV4::ModPackageManager manager(root);
    std::string error;
    (void)manager.load_state(&error);
    return 0;
}
