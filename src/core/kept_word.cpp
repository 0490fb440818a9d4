/*
 * Halts with a message when a kept word and its flags disagree.
 */
#include "machine/kept_word.h"

#include <cstdio>

#include "machine/debug_hooks.h"

extern "C" void psx_kept_word_check(uint32_t word, uint32_t from_flags, const char* what,
                                    const char* (*name)(uint32_t bit)) {
    const uint32_t diff = word ^ from_flags;
    if (diff == 0) return;
    char msg[160];
    // The mask isolates the lowest differing bit: 0x0C names bit 0x04.
    std::snprintf(msg, sizeof msg, "%s%s", what, name(diff & (0u - diff)));
    std::fprintf(stderr, "corvantix: %s\n", msg);
    psx_fatal_halt(msg);
}
