/* The card trace: guest stores into the BIOS's memory-card work areas in RAM, kept in a ring of
 * 65536 entries for the "card_trace_dump" command. The store hook passes every store it sees. */
#ifndef CVX_DEBUG_CARD_TRACE_H
#define CVX_DEBUG_CARD_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the physical address lies in one of the watched work areas. */
int card_trace_watched(uint32_t phys);
void card_trace_record(uint32_t phys, uint32_t old_value, uint32_t new_value, int width);
uint64_t card_trace_total(void);
void card_trace_reset(void);
void handle_card_trace_dump(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
