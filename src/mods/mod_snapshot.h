/* What machine-state blobs ask of the mod runtime: its snapshot sections, their layout cookie,
 * and whether the current mode allows save states.
 *
 * Least version until the mod runtime's plugins exist: no package registers a snapshot
 * callback, so the runtime is always ready, has no sections (layout cookie 0), accepts only
 * the empty section, and allows save states. */
#ifndef CVX_MODS_MOD_SNAPSHOT_H
#define CVX_MODS_MOD_SNAPSHOT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 unless an active package says its state cannot be snapshotted now. */
int psx_mod_snapshot_ready(void);
/* 1 with an owned buffer of snapshot records (or none and size 0); 0 when not ready. */
int psx_mod_snapshot_capture(uint8_t** buffer, size_t* size);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
int psx_mod_snapshot_validate(const uint8_t* payload, size_t length);
void psx_mod_snapshot_read(const uint8_t* payload, size_t length);
void psx_mod_snapshot_notify_loaded(const uint8_t* blob, size_t length);
/* 0 when the active title profile forbids save states. */
int psx_mod_netplay_savestates_supported(void);
/* The mod runtime's netplay state digest, when a mod provides one. */
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);

#ifdef __cplusplus
}
#endif

#endif
