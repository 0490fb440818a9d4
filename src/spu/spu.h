/* The SPU: its registers as the bus reaches them, sound RAM, the lazy sample loop and the
 * output ring the host's audio pump drains. Everything runs on the emulation thread. */
#ifndef CVX_SPU_SPU_H
#define CVX_SPU_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Full reset; the output-drop count, PCM overlay and output gate survive it. */
void spu_init(void);

/* 0x1F801C00..0x1F801FFF; anything else reads 0. Catches up first. */
uint16_t spu_read(uint32_t addr);
/* Only the low 16 bits are stored; writes outside 0x1F801C00..0x1F801DFF are ignored. */
void spu_write(uint32_t addr, uint32_t value);

int spu_dma_ready(void);
/* 1 when control bits 15 and 6 are set and no sound-RAM interrupt is latched. */
int spu_irq_can_raise(void);

uint8_t* spu_get_ram(void);
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
/* Copies min(length, 0x80000 - addr) bytes; 0 for a null destination or an address past RAM. */
uint32_t spu_ram_peek(uint32_t addr, void* dst, uint32_t length);

/* Renders every output frame due up to the current guest cycle. */
void spu_catch_up(void);

/* The output ring (16,384 frames of interleaved 16-bit left, right). None of these catch up. */
uint32_t spu_output_available(void);
uint32_t spu_output_pop(int16_t* dst, uint32_t max_frames);
void spu_output_drop(uint32_t frames);
void spu_output_flush(void);
uint64_t spu_output_overflow_drops(void);

/* Chunks rendered since start (debug server status). */
extern uint64_t g_spu_render_blocks;

#ifdef __cplusplus
}
#endif

#endif
