/* The MDEC's DMA word feeds (channel 0 in, channel 1 out) and their diagnostics notes. */
#ifndef CVX_MDEC_MDEC_DMA_H
#define CVX_MDEC_MDEC_DMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while decoded output is waiting. */
int mdec_dma_read_ready(void);
/* The next output word (0, counted as an underflow, when none is waiting). */
uint32_t mdec_dma_read_word(void);
/* Up to count output words; stops when the output runs dry. Returns the words delivered. */
uint32_t mdec_dma_read_words(uint32_t* dst, uint32_t count);
/* Non-zero when no output is waiting and the input can take a word. */
int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
/* Feeds a block of words; stops early once a decode leaves output waiting. Returns the words
 * consumed. */
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
void mdec_debug_dma_in_start(uint32_t addr);
void mdec_debug_dma_in_end(uint32_t addr, uint32_t total_words);
void mdec_debug_dma_out_start(uint32_t addr);
void mdec_debug_dma_out_end(uint32_t addr, uint32_t total_words);

#ifdef __cplusplus
}
#endif

#endif
