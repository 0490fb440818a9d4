// Render passes are not built yet, so no pass is ever active and every read is allowed.
#include "present/render_pass.h"

extern "C" int render_pass_mmio_read_allowed(uint32_t, uint32_t) { return 1; }
