#include "osd/host_osd.h"

#include <cstdio>

extern "C" {

void host_osd_push(const char* text, int) {
    if (!text) return;
    std::printf("corvantix: osd: %s\n", text);
    std::fflush(stdout);
}

void host_osd_draw_sdl(void*, int, int) {}
int host_menu_open(void) { return 0; }

}  // extern "C"
