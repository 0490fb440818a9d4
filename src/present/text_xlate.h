/* Text translation at guest function entries. */
#ifndef CVX_PRESENT_TEXT_XLATE_H
#define CVX_PRESENT_TEXT_XLATE_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces known strings in guest RAM at a function entry. No translation is loaded in this
 * build, so it does nothing yet. */
void text_xlate_on_dispatch(CPUState* cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
