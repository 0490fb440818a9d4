// No debug server runs in this build: there are no commands to serve, no client can pause
// the guest, and the event logs have no reader, so they record nothing.
#include "debug/debug_server.h"

extern "C" {

void debug_server_poll(void) {}
void debug_server_wait_if_paused(void) {}
void debug_server_log_restore_event(int, uint32_t, int) {}
void debug_server_log_thread_event(int, CPUState*, uint32_t, uint32_t, uint32_t) {}
int debug_server_get_host_pad(uint16_t*, uint8_t*, uint8_t*) { return 0; }

}  // extern "C"
