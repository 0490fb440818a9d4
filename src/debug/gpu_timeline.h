/* The GPU timeline ring of the debug server. */
#ifndef CVX_DEBUG_GPU_TIMELINE_H
#define CVX_DEBUG_GPU_TIMELINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_timeline_note(int kind, int32_t a, int32_t b);

#ifdef __cplusplus
}
#endif

#endif
