// Exception delivery comes with the guest loop; until then no handler is ever running.
#include "machine/traps.h"

extern "C" int psx_get_in_exception(void) { return 0; }
