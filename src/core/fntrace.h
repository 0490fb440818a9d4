/* The game-started marker: set at the first dispatch of the game's entry and restored by save
 * states; many parts of the system use it to tell the BIOS boot from the running game. */
#ifndef CVX_CORE_FNTRACE_H
#define CVX_CORE_FNTRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int fntrace_is_game_started(void);
/* Sets the marker to (started != 0) and answers it. */
int fntrace_restore_game_started(int started);

#ifdef __cplusplus
}
#endif

#endif
