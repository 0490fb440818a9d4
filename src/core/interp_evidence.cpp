// The executed-code bitmaps the interpreter fills and the bus clears. The load-delay slot and
// the interrupt resynchronisation live with the interpreter (core/interp/).
#include "machine/interp_evidence.h"

extern "C" {
uint32_t g_dirty_ram_exec_page_bitmap[64];
uint32_t g_dirty_ram_exec_pc_bitmap[2048 * 32];
}
