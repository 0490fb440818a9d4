/*
 * Answers three netplay queries with a constant 0, whatever the machine does.
 */
#include "state/disc_change_services.h"

extern "C" {
int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
}
