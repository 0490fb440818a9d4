// settings.toml is the player's own file (and a text editor's): any bytes must load as settings
// or as a file marked broken, and what loads must save and load again.
#include <cstdint>
#include <string>

#include "config/user_settings.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_write_input(data, size, ".toml");
    if (path.empty()) return 0;
    const CorvantixV4::UserSettings s = CorvantixV4::load_user_settings(path);
    if (!s.parse_failed && CorvantixV4::save_user_settings(path + ".saved", s)) {
        // What this program writes it must read back as valid.
        if (CorvantixV4::load_user_settings(path + ".saved").parse_failed) __builtin_trap();
    }
    return 0;
}
