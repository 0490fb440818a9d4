/* The interpreter's evidence of executed code per RAM page, which a store onto an executed word
 * of the page drops, and the interpreter state that a state restore resets. The bus and guest
 * time read and drop it; the interpreter defines it (core/interp_evidence.cpp). */
#ifndef CVX_MACHINE_INTERP_EVIDENCE_H
#define CVX_MACHINE_INTERP_EVIDENCE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One bit per 4 KiB page of the 8 MiB RAM space: the interpreter executed code there. */
extern uint32_t g_dirty_ram_exec_page_bitmap[64];
/* One bit per RAM word (1024 bits, 32 words, per page). */
extern uint32_t g_dirty_ram_exec_pc_bitmap[2048 * 32];

void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

#ifdef __cplusplus
}
#endif

#endif
