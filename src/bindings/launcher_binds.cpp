#include "bindings/launcher_binds.h"

extern "C" void launcher_binds_set_zapper(int, int) {}
