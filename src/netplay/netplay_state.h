/* Netplay. Not built yet: this is its least form; no session is ever active, so no
 * presentation lock or vsync override applies. */
#ifndef CVX_NETPLAY_NETPLAY_STATE_H
#define CVX_NETPLAY_NETPLAY_STATE_H

#ifdef __cplusplus
extern "C" {
#endif

int netplay_active(void);            /* 0 */
int netplay_vsync_forced_off(void);  /* 0 */
void netplay_note_present(void);     /* the present-gap record (host/netplay_session.cpp) */
/* The local player's console port (0-based, -1 = none) and the host player index that drives
 * the local input (0 without a session); defined with the rest of netplay_interface.h. */
int psx_netplay_local_port(void);
int psx_netplay_input_player(void);

#ifdef __cplusplus
}
#endif

#endif
