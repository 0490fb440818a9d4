/* Start-button diagnostics: switches for chasing a Start press lost across a netplay start. They
 * work without a netplay library (mode is always "offline"), so an offline stream can be
 * recorded for comparison. Each switch is read once; only the exact value "1" turns it on. */
#ifndef CVX_NETPLAY_NETPLAY_START_DIAG_H
#define CVX_NETPLAY_NETPLAY_START_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
int psx_start_consumer_enabled(void);

void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim);
unsigned psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons_active_low);

#ifdef __cplusplus
}
#endif

#endif
