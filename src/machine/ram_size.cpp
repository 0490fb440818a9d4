// Main RAM size: 2 MiB like the console, or 8 MiB when a mod asks for it. The request takes
// effect at the next memory_init, which fixes the mirror mask for the whole bus.
#include "machine/memory.h"

extern "C" {
static int32_t s_ram_8mb_requested = 0;

int psx_mod_set_main_ram_8mb(int flag) {
    s_ram_8mb_requested = flag != 0;
    return 1;
}

void psx_ram_reset_size_request(void) { s_ram_8mb_requested = 0; }

void psx_ram_apply_size_request(void) {
    g_psx_ram_size = s_ram_8mb_requested ? 0x800000u : 0x200000u;
    g_psx_ram_mask = g_psx_ram_size - 1;
}

uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
int psx_ram_8mb_active(void) { return g_psx_ram_size > 0x200000u; }
}
