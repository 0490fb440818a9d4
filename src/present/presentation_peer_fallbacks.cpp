// The answer the presentation provider asks of the OpenXR front end, for a program linked
// without it: weak, so the front end's own definition takes its place when it is linked.
#include <cstdint>

extern "C" {

/* Without an OpenXR runtime no session ever runs. */
__attribute__((weak)) int psx_openxr_session_active(void) { return 0; }

}  // extern "C"
