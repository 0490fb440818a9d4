/* Mod texture banks: images of 16-bit PS1 pixels that a plugin defines in host memory and then
 * draws with through ordinary shaded textured triangle packets built in its own packet arenas.
 * The bank id sits in the colour words' unused top bytes (low byte in word 3, high byte in word 6);
 * an optional trailer after the packet ("1PTH" then three perspective values and six precise
 * positions as floats) carries sub-pixel geometry.
 *
 * The GPU asks for the bank of each such packet; the OpenGL renderer fetches the pixels. Without
 * the OpenGL renderer the software path skips a banked triangle (its pixels are not in VRAM).
 * Defined by the mod runtime (mods/mod_texture_banks.cpp). */
#ifndef CVX_GPU_MOD_TEXTURE_BANKS_H
#define CVX_GPU_MOD_TEXTURE_BANKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*psx_mod_texture_bank_resolver_fn)(uint32_t bank_id);

/* 1 defined (or defined already with identical pixels); 0 for id 0 (low 16 bits), null pixels,
 * a size outside 1..1024 x 1..512, a redefinition with other pixels or the 256 MiB budget. */
int psx_mod_define_texture_bank(uint32_t id, uint32_t width, uint32_t height, const uint16_t* pixels);
int psx_mod_forget_texture_bank_range(uint32_t first_id, uint32_t count);
void psx_mod_set_texture_bank_resolver(psx_mod_texture_bank_resolver_fn resolver);
void psx_mod_set_texture_bank_batching(int on);
/* Guest memory the GPU reaches by DMA, recorded as a packet arena (at most 16); 0 on refusal. */
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment);

/* Whether a primitive drawn with this bank selection may share a batch (0: it is drawn alone
 * when its blending needs per-mode passes). */
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi);
/* A bank's pixels for the renderer, asking the resolver for a missing bank: 1 with the pixels
 * and size; 0 (null, 0 x 0) when there is no such bank. */
int mod_texture_bank_pixels(int bank, const uint16_t** pixels, int* width, int* height);
/* For the GPU: the bank id of a 9-word shaded textured triangle read from `source`, or 0. */
int mod_texture_packet_bank(uint32_t source, const uint32_t* words, int count);
/* For the GPU: 1 with the packet's precision trailer (perspective in (0,1], positions in
 * [-2048, 2048]); 0 when it has none or a value is out of range. */
int mod_texture_packet_precision(uint32_t source, float perspective[3], float positions[6]);
/* clear 0: nothing; else as mod_texture_banks_reset_session. */
int mod_texture_banks_begin_session(int clear);
/* Forgets banks, arenas, the resolver and batching; 0 while a resolver or a render pass runs. */
int mod_texture_banks_reset_session(void);

#ifdef __cplusplus
}
#endif

#endif
