/* Intro ordering-table hints: guest code (or a hook) notes where in guest RAM it builds certain
 * GPU ordering tables of the intro scene, and a renderer-side consumer asks for them later. Only
 * guest addresses are kept; guest memory is never touched. Addresses outside
 * 0x800F0000..0x800F7FFF, or not word-aligned, are ignored. */
#ifndef CVX_GAME_HOOKS_ND_INTRO_OT_H
#define CVX_GAME_HOOKS_ND_INTRO_OT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Tags: the four bytes, little-endian, spell CODE, GLOW or BOX_. */
#define PSX_ND_OT_TAG_CODE 0x45444F43u
#define PSX_ND_OT_TAG_GLOW 0x574F4C47u
#define PSX_ND_OT_TAG_BOX 0x5F584F42u

void psx_nd_note_wood_batch_ot(uint32_t address);
void psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
/* The CODE slot, else GLOW, else BOX_, else the last noted table; 0 when none. */
uint32_t psx_nd_wood_batch_ot(void);
void psx_nd_note_sibling_ot_hint(uint32_t address);
uint32_t psx_nd_sibling_ot_hint(void);

#ifdef __cplusplus
}
namespace cvx::game_hooks {
void nd_intro_ot_testing_reset();
}
#endif

#endif
