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
/* 1 when the native kernel function at the (physical) entry PC may run. */
int psx_kernel_bless_dispatchable(uint32_t entry_pc);
/* Forgets every verdict when [ram_addr, ram_addr + length) touches the kernel window. */
void psx_kernel_bless_note_range(uint32_t ram_addr, uint32_t length);
/* Forgets every verdict after a RAM restore (not counted as an invalidation). */
void psx_kernel_bless_resync_after_restore(void);

#ifdef __cplusplus
}
#endif

#endif
