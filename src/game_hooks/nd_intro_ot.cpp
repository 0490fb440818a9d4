/*
 * Remembers guest addresses of ordering tables for a later query. The two noting functions fill a
 * last-noted slot and one slot per tag, and the query picks among them; zero marks an empty slot.
 */
#include "game_hooks/nd_intro_ot.h"

namespace {

uint32_t s_wood_batch_ot = 0;
uint32_t s_wood_batch_ot_code = 0;
uint32_t s_wood_batch_ot_glow = 0;
uint32_t s_wood_batch_ot_box = 0;
uint32_t s_sibling_ot_hint = 0;

// With the alignment test the highest address taken is 0x800F7FFC; zero fails the range, so it
// stays free to mean unset.
bool accepted(uint32_t a) { return a >= 0x800F0000u && a <= 0x800F7FFFu && (a & 3u) == 0; }

}  // namespace

namespace cvx::game_hooks {
void nd_intro_ot_testing_reset() {
    s_wood_batch_ot = s_wood_batch_ot_code = s_wood_batch_ot_glow = s_wood_batch_ot_box = s_sibling_ot_hint = 0;
}
}  // namespace cvx::game_hooks

extern "C" {

void psx_nd_note_wood_batch_ot(uint32_t address) {
    if (accepted(address)) s_wood_batch_ot = address;
}

void psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
    if (!accepted(address)) return;
    // An unknown tag still updates the last-noted slot.
    s_wood_batch_ot = address;
    if (tag == PSX_ND_OT_TAG_CODE) s_wood_batch_ot_code = address;
    else if (tag == PSX_ND_OT_TAG_GLOW) s_wood_batch_ot_glow = address;
    else if (tag == PSX_ND_OT_TAG_BOX) s_wood_batch_ot_box = address;
}

uint32_t psx_nd_wood_batch_ot(void) {
    // A tagged slot outranks a newer untagged note until the reset clears it.
    if (s_wood_batch_ot_code) return s_wood_batch_ot_code;
    if (s_wood_batch_ot_glow) return s_wood_batch_ot_glow;
    if (s_wood_batch_ot_box) return s_wood_batch_ot_box;
    return s_wood_batch_ot;
}

void psx_nd_note_sibling_ot_hint(uint32_t address) {
    if (accepted(address)) s_sibling_ot_hint = address;
}

uint32_t psx_nd_sibling_ot_hint(void) { return s_sibling_ot_hint; }

}  // extern "C"
