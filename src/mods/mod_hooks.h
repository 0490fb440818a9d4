/* What the machine core asks of the mod runtime. */
#ifndef CVX_MODS_MOD_HOOKS_H
#define CVX_MODS_MOD_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when no host-output hook is running, else the current scope flag (non-zero). */
int psx_mod_host_output_scope(void);

#ifdef __cplusplus
}
#endif

#endif
