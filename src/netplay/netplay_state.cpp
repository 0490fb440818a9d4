#include "netplay/netplay_state.h"

extern "C" {
int netplay_active(void) { return 0; }
int netplay_vsync_forced_off(void) { return 0; }
void netplay_note_present(void) {}
int psx_netplay_local_port(void) { return 0; }
int psx_netplay_input_player(void) { return 0; }
}
