/* Game options that a game keeps only in guest RAM, persisted across runs, as the running machine
 * keeps them: the saved values offered to translated code, the watch that lets the interpreter
 * make an option's initialising store with its saved value, and the save at exit. The options
 * themselves are read from game_options.toml by config/game_options.h. Main thread only. */
#ifndef CVX_CORE_GAME_OPTIONS_RAM_H
#define CVX_CORE_GAME_OPTIONS_RAM_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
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

/* The table as JSON (texts escaped); returns the full length. `buf` gets the whole text, or an
 * empty one when it does not fit (never a cut one). */
int game_options_debug_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
