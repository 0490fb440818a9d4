#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/read_pace.h"
#include "state/savestate_menu.h"
#include "state/savestate_menu_internal.h"

namespace {
int s_open = 0;
int s_selected = 0;
char s_unavailable[96] = "";
int s_dirty = 1;
unsigned s_slots_generation = 0;
char s_message[256] = "";  // wrapped onto the panel's two message lines
int64_t s_message_set_ms = 0;
int64_t s_message_shown_ms = 0;  // when the panel first drew it; 0 while it has not
int64_t s_message_lasts_ms = 0;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

const char* savestate_menu_banner() { return s_unavailable; }
unsigned savestate_menu_slots_generation() { return s_slots_generation; }

const char* savestate_menu_message(bool drawing) {
    if (!s_message[0]) return s_message;
    const int64_t now = now_ms();
    // The reading time runs from when the player can first see the message: on a slow machine
    // the frame that shows it may come well after the key that set it.
    const int64_t from = s_message_shown_ms ? s_message_shown_ms : s_message_set_ms;
    if (now >= from + s_message_lasts_ms) {
        s_message[0] = '\0';
        s_dirty = 1;
    }
    else if (drawing && !s_message_shown_ms)
        s_message_shown_ms = now;
    return s_message;
}
void savestate_menu_clear_dirty() { s_dirty = 0; }

extern "C" {

int psx_savestate_menu_set_state(int open, int selected) {
    open = open ? 1 : 0;
    if (open && !s_open) ++s_slots_generation;  // files may have changed while it was closed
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

void psx_savestate_menu_note_slots_changed(void) {
    s_dirty = 1;
    ++s_slots_generation;
}

void psx_savestate_menu_set_message(const char* text, int ms) {
    std::snprintf(s_message, sizeof s_message, "%s", text ? text : "");
    // A longer message stays as long as it takes to read, whatever time the caller gave it.
    const int64_t reading = s_message[0] ? static_cast<int64_t>(read_pace_ms(s_message)) : 0;
    s_message_set_ms = now_ms();
    s_message_shown_ms = 0;
    s_message_lasts_ms = std::max<int64_t>(ms > 0 ? ms : 0, reading);
    s_dirty = 1;
}
int psx_savestate_menu_needs_present(void) { return s_open; }
int psx_savestate_menu_dirty(void) {
    savestate_menu_message(false);  // an expired message asks for a redraw without it
    return s_dirty;
}

}  // extern "C"
