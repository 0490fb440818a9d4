#include <cstdio>
#include <cstring>

#include "state/savestate_menu.h"
#include "state/savestate_menu_internal.h"

namespace {
int s_open = 0;
int s_selected = 0;
char s_unavailable[96] = "";
int s_dirty = 1;
}  // namespace

const char* savestate_menu_banner() { return s_unavailable; }
void savestate_menu_clear_dirty() { s_dirty = 0; }

extern "C" {

int psx_savestate_menu_set_state(int open, int selected) {
    open = open ? 1 : 0;
    selected = selected < 0 ? 0 : (selected > 11 ? 11 : selected);
    if (open != s_open || selected != s_selected) s_dirty = 1;
    s_open = open;
    s_selected = selected;
    return open;
}

size_t psx_savestate_menu_set_unavailable(const char* text) {
    if (!text) text = "";
    if (std::strncmp(text, s_unavailable, sizeof s_unavailable) == 0 && std::strlen(text) < sizeof s_unavailable)
        return 0;
    std::snprintf(s_unavailable, sizeof s_unavailable, "%s", text);
    s_dirty = 1;
    return std::strlen(text);
}

void psx_savestate_menu_get_state(int* open, int* selected, int* unavailable) {
    if (open) *open = s_open;
    if (selected) *selected = s_selected;
    if (unavailable) *unavailable = s_unavailable[0] != '\0';
}

void psx_savestate_menu_note_slots_changed(void) { s_dirty = 1; }
int psx_savestate_menu_needs_present(void) { return s_open; }
int psx_savestate_menu_dirty(void) { return s_dirty; }

}  // extern "C"
