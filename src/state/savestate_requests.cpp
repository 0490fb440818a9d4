#include "state/savestate_requests.h"

#include <cstdio>

extern "C" {

int savestate_request_load(int) { return 0; }
int savestate_request_save(int) { return 0; }
int savestate_status_json(char* out, unsigned long size) {
    return std::snprintf(out, size,
                         "\"generation\":0,\"pending\":0,\"last_ok\":0,\"last_op\":\"none\",\"last_slot\":-1,"
                         "\"polls\":0,\"wait\":0");
}
int psx_rewind_enabled(void) { return 0; }
int psx_rewind_is_open(void) { return 0; }
int psx_rewind_title_blocked(void) { return 0; }
unsigned psx_rewind_snap_count(void) { return 0; }
unsigned psx_rewind_hd_residency_bytes(void) { return 0; }
int savestate_request_load_file_quiet(const char*) { return 0; }

}  // extern "C"
