/* Mod texture banks as the renderer asks about them. No bank loader is built yet: no primitive
 * ever has a bank selected, so a bank never offers pixels and never batches. */
#ifndef CVX_MODS_MOD_TEXTURE_BANKS_H
#define CVX_MODS_MOD_TEXTURE_BANKS_H

#ifdef __cplusplus
extern "C" {
#endif

#include <stdint.h>

/* Whether a primitive drawn with this bank selection may share a batch (0: it is drawn alone
 * when its blending needs per-mode passes). */
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi);
/* A bank's pixels for the renderer: 0, no bank. */
int mod_texture_bank_pixels(int bank, const uint16_t** pixels, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif
