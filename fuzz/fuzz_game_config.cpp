// game.toml is a file players and modders edit: loading any bytes must end in a record or an
// error message, never a crash.
#include <cstdint>
#include <exception>

#include "config/game_config.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_write_input(data, size, ".toml");
    if (path.empty()) return 0;
    try {
        (void)CorvantixV4::load_game_config(path);
    } catch (const std::exception&) {
    }
    return 0;
}
