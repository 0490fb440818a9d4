/* Rewind: a bounded history of machine-state snapshots taken every few frames, each with a
 * 128x96 thumbnail, and the browser that picks one. Snapshots are taken and restored only at the
 * guest's interrupt check (psx_rewind_poll); the host frame only notes frames and drives the
 * browser. */
#ifndef CVX_STATE_REWIND_H
#define CVX_STATE_REWIND_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(unsigned count);
void psx_rewind_set_interval(unsigned frames);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
/* Memory one history entry takes (its raw blob and thumbnail), what a depth takes in all, and the
 * most rewind may take on this machine (a fixed share of its memory; 0 when unknown). A depth
 * past the budget is refused at configuration. */
uint64_t psx_rewind_entry_bytes(void);
uint64_t psx_rewind_depth_bytes(uint32_t depth);
uint64_t psx_rewind_memory_budget(void);
void psx_rewind_shutdown(void);
int psx_rewind_discard_history(void);
int psx_rewind_enabled(void);
void psx_rewind_note_frame(void);
void psx_rewind_poll(CPUState* cpu, uint32_t pc);
int psx_rewind_toggle(void);
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint64_t now_ms);
/* One key press taken from the event queue: counted once however short it was. The held state
 * polled after it (psx_rewind_nav_held) sees no new edge for it and only repeats. */
enum { PSX_REWIND_PRESS_LEFT = 1, PSX_REWIND_PRESS_RIGHT, PSX_REWIND_PRESS_ACCEPT, PSX_REWIND_PRESS_CANCEL };
void psx_rewind_nav_press(int action, uint64_t now_ms);
void psx_rewind_move(int delta);
void psx_rewind_accept(void);
int psx_rewind_cancel(void);
void psx_rewind_set_title_blocked(int blocked);
int psx_rewind_title_blocked(void);
int psx_rewind_is_open(void);
uint32_t psx_rewind_snap_count(void);
uint64_t psx_rewind_hd_residency_bytes(void);
/* 1 while a capture is due or a load is pending: the interrupt check must reach the poll. */
int psx_rewind_wants_poll(void);

/* Read-only views for the browser picture and tests. */
uint32_t psx_rewind_depth(void);
uint32_t psx_rewind_interval(void);
uint32_t psx_rewind_selected(void);
uint32_t psx_rewind_tick_at(uint32_t index);
const uint32_t* psx_rewind_thumb_at(uint32_t index);
uint32_t psx_rewind_frame_counter(void);
/* The blob of entry `index` in the ring (diagnostics and tests); null when absent. */
uint8_t* psx_rewind_blob_at(uint32_t index, size_t* size);
/* Forget the resolved settings and every preference (tests and session restarts). */
void psx_rewind_reset_settings(void);

#ifdef __cplusplus
}
#endif

#endif
