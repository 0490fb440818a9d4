/* Whether this build links translated game code, as the configuration reader asks it: the row
 * count of the game's dispatch table, emitted by the outside translator (generated/; 0 in the
 * empty emission). The tables themselves are declared in machine/dispatch_tables.h. */
#ifndef CVX_CONFIG_TRANSLATED_CODE_H
#define CVX_CONFIG_TRANSLATED_CODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const uint32_t k_psx_game_dispatch_count;

#ifdef __cplusplus
}
#endif

#endif
