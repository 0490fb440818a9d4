// Weak least definitions of neighbouring services the GPU needs before their owners build them.
#include "gpu/ext/neighbour_defaults.h"

#define CVX_WEAK __attribute__((weak))

extern "C" {

CVX_WEAK int mod_texture_packet_bank(uint32_t, const uint32_t*, int) { return 0; }

}  // extern "C"
