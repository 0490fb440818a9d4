/* What the bus asks of overlay capture and loading: the data-shard recorder's switch and
 * notes, the flush callback run before stores, and the reactions to code writes.
 * Defined by the overlay loader (overlay/data_shards.cpp, overlay_dispatch.cpp,
 * overlay_hooks.cpp). */
#ifndef CVX_MACHINE_OVERLAY_HOOKS_H
#define CVX_MACHINE_OVERLAY_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while data-shard recording observes guest reads. */
extern int32_t g_ds_recording;
/* Installed by the overlay loader; the bus calls it before every store. */
extern void (*g_overlay_flush_pending_cycles)(void);

void ds_note_read(uint32_t addr, uint32_t width);
void ds_note_write(uint32_t addr, uint32_t width);
void ds_note_dma_write(void);
void overlay_loader_note_code_write(void);
void overlay_loader_active_write_check(uint32_t addr, uint32_t width);
/* After a RAM restore: re-validate every placed overlay. */
void overlay_loader_resync_validation_after_restore(void);

#ifdef __cplusplus
}
#endif

#endif
