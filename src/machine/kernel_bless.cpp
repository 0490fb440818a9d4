// The verdict table comes with the BIOS backends' kernel bodies; until a backend supplies
// them there are no verdicts to forget.
#include "machine/kernel_bless.h"

extern "C" {
int32_t kbless_enabled = -1;

void kbless_note_write(uint32_t) {}
void psx_kernel_bless_reset_for_boot(void) { kbless_enabled = -1; }
}
