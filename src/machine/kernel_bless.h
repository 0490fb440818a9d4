/* Kernel bless: verdicts on whether the kernel code copied to low RAM still matches the ROM. */
#ifndef CVX_MACHINE_KERNEL_BLESS_H
#define CVX_MACHINE_KERNEL_BLESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_KBLESS_MAX_ROWS 4096u

/* -1 not yet settled, 0 off, 1 on. */
extern int32_t kbless_enabled;
/* Per body-table row: 0 not yet compared, 1 clean, 2 mismatch. */
extern uint8_t kbless_state[PSX_KBLESS_MAX_ROWS];
extern int32_t kbless_paranoid;
extern uint64_t kbless_native_hits;
extern uint64_t kbless_verifies;
extern uint64_t kbless_mismatches;
extern uint64_t kbless_invalidations;
extern uint64_t kbless_patch_skips;
extern uint64_t kbless_paranoid_checks;
extern uint64_t kbless_paranoid_bytes;
extern uint64_t kbless_paranoid_stale_clean;
extern uint64_t kbless_paranoid_stale_mismatch;

/* Forgets the verdicts of the kernel bodies containing the RAM address. */
void kbless_note_write(uint32_t ram_addr);
/* Back to the unsettled state (window, patch ranges, paranoid flag and verdicts cleared;
 * counters kept); settled again at the next query. */
void psx_kernel_bless_reset_for_boot(void);
/* 1 when the native kernel function at the (physical) entry PC may run. */
int psx_kernel_bless_dispatchable(uint32_t entry_pc);
/* Forgets every verdict when [ram_addr, ram_addr + length) touches the kernel window. */
void psx_kernel_bless_note_range(uint32_t ram_addr, uint32_t length);
/* Forgets every verdict after a RAM restore (not counted as an invalidation). */
void psx_kernel_bless_resync_after_restore(void);
/* Stores the backend's row count and the maximum; 1 when the table fits. */
int psx_kernel_bless_table_fits(uint32_t* count, uint32_t* max);
int32_t psx_kernel_bless_state(void);
/* out[8]: body count, rows clean, rows mismatch, native hits, verifies, invalidations, patch
 * ranges in force, patch skips. */
void psx_kernel_bless_stats(uint64_t* out);
/* out[5]: paranoid flag, checks, bytes, stale clean, stale mismatch. */
void psx_kernel_bless_paranoid_stats(uint64_t* out);

#ifdef __cplusplus
}
#endif

#endif
