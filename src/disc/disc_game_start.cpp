#include "disc/disc_game_start.h"

#include "disc/cdrom.h"

// Replaces the divisor in use with the one kept for the game.
extern "C" void cdrom_notify_game_started(void) { g_disc_speed_divisor = g_game_divisor; }
