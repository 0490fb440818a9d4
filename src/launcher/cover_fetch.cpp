#include "launcher/cover_fetch.h"
extern "C" {
int launcher_cover_serial(const char*, char* out) { if (out) out[0] = '\0'; return 0; }
int launcher_cover_template_ok(const char*) { return 0; }
int launcher_cover_url(const char*, const char*, char* buf, size_t len) { if (buf && len) buf[0] = '\0'; return 0; }
int launcher_cover_fetch_offered(const char*, int) { return 0; }
int launcher_cover_check_file(const char*, unsigned*, unsigned*) { return 0; }
int launcher_cover_tool_available(void) { return 0; }
int launcher_cover_fetch_curl(void*, const char*, const char*) { return LAUNCHER_COVER_FETCH_NO_CURL; }
int launcher_cover_fetch_sync(const char*, const char* const*, int, const char*, LauncherCoverFetchFn, void*, char*) { return LAUNCHER_COVER_NO_TEMPLATE; }
int launcher_cover_job_start(const char*, const char* const*, int, const char*, LauncherCoverFetchFn, void*) { return 0; }
int launcher_cover_job_poll(char*) { return 0; }
int launcher_cover_job_take_finished(void) { return 0; }
const char* launcher_cover_state_text(int) { return ""; }
}
