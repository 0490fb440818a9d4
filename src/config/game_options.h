#ifndef CORVANTIX_CONFIG_GAME_OPTIONS_H
#define CORVANTIX_CONFIG_GAME_OPTIONS_H
/* Game options that a game keeps only in guest RAM, persisted across runs: game_options.toml
 * names each option by guest address and width; at exit the current values are written to the
 * game's ".options" file; at the next start they are read back, range-checked and offered to
 * translated code through psx_game_option_store. This is the reading of game_options.toml; the
 * running machine's side is core/game_options_ram.h. Main thread only. */

#include <stdint.h>

#ifdef __cplusplus
#include <filesystem>
#include <string>
#include <vector>

namespace CorvantixV4 {

struct GameOption {
    std::string name;
    uint32_t addr = 0;
    uint32_t size = 1;           // 1 or 2
    uint32_t init_store_pc = 0;  // 0 = none
    bool has_range = false;
    int64_t min = 0;
    int64_t max = 0;
};

// The [[option]] entries of game_options.toml in file order; empty when the path is empty or
// names nothing. Read through the configuration door: TomlUntrusted (config/toml_read.h) with
// the reason when it refuses the file. Throws std::runtime_error (or the TOML library's errors)
// for a bad file.
std::vector<GameOption> load_game_options(const std::filesystem::path& path);

// "<folder>/<id>.options" ("game" when the id is empty). An id holding a path separator, a
// drive colon, a NUL or ".." would name a file outside the folder: false with a message.
bool game_options_file_path(const std::filesystem::path& folder, const std::string& id,
                            std::filesystem::path* out, std::string* error);

}  // namespace CorvantixV4

#endif

#endif
