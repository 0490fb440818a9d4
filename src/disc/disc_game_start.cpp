#include "disc/disc_game_start.h"

extern "C" void cdrom_notify_game_started(void) {}
