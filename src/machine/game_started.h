/* The game-started marker as the bus and the native kernel read it: set at the first dispatch of
 * the game's entry and restored by save states, it tells the BIOS boot from the running game.
 * Kept by the function-entry trace (core/fntrace.cpp). */
#ifndef CVX_MACHINE_GAME_STARTED_H
#define CVX_MACHINE_GAME_STARTED_H

#ifdef __cplusplus
extern "C" {
#endif

int fntrace_is_game_started(void);
/* 1 when a game entry PC is set (without one, no BIOS phase precedes the booted program). */
int fntrace_game_entry_known(void);

#ifdef __cplusplus
}
#endif

#endif
