#include "launcher/desktop_icons.h"
extern "C" {
int launcher_icon_from_memcard(const char*, const char* const*, int, uint8_t*, int*) { return 0; }
void launcher_icon_square(const uint8_t*, int, int, int, int, uint8_t*) {}
int launcher_icon_write_ico(const char*, const uint8_t*, int, int, int) { return 0; }
int launcher_icon_write_png(const char*, const uint8_t*, int, int, int, int) { return 0; }
int icon_save(const char*, const void*, size_t) { return 0; }
}
