// The verdict table comes with the BIOS backends' kernel bodies; until a backend supplies
// them there are no verdicts to forget, and no kernel body is known to match the ROM, so every
// kernel entry is refused (kernel code runs in the interpreter).
#include "machine/kernel_bless.h"

extern "C" {
int32_t kbless_enabled = -1;

void kbless_note_write(uint32_t) {}
void psx_kernel_bless_reset_for_boot(void) { kbless_enabled = -1; }
int psx_kernel_bless_dispatchable(uint32_t) { return 0; }
void psx_kernel_bless_note_range(uint32_t, uint32_t) {}
void psx_kernel_bless_resync_after_restore(void) {}
}
