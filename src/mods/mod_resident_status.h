/* The resident packs' reports for the debug server. Resident packs keep no event record and no
 * per-pack statistics yet: the status is an empty pack list and the events an empty list. */
#ifndef CVX_MODS_MOD_RESIDENT_STATUS_H
#define CVX_MODS_MOD_RESIDENT_STATUS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The packs as a JSON array into buf; 1 when it fit, 0 when the buffer is too small. */
int psx_resident_status_json(char* buf, size_t size);
/* The events of frames [frame_lo, frame_hi] (frame_hi < 0: no upper bound), at most `count`, as
 * a JSON object into buf; 1 when it fit, 0 when the buffer is too small. */
int psx_resident_events_json(char* buf, size_t size, int64_t frame_lo, int64_t frame_hi, int count);

#ifdef __cplusplus
}
#endif

#endif
