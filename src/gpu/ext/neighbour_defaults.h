/* Services of other subsystems that the GPU calls, through their owners' headers. */
#ifndef CVX_GPU_EXT_NEIGHBOUR_DEFAULTS_H
#define CVX_GPU_EXT_NEIGHBOUR_DEFAULTS_H

#include <stdbool.h>
#include <stdint.h>

/* The services that exist already, through their owners' headers. */
#include "machine/gpu_timeline.h"
#include "machine/interp_state.h"
#include "machine/mod_memory.h"
#include "machine/mod_dispatch_hooks.h"
#include "gpu/mod_texture_banks.h"
#include "machine/timers.h"
#include "mdec/mdec.h"
#include "sio/sio.h"
#include "machine/host_polls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The translation layer's view of a VRAM upload (present/text_xlate.cpp). */
void text_xlate_vram_upload(int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
