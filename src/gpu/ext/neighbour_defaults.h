/* Services of other subsystems that the GPU calls and that are not built yet. Each has a weak
 * least definition in neighbour_defaults.cpp, so the owner's real definition takes over as soon
 * as it is linked in. */
#ifndef CVX_GPU_EXT_NEIGHBOUR_DEFAULTS_H
#define CVX_GPU_EXT_NEIGHBOUR_DEFAULTS_H

#include <stdbool.h>
#include <stdint.h>

/* The services that exist already, through their owners' headers. */
#include "core/interp/interp.h"
#include "debug/gpu_timeline.h"
#include "machine/mod_memory.h"
#include "mods/mod_dispatch_hooks.h"
#include "machine/timers.h"
#include "mdec/mdec.h"
#include "sio/sio.h"
#include "state/host_polls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Default: no translation patches. */
void text_xlate_vram_upload(int x, int y, int w, int h);
/* Default: no mod texture banks (bank 0). */
int mod_texture_packet_bank(uint32_t source, const uint32_t* words, int count);

#ifdef __cplusplus
}
#endif

#endif
