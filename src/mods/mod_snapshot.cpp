// No package can register snapshot callbacks yet: see mod_snapshot.h.
#include "mods/mod_snapshot.h"

extern "C" {

int psx_mod_snapshot_ready(void) { return 1; }

int psx_mod_snapshot_capture(uint8_t** buffer, size_t* size) {
    if (buffer) *buffer = nullptr;
    if (size) *size = 0;
    return 1;
}

uint32_t psx_mod_snapshot_layout_cookie(void) { return 0; }
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) { return cookie == 0 ? 1 : 0; }
// With no package to hand a record to, only an empty section is acceptable.
int psx_mod_snapshot_validate(const uint8_t*, size_t length) { return length == 0 ? 1 : 0; }
void psx_mod_snapshot_read(const uint8_t*, size_t) {}
void psx_mod_snapshot_notify_loaded(const uint8_t*, size_t) {}
int psx_mod_netplay_savestates_supported(void) { return 1; }
int psx_mod_netplay_has_state_digest(void) { return 0; }
uint32_t psx_mod_netplay_state_digest(void) { return 0; }

}  // extern "C"
