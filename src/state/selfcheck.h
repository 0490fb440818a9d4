/* The rollback self-check: a diagnostic harness armed by PSX_RB_SELFCHECK that snapshots the
 * machine, records a span of frames, re-simulates it several times from the snapshot and
 * compares the per-frame part digests. Main thread only. */
#ifndef CVX_STATE_SELFCHECK_H
#define CVX_STATE_SELFCHECK_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
int psx_selfcheck_enabled(void);
int psx_selfcheck_defer_present(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_replay_input(void);
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t kind);
int psx_selfcheck_mash_override(uint16_t* buttons);
void psx_selfcheck_finish_frame(int defer);
void psx_selfcheck_poll(CPUState* cpu, uint32_t pc);
void psx_selfcheck_flush_load(void);
/* 1 while the self-check waits for an interrupt check (a snapshot or a reload is due). */
int psx_selfcheck_wants_poll(void);

#ifdef __cplusplus
}
#endif

#endif
