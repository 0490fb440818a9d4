// Precise geometry is not built yet: there are no shadows to drop.
#include "gte/pgxp.h"

extern "C" void pgxp_invalidate_word(uint32_t) {}
