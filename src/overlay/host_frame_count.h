/* The count of host frames, as autocapture and the presenters read it to stamp what they record.
 * The host frame keeps it and defines it (host/host_frame.cpp); its own header includes this
 * one. */
#ifndef CVX_OVERLAY_HOST_FRAME_COUNT_H
#define CVX_OVERLAY_HOST_FRAME_COUNT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host frames run since the session started. */
uint64_t psx_host_frame_count(void);

#ifdef __cplusplus
}
#endif

#endif
