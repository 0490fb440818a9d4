#include "state/savestate_requests.h"

extern "C" {

int savestate_request_load(int) { return 0; }
int savestate_request_load_file_quiet(const char*) { return 0; }

}  // extern "C"
