/* The runtime callback table and the cache paths' architecture tag as the native BIOS modules'
 * loader asks them: each module gets the same table as a shard library. The overlay loader
 * defines them (overlay/overlay_callbacks.cpp), with the table's layout in
 * overlay/overlay_callbacks.h. */
#ifndef CVX_MACHINE_OVERLAY_CALLBACK_TABLE_H
#define CVX_MACHINE_OVERLAY_CALLBACK_TABLE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Fills and returns the table (writing the same values again is harmless). */
const void* overlay_loader_callbacks(void);
/* The architecture tag of cache paths: "linux-x64". */
const char* overlay_loader_arch_abi(void);

#ifdef __cplusplus
}
#endif

#endif
