// Least form of the host's hotkey bindings: none are loaded, so nothing matches.
#include "osd/host_keymap.h"

#include <cstdio>

namespace {
int (*s_matcher)(int, int32_t, int32_t, uint32_t) = nullptr;
}

extern "C" {

void host_keymap_load(const char*) {}

int host_keymap_match_event(int action, int32_t key, int32_t scancode, uint32_t mod) {
    return s_matcher ? s_matcher(action, key, scancode, mod) : 0;
}

int host_keymap_down(int, const uint8_t*, uint32_t) { return 0; }

void host_keymap_label(int, char* out, size_t size) {
    if (out && size) out[0] = '\0';
}

void host_keymap_test_matcher(int (*match)(int, int32_t, int32_t, uint32_t)) { s_matcher = match; }

}  // extern "C"
