// The MDEC is not built yet: data reads 0, the status reads "output FIFO empty" and written
// words are dropped.
#include "mdec/mdec.h"

extern "C" {
uint32_t mdec_read(uint32_t addr) { return addr == 0x1F801824u ? 0x80040000u : 0; }
void mdec_write(uint32_t, uint32_t) {}
}
