/* Kernel bless: verdicts on whether the kernel code copied to low RAM still matches the ROM. */
#ifndef CVX_MACHINE_KERNEL_BLESS_H
#define CVX_MACHINE_KERNEL_BLESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* -1 not yet settled, 0 off, 1 on. */
extern int32_t kbless_enabled;

/* Forgets the verdicts of the kernel bodies containing the RAM address. */
void kbless_note_write(uint32_t ram_addr);
void psx_kernel_bless_reset_for_boot(void);

#ifdef __cplusplus
}
#endif

#endif
