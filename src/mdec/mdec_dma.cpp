// The decoder is not built yet: its input swallows every word (nothing is decoded) and it never
// has output, so MDEC out jobs wait.
#include "mdec/mdec_dma.h"

extern "C" {
int mdec_dma_read_ready(void) { return 0; }
uint32_t mdec_dma_read_word(void) { return 0; }
int mdec_dma_write_ready(void) { return 1; }
void mdec_dma_write_word(uint32_t) {}
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) { return words ? count : 0; }
void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
}
