#ifndef CORVANTIX_CONFIG_GAME_OPTIONS_H
#define CORVANTIX_CONFIG_GAME_OPTIONS_H
/* Game options that a game keeps only in guest RAM, persisted across runs: game_options.toml
 * names each option by guest address and width; at exit the current values are written to the
 * game's ".options" file; at the next start they are read back, range-checked and offered to
 * translated code through psx_game_option_store. Main thread only. */

#include <stdint.h>

#include "core/cpu_state.h"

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
// names nothing. Throws std::runtime_error (or the TOML library's errors) for a bad file.
std::vector<GameOption> load_game_options(const std::filesystem::path& path);

// "<folder>/<id>.options" ("game" when the id is empty). An id holding a path separator, a
// drive colon, a NUL or ".." would name a file outside the folder: false with a message.
bool game_options_file_path(const std::filesystem::path& folder, const std::string& id,
                            std::filesystem::path* out, std::string* error);

}  // namespace CorvantixV4

extern "C" {
#endif

/* Arms up to 32 options and loads their saved values from `path`. mins/maxs may be null (no
 * range). A path longer than 1023 bytes leaves the table disarmed. Returns the armed count. */
int game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes,
                           const char* const* names, const int32_t* mins, const int32_t* maxs,
                           int count);

/* The value a guest store of `value` to `address` should write: the saved value of an option
 * at that physical address when one was loaded, else `value`. */
uint32_t psx_game_option_store(uint32_t address, uint32_t value);

/* Nonzero while a saved value waits for its option's initialising store: the interpreter's plain
 * step then asks psx_game_option_interp_step before each instruction, and its pre-decoded runs
 * leave the waiting stores to that step (psx_game_option_store_watched). Cleared once every
 * waiting option's store has run. */
extern int32_t g_psx_game_option_watch;
/* Whether the instruction at `pc` is the initialising store of an option still waiting. */
int psx_game_option_store_watched(uint32_t pc);

/* Arms the initialising stores after game_options_configure: pcs[i] is option i's guest store
 * address (0 = none). Only options whose saved value was accepted wait. Returns how many wait. */
int game_options_watch_init_stores(const uint32_t* pcs, int count);

/* Before the instruction `word` at `pc` runs while the watch is armed: at a waiting option's
 * initialising store (sb, sh or sw) to the option's address, the store is made here with
 * psx_game_option_store's answer, registers untouched, and a no-op is returned in its place;
 * anything else returns `word` unchanged. */
uint32_t psx_game_option_interp_step(CPUState* cpu, uint32_t pc, uint32_t word);

/* Writes the ".options" file from guest memory (replaced whole, never truncated in place). */
void game_options_save_now(void);

/* The table as JSON (texts escaped); returns the full length, cutting the text to fit `buf`. */
int game_options_debug_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
