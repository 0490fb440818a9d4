// The bitmaps exist for the bus to clear; the interpreter that fills them, its load-delay
// slot and its interrupt view come with the interpreter, so the resets have nothing to do yet.
#include "core/interp_evidence.h"

extern "C" {
uint32_t g_dirty_ram_exec_page_bitmap[64];
uint32_t g_dirty_ram_exec_pc_bitmap[2048 * 32];

void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}
}
