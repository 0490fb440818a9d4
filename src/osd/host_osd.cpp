#include "osd/host_osd.h"

#include <cstdio>

#include "present/frontend_hooks.h"

extern "C" {

void host_osd_push(const char* text, int ms) {
    if (!text) return;
    std::printf("corvantix: osd: %s\n", text);
    std::fflush(stdout);
    psx_frontend_note_osd(text, ms);
}

void host_osd_draw_sdl(void*, int, int) {}
int host_menu_open(void) { return 0; }
int host_osd_image(const uint32_t**, int*, int*) { return 0; }

}  // extern "C"
