// The registry of backends comes with the dispatchers; until then no backend is active and
// the descriptor stays zero.
#include "machine/bios_registry.h"

extern "C" {
PsxBiosImage psx_bios_image = {};
}
