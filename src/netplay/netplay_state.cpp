/*
 * Answers two session queries with a constant 0, keeping no state.
 */
#include "netplay/netplay_state.h"

extern "C" {
int netplay_active(void) { return 0; }
int netplay_vsync_forced_off(void) { return 0; }
}
