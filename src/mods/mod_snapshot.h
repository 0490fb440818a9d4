/* Per-mod snapshot sections: plugins of active packages register providers whose records travel
 * inside machine-state blobs as one "MSNP" section, with a layout cookie that says whether a
 * stored section can be read by the current set of providers. Guards name records a section may
 * carry without anyone restoring them; observers hear about a restored boot state.
 *
 * Section (little-endian): "MSNP", version 1, record count 1..64, reserved 0, then records
 * {tag, name length 1..96, data length, name, data} in strictly ascending name order; the whole
 * section is 16 bytes to 16 MiB. */
#ifndef CVX_MODS_MOD_SNAPSHOT_H
#define CVX_MODS_MOD_SNAPSHOT_H

#include <stddef.h>
#include <stdint.h>
#include "mods/mod_netplay.h"  /* the title profile decides save states, rollback and its state digest */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct psx_mod_snapshot_provider {
    uint32_t tag; /* written into each record; never 0 */
    uint32_t (*size)(void);
    int (*write)(uint8_t* destination, uint32_t size);
    int (*validate)(const uint8_t* data, uint32_t size);
    void (*read)(const uint8_t* data, uint32_t size);
    int (*ready)(void); /* optional: 0 = cannot be captured now */
} psx_mod_snapshot_provider;

typedef void (*psx_mod_snapshot_loaded_fn)(const uint8_t* data, size_t size);

/* 1 registered; 0 for an invalid or taken name, a missing function or tag, or a full registry. */
int psx_mod_register_snapshot_provider(const char* name, const psx_mod_snapshot_provider* provider);
/* tag and validate are both zero or both set; at most 8 guards carry a tag. */
int psx_mod_register_snapshot_guard(const char* name, int (*ready)(void), uint32_t tag,
                                    int (*validate)(const uint8_t* data, uint32_t size));
int psx_mod_register_snapshot_loaded_observer(const char* name, psx_mod_snapshot_loaded_fn function);

/* 1 unless an active package says its state cannot be snapshotted now. */
int psx_mod_snapshot_ready(void);
/* 1 with a malloc'd section (freed by the caller) or with none (null, 0) when no provider is
 * active; 0 on failure. */
int psx_mod_snapshot_capture(uint8_t** buffer, size_t* size);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
int psx_mod_snapshot_validate(const uint8_t* payload, size_t length);
void psx_mod_snapshot_read(const uint8_t* payload, size_t length);
void psx_mod_snapshot_notify_loaded(const uint8_t* blob, size_t length);

#ifdef __cplusplus
}

namespace CorvantixV4 {
/* Tests: registrations are permanent for the process; this forgets them all, and `active`
 * (null = the committed plan) answers which packages take part. */
void mod_snapshot_reset_for_tests(int (*active)(const char* package_id));
}  // namespace CorvantixV4
#endif

#endif
