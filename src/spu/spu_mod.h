/* What the SPU offers mods beyond the console: sample banks outside sound RAM, binding a
 * hardware voice's next key on to a bank, 24 private voices that no guest register reaches, a
 * PCM overlay on every rendered chunk and an output gate. Every refusal answers 0. */
#ifndef CVX_SPU_SPU_MOD_H
#define CVX_SPU_SPU_MOD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Banks 1..31; length 1..0x80000 and a multiple of 16. The SPU keeps its own copy. */
int spu_register_sample_bank(uint32_t bank, const void* data, uint32_t length);
uint32_t spu_sample_bank_epoch(void);
int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank);

int spu_private_voice_claim(uint64_t owner, uint32_t mask);
int spu_private_voice_release(uint64_t owner, uint32_t mask);
uint64_t spu_private_voice_owner(uint32_t voice);
/* regs: eight words laid out like a hardware voice's registers; mode bit 0 noise, bit 1 reverb. */
int spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* regs, uint32_t mode);
int spu_private_voice_play_owned(uint64_t owner, uint32_t voice, uint32_t bank, const uint16_t* regs, uint32_t mode);
void spu_private_voice_stop(uint32_t mask);
int spu_private_voice_stop_owned(uint64_t owner, uint32_t mask);
int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right);
int spu_private_voice_volume_owned(uint64_t owner, uint32_t voice, uint16_t left, uint16_t right);
uint32_t spu_private_voice_active(void);

/* Called with every rendered chunk (interleaved 16-bit frames, 1..2,048) before it is traced
 * and queued; whatever it leaves is heard. Null removes it. Survives spu_init. */
void spu_set_pcm_overlay(void (*overlay)(int16_t* frames, int32_t count));
/* Asked once per catch-up; nonzero withholds that catch-up's frames from the output ring. */
void spu_set_output_gate(int (*gate)(void));

#ifdef __cplusplus
}
#endif

#endif
