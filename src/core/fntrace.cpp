// The marker alone; the dispatch trace that sets it at the game's entry comes with the
// dispatchers.
#include "core/fntrace.h"

extern "C" {
static int32_t s_game_started = 0;

int fntrace_is_game_started(void) { return s_game_started; }

int fntrace_restore_game_started(int started) {
    s_game_started = started != 0;
    return s_game_started;
}
}
